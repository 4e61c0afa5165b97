// The lifetime helpers of screens and views: a delayed step, a next-turn step, an observer, a
// control action and an answer handed to the main loop run on their owner while it lives, never
// keep it alive, and do nothing once it is gone.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/support/ManualClockTest.h"

namespace ui {
namespace {

// The notification name the observer road listens for. ping() posts it.
constexpr const char* kPing = "WeakCallsTest.ping";

// Each count or answer method arms one road. Every road adds either to counted or to senders, so a
// single firing shows as a total of one.
class CountingScreen : public ViewController {
public:
    // Drops any notification registrations made for this screen before it is destroyed.
    ~CountingScreen() override { base::NotificationCenter::defaultCenter().removeObserver(this); }

    void countLater(double seconds) { afterDelay(seconds, &CountingScreen::count); }
    void countNextTurn() { onNextTurn([](CountingScreen& self) { self.count(); }); }
    void countPings() {
        // Records the userInfo string of each ping. ping() posts it as "centre".
        observe(kPing, nullptr, [](CountingScreen& self, const base::Notification& ping) {
            self.senders.push_back(ping.userInfo.get<std::string>());
        });
    }
    void countTaps(Button& button) { onAction(button, ControlEvent::touchUpInside, &CountingScreen::count); }
    void countTapsWithSender(Button& button) {
        // Records the sender's tag, which is "7" for the fixture's button.
        onAction(button, ControlEvent::touchUpInside, [](CountingScreen& self, Control& sender) {
            self.senders.push_back(std::to_string(sender.tag()));
        });
    }

    // The returned function can be called from anywhere. The answer is recorded only when the main
    // loop runs, and only if the screen still lives then.
    std::function<void(int)> answerLater() {
        return weaklyOnMain([](CountingScreen& self, int answer) { self.senders.push_back(std::to_string(answer)); });
    }

    void count() { ++counted; }

    int counted = 0;
    std::vector<std::string> senders;
};

class WeakCallsTest : public ManualClockTest {
public:
    void SetUp() override {
        // The base SetUp runs first so the manual clock is ready before any view is made.
        ManualClockTest::SetUp();
        window = std::make_shared<Window>(Rect{0, 0, 400, 800});
        button = std::make_shared<Button>(Rect{100, 100, 48, 48});
        button->setTag(7);
        window->addSubview(button);
    }
    // Running the loop until idle lets any delivery queued on the loop happen before ping returns.
    void ping() {
        base::NotificationCenter::defaultCenter().post(kPing, nullptr, "centre");
        loop().runUntilIdle();
    }

    std::shared_ptr<Window> window;
    std::shared_ptr<Button> button;
    std::function<void(int)> answer;
};

TEST_F(WeakCallsTest, EachRoadRunsOnTheLiveScreenAndNothingOnceItIsGone) {
    struct Road {
        const char* name;
        std::function<void(CountingScreen&, WeakCallsTest&)> arm;
        std::function<void(WeakCallsTest&)> fire;
        std::vector<std::string> senders;
    } roads[] = {
        {"delayed step", [](CountingScreen& s, WeakCallsTest&) { s.countLater(2); },
         [](WeakCallsTest& t) { t.loop().advance(2); }, {}},
        {"next turn", [](CountingScreen& s, WeakCallsTest&) { s.countNextTurn(); },
         [](WeakCallsTest& t) { t.loop().runUntilIdle(); }, {}},
        {"observer", [](CountingScreen& s, WeakCallsTest&) { s.countPings(); }, [](WeakCallsTest& t) { t.ping(); },
         {"centre"}},
        {"control action", [](CountingScreen& s, WeakCallsTest& t) { s.countTaps(*t.button); },
         [](WeakCallsTest& t) { t.button->tap(); }, {}},
        {"control action with its sender", [](CountingScreen& s, WeakCallsTest& t) { s.countTapsWithSender(*t.button); },
         [](WeakCallsTest& t) { t.button->tap(); }, {"7"}},
        {"answer for the main loop", [](CountingScreen& s, WeakCallsTest& t) { t.answer = s.answerLater(); },
         [](WeakCallsTest& t) {
             t.answer(5);
             t.loop().runUntilIdle();
         },
         {"5"}},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        // Clears the actions left on the shared button by earlier roads, so a tap reaches only
        // what the current road armed.
        button->removeActions(ControlEvent::touchUpInside);
        auto screen = std::make_shared<CountingScreen>();
        road.arm(*screen, *this);
        road.fire(*this);
        // With the screen alive, exactly one effect must appear: either a count or one recorded
        // sender.
        EXPECT_EQ(screen->counted + static_cast<int>(screen->senders.size()), 1);
        EXPECT_EQ(screen->senders, road.senders);

        // Armed again, then the screen goes before the road fires: the road held it weakly.
        road.arm(*screen, *this);
        const std::weak_ptr<CountingScreen> gone = screen;
        screen.reset();
        // Expiry proves the armed road, whether a timer, observer, action or pending function,
        // held no strong reference to the screen.
        EXPECT_TRUE(gone.expired());
        road.fire(*this);  // nothing to call, nothing to crash on
    }
}

}  // namespace
}  // namespace ui
