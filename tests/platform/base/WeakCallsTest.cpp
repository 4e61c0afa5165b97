// Calls for later that hold their owner weakly: each runs on the live owner, on the main loop where
// it says so, never keeps the owner alive, and does nothing once the owner is gone.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/NotificationCenter.h"
#include "platform/base/WeakCalls.h"
#include "tests/support/ManualClockTest.h"

namespace base {
namespace {

// Notification name that countPings observes and that the fixture's ping posts, with the string
// "centre" as its user info; the observer road expects exactly that string in heard.
constexpr const char* kPing = "WeakCallsTest.ping";

// Owner under test: each method arms one kind of deferred call through the WeakCalls base, and the
// fields record whatever arrives. Every test makes it with make_shared, so a weak_ptr can show
// whether anything else still owns it.
class Session : public std::enable_shared_from_this<Session>, public WeakCalls<Session> {
public:
    // Unregisters on destruction, so the observer road, fired after the session is reset, finds no
    // entry for a destroyed session.
    ~Session() { NotificationCenter::defaultCenter().removeObserver(this); }

    void countLater(double seconds) { afterDelay(seconds, &Session::count); }
    void countNextTurn() { onNextTurn([](Session& self) { self.count(); }); }
    void countOnMainThread() { onMainThread(&Session::count); }
    // The true argument makes the timer repeat: at one second a tick, advance(3) gives three
    // counts. Keeping the returned timer lets a test ask it about validity after the owner is
    // gone.
    void countEvery(double seconds) { timer = scheduleTimer(seconds, true, &Session::count); }
    void countPings() {
        // The nullptr here matches the nullptr that ping posts with.
        observe(kPing, nullptr, [](Session& self, const Notification& ping) {
            self.heard.push_back(ping.userInfo.get<std::string>());
        });
    }
    std::function<void(int)> answerOnMain() {
        return weaklyOnMain([](Session& self, int answer) {
            self.heard.push_back(std::to_string(answer));
            // Records whether the body ran on the main thread, so the cross-thread test can tell
            // that the answer was moved there.
            self.answeredOnMain = RunLoop::isMainThread();
        });
    }
    std::function<void(int)> answerHere() {
        // No loop run is needed: the road expects "4" in heard straight after t.answer(4).
        return weakly([](Session& self, int answer) { self.heard.push_back(std::to_string(answer)); });
    }

    void count() { ++counted; }

    // The roads check that counted plus heard.size() equals 1, so each road must touch one of
    // these fields exactly once.
    int counted = 0;
    std::vector<std::string> heard;
    bool answeredOnMain = false;
    std::shared_ptr<Timer> timer;
};

class WeakCallsTest : public ManualClockTest {
public:
    void ping() {
        NotificationCenter::defaultCenter().post(kPing, nullptr, "centre");
        loop().runUntilIdle();
    }
    // An answer from another thread, as a media or network thread gives it.
    void answerFromAnotherThread(int value) {
        // join returns only after the other thread has made the call, so the checks that follow
        // see the call as already made.
        std::thread([this, value] { answer(value); }).join();
    }

