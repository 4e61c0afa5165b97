// A control action on a screen runs on the live screen, with its sender when it asks, never keeps
// the screen alive, and does nothing once the screen is gone.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/support/ManualClockTest.h"
#include "tests/support/Press.h"

namespace ui {
namespace {

class CountingScreen : public ViewController {
public:
    void countTaps(Button& button) { onAction(button, ControlEvent::touchUpInside, &CountingScreen::count); }
    void countTapsWithSender(Button& button) {
        onAction(button, ControlEvent::touchUpInside, [](CountingScreen& self, Control& sender) {
            self.senders.push_back(std::to_string(sender.tag()));
        });
    }

    void count() { ++counted; }

    int counted = 0;
    std::vector<std::string> senders;
};

class ControlActionsTest : public ManualClockTest {
public:
    void SetUp() override {
        window = std::make_shared<Window>(Rect{0, 0, 400, 800});
        button = std::make_shared<Button>(Rect{100, 100, 48, 48});
        button->setTag(7);
        window->addSubview(button);
    }

    std::shared_ptr<Window> window;
    std::shared_ptr<Button> button;
};

TEST_F(ControlActionsTest, AnActionRunsOnTheLiveScreenAndNothingOnceItIsGone) {
    struct Road {
        const char* name;
        std::function<void(CountingScreen&, Button&)> arm;
        std::vector<std::string> senders;
    } roads[] = {
        {"control action", [](CountingScreen& s, Button& b) { s.countTaps(b); }, {}},
        {"control action with its sender", [](CountingScreen& s, Button& b) { s.countTapsWithSender(b); }, {"7"}},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        button->removeActions(ControlEvent::touchUpInside);
        auto screen = std::make_shared<CountingScreen>();
        road.arm(*screen, *button);
        press(*button);
        EXPECT_EQ(screen->counted + static_cast<int>(screen->senders.size()), 1);
        EXPECT_EQ(screen->senders, road.senders);

        // Armed again, then the screen goes before the tap: the action held it weakly.
        road.arm(*screen, *button);
        const std::weak_ptr<CountingScreen> gone = screen;
        screen.reset();
        EXPECT_TRUE(gone.expired());
        press(*button);  // nothing to call, nothing to crash on
    }
}

}  // namespace
}  // namespace ui
