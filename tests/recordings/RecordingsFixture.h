#pragma once
// The recordings list and the event history under test on the phone harness, with the English
// texts and a signed-in user. Times are shown
// in the zone set with useZone() (POSIX TZ text; the previous zone comes back after the test).
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/ManualClockTest.h"
#include "tests/support/PhoneHarness.h"

namespace ui {
class Button;
class TableView;
}  // namespace ui

class RecordingsTest : public ManualClockTest {
public:
    static constexpr const char* kApiBase = "http://zorvik.localhost:9/api";
    static constexpr const char* kUserId = "4242";

    void SetUp() override;
    void TearDown() override;

    // Scripts the endpoint's next reply: {"data": items}, a raw body, or a failure.
    void replyWithItems(const std::string& endpoint, const std::vector<nlohmann::json>& items);
    void replyWithBody(const std::string& endpoint, const std::string& body);
    void replyWithFailure(const std::string& endpoint);

    // Pushes the screen (it appears and fetches) and lets the reply arrive.
    void push(const std::shared_ptr<ui::ViewController>& screen);
    // The front-most busy overlay is up.
    bool busyOverlayShown() const;
    void useZone(const char* zone);
    static std::string text(const std::string& key);

    // A person's roads on a list's rows, through touches on the window: a tap on the row; a long
    // press on the row until its menu opens, then a tap on the entry with this title. Each fails
    // the test when the row or the entry does not show, and settles.
    void tapRow(ui::TableView& table, int row);
    void chooseFromMenu(ui::TableView& table, int row, const std::string& title);
    // The entry with this title of the row menu open on the table, if any.
    static std::shared_ptr<ui::Button> menuEntry(const ui::TableView& table, const std::string& title);
    // Lets animated presentations and dismissals finish.
    void settle();

    PhoneHarness phone{"recordings"};
    std::shared_ptr<net::FakeTransport>& http = phone.transport;
    std::shared_ptr<ui::Window>& window = phone.window;
    std::shared_ptr<ui::ViewController>& rootScreen = phone.root;
    std::shared_ptr<ui::NavigationController>& navigation = phone.navigation;

private:
    std::optional<std::string> savedZone_;
    bool zoneChanged_ = false;
};