    // Set by the answer roads' arm; after the session is reset it still holds the callback, which
    // must then do nothing.
    std::function<void(int)> answer;
};

TEST_F(WeakCallsTest, EachRoadRunsOnTheLiveOwnerAndNothingOnceItIsGone) {
    struct Road {
        const char* name;
        std::function<void(Session&, WeakCallsTest&)> arm;
        std::function<void(WeakCallsTest&)> fire;
        std::vector<std::string> heard;
    } roads[] = {
        {"delayed step", [](Session& s, WeakCallsTest&) { s.countLater(2); },
         [](WeakCallsTest& t) { t.loop().advance(2); }, {}},
        {"next turn", [](Session& s, WeakCallsTest&) { s.countNextTurn(); },
         [](WeakCallsTest& t) { t.loop().runUntilIdle(); }, {}},
        {"timer", [](Session& s, WeakCallsTest&) { s.countEvery(3); }, [](WeakCallsTest& t) { t.loop().advance(3); },
         {}},
        {"observer", [](Session& s, WeakCallsTest&) { s.countPings(); }, [](WeakCallsTest& t) { t.ping(); }, {"centre"}},
        {"answer on the caller's thread", [](Session& s, WeakCallsTest& t) { t.answer = s.answerHere(); },
         [](WeakCallsTest& t) { t.answer(4); }, {"4"}},
        {"answer for the main loop", [](Session& s, WeakCallsTest& t) { t.answer = s.answerOnMain(); },
         [](WeakCallsTest& t) {
             t.answerFromAnotherThread(5);
             t.loop().runUntilIdle();
         },
         {"5"}},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        auto session = std::make_shared<Session>();
        road.arm(*session, *this);
        road.fire(*this);
        // For example, the delayed step gives counted 1 and an empty heard; the observer road
        // gives counted 0 and heard {"centre"}. Both sum to 1.
        EXPECT_EQ(session->counted + static_cast<int>(session->heard.size()), 1);
        EXPECT_EQ(session->heard, road.heard);

        // Armed again, then the owner goes before the road fires: the road held it weakly.
        road.arm(*session, *this);
        const std::weak_ptr<Session> gone = session;
        session.reset();
        // If a pending call held the session strongly, the pointer would not have expired here.
        EXPECT_TRUE(gone.expired());
        road.fire(*this);  // nothing to call, nothing to crash on
    }
}

TEST_F(WeakCallsTest, AnAnswerFromAnotherThreadWaitsForTheMainLoop) {
    auto session = std::make_shared<Session>();
    answer = session->answerOnMain();
    answerFromAnotherThread(9);
    // Still empty after the thread joined, so the answer was queued for the main loop rather than
    // run on the calling thread.
    EXPECT_TRUE(session->heard.empty());

    loop().runUntilIdle();
    EXPECT_EQ(session->heard, std::vector<std::string>{"9"});
    EXPECT_TRUE(session->answeredOnMain);
}

TEST_F(WeakCallsTest, WorkForTheMainThreadRunsAtOnceThereAndWaitsElsewhere) {
    auto session = std::make_shared<Session>();
    session->countOnMainThread();
    // On the main thread the work runs at once, with no loop run.
    EXPECT_EQ(session->counted, 1);

    // Capturing the session by reference is fine because join waits for the thread.
    std::thread([&session] { session->countOnMainThread(); }).join();
    EXPECT_EQ(session->counted, 1);
    loop().runUntilIdle();
    EXPECT_EQ(session->counted, 2);

    std::thread([&session] { session->countOnMainThread(); }).join();
    const std::weak_ptr<Session> gone = session;
    session.reset();
    EXPECT_TRUE(gone.expired());  // the waiting step holds the owner weakly
    loop().runUntilIdle();        // and finds nothing to call
}

// 1.9 plus 0.1 reaches exactly 2 seconds; the later advance(10) shows the step runs only once.
TEST_F(WeakCallsTest, ADelayedStepWaitsForItsTimeOnTheManualClock) {
    auto session = std::make_shared<Session>();
    session->countLater(2);
    loop().advance(1.9);
    EXPECT_EQ(session->counted, 0);
    loop().advance(0.1);
    EXPECT_EQ(session->counted, 1);
    loop().advance(10);
    EXPECT_EQ(session->counted, 1);
}

TEST_F(WeakCallsTest, ATimerOutlivingItsOwnerStopsItself) {
    auto session = std::make_shared<Session>();
    session->countEvery(1);
    loop().advance(3);
    EXPECT_EQ(session->counted, 3);

    // The timer is copied out before the reset so it can still be queried once the session is
    // destroyed.
    auto timer = session->timer;
    session.reset();
    // The next tick finds no owner, and the timer invalidates itself.
    loop().advance(1);
    EXPECT_FALSE(timer->isValid());
}

}  // namespace
}  // namespace base
