#pragma once
// One phone for screen tests, driven from outside as a person and the network drive it. Made, it
// is a freshly installed phone (a data folder of its own, the test service's addresses, the
// scripted HTTP transport, a network that is up, the log captured); openWindow() puts a navigation
// stack in a key window. The push side types through the window's hit-testing (Press.h taps,
// slides and holds), scripts the service's replies and delivers broker records; the pull side
// reads the requests sent, the reports, the journal and log lines, the texts shown (Views.h finds
// views by kind and text) and the window's pixels. reset() takes the phone down again (the
// destructor does, if the test did not).
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/net/FakeTransport.h"
#include "platform/net/Reachability.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"
#include "tests/support/Press.h"
#include "tests/support/Views.h"

namespace ui {
class Image;
}

class PhoneHarness {
public:
    static constexpr const char* kApiBase = "http://zorvik.localhost:9/api";

    explicit PhoneHarness(const std::string& name = "phone");
    ~PhoneHarness();
    PhoneHarness(const PhoneHarness&) = delete;
    PhoneHarness& operator=(const PhoneHarness&) = delete;

    // The key window (a phone's screen and safe area) showing a navigation stack on `root` (a
    // blank screen when null).
    void openWindow(std::shared_ptr<ui::ViewController> root = nullptr, ui::EdgeInsets safeArea = {47, 0, 34, 0});
    // The screen pushed without animation on the stack, its view loaded and its first steps run.
    void show(const std::shared_ptr<ui::ViewController>& screen);
    // The window and what it holds gone, the loop run out, the journal's writes landed and the data
    // folder removed. The process-wide state is the test fixture's to reset after.
    void reset();

    // Push side; taps, slides and long presses are Press.h's, time is the main loop's.
    // A finger on the field gives it the keyboard, which types `text`.
    bool type(ui::TextField& field, const std::string& text);
    void reply(const std::string& path, net::FakeTransport::ScriptedReply reply, int times = -1) {
        transport->respond(path, std::move(reply), times);
    }
    // A camera record the broker client hands over, with the fields the client adds.
    void brokerRecord(const nlohmann::json& record, const void* sender = nullptr, nlohmann::json fields = {});

    // Pull side; views by kind and text are Views.h's, the requests themselves the transport's.
    // Paths after the API base, with their queries, of the requests sent so far; the diagnostics
    // reports left out.
    std::vector<std::string> requestPaths() const;
    // The payloads of the diagnostics reports sent, (kind, payload) in order.
    std::vector<std::pair<std::string, nlohmann::json>> reports() const;
    std::vector<nlohmann::json> reportsOf(const std::string& kind) const;
    // The journal's events so far, oldest first (consecutive repeats written once).
    std::vector<std::string> journal() const;
    bool journalHas(const std::string& event) const;
    // How often the event was journalled (a run of repeats counts once).
    size_t journalCount(const std::string& event) const;
    std::vector<std::string> logLines() const;
    bool logHas(const std::string& line) const;
    bool showsText(const std::string& text) const { return window && views::showsText(*window, text); }
    // The window as drawn, one pixel a point.
    std::shared_ptr<ui::Image> pixels() const;

    std::string dataRoot;
    std::shared_ptr<net::FakeTransport> transport = net::FakeTransport::create();
    std::shared_ptr<net::FakeReachabilitySource> network = std::make_shared<net::FakeReachabilitySource>();
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::ViewController> root;
    std::shared_ptr<ui::NavigationController> navigation;

private:
    bool down_ = false;
};
