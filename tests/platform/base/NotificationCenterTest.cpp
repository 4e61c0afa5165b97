/*
 * Tests the notification center: it selects observers by name and sender object, and it delivers
 * on a given queue or else on the posting thread. It also covers removal of all or one named
 * observation, removal that takes effect during delivery or before a queued call runs, callbacks
 * that post or add observers, and concurrent posting. Main-queue deliveries run only when the test
 * drives its manual loop.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/NotificationCenter.h"
#include "platform/base/Queue.h"
#include "tests/support/ManualClockTest.h"

using base::Notification;
using base::NotificationCenter;

namespace {

// Only the addresses of these fields are used, as observer and sender identities; their values
// never change.
class NotificationCenterTest : public ManualClockTest {
protected:
    NotificationCenter center;
    int observerA = 0;
    int observerB = 0;
    int senderA = 0;
    int senderB = 0;
};

}  // namespace

TEST_F(NotificationCenterTest, MainQueueObserverIsCalledOnTheMainThreadForAPostFromElsewhere) {
    std::thread::id calledOn;
    nlohmann::json info;
    center.addObserver(&observerA, "Ping", nullptr, base::Queue::main(), [&](const Notification& n) {
        calledOn = std::this_thread::get_id();
        info = n.userInfo;
    });
    std::thread::id poster;
    std::thread([&] {
        poster = std::this_thread::get_id();
        center.post("Ping", nullptr, {{"n", 3}});
    }).join();
    // The post came from another thread, so the main-queue call waits until the loop runs.
    EXPECT_EQ(calledOn, std::thread::id());  // not before the main loop runs

    loop().runUntilIdle();

    EXPECT_EQ(calledOn, std::this_thread::get_id());
    EXPECT_NE(calledOn, poster);
    EXPECT_EQ(info, (nlohmann::json{{"n", 3}}));
}

TEST_F(NotificationCenterTest, ObserverWithoutQueueIsCalledOnThePostingThread) {
    std::thread::id calledOn;
    // With no queue the block runs synchronously inside post(), on the posting thread.
    center.addObserver(&observerA, "Ping", nullptr, nullptr, [&](const Notification&) {
        calledOn = std::this_thread::get_id();
    });
    std::thread::id poster;
    std::thread([&] {
        poster = std::this_thread::get_id();
        center.post("Ping");
    }).join();
    EXPECT_EQ(calledOn, poster);
}

TEST_F(NotificationCenterTest, ObjectFilterAndNameSelectTheObservers) {
    std::vector<std::string> calls;
    center.addObserver(&observerA, "Changed", &senderA, nullptr, [&](const Notification& n) {
        calls.push_back(n.object == &senderA ? "A saw senderA" : "A saw other");
    });
    center.addObserver(&observerB, "Changed", nullptr, nullptr, [&](const Notification& n) {
        calls.push_back(n.object == &senderA ? "B saw senderA" : "B saw senderB");
    });

    // senderB's post reaches only B, "Other" reaches no one, and senderA's post reaches A and then
    // B, in the order they were added.
    center.post("Changed", &senderB);
    center.post("Other", &senderA);
    center.post("Changed", &senderA);

    EXPECT_EQ(calls, (std::vector<std::string>{"B saw senderB", "A saw senderA", "B saw senderA"}));
}

TEST_F(NotificationCenterTest, RemovalTakesAllOrOneNamedObservation) {
    int calls = 0;
    auto count = [&](const Notification&) { ++calls; };
    center.addObserver(&observerA, "One", nullptr, nullptr, count);
    center.addObserver(&observerA, "Two", nullptr, nullptr, count);
    center.addObserver(&observerB, "One", nullptr, nullptr, count);

    // Only A's "One" observation goes, so "One" reaches B and "Two" reaches A, for 2 calls. After
    // all of A is removed, only B's "One" adds a third.
    center.removeObserver(&observerA, "One");
    center.post("One");  // B only
    center.post("Two");  // A
    EXPECT_EQ(calls, 2);

    center.removeObserver(&observerA);
    center.post("One");  // B only
    center.post("Two");  // nobody
    EXPECT_EQ(calls, 3);
}

TEST_F(NotificationCenterTest, ObserverRemovedDuringDeliveryIsNotCalled) {
    bool secondCalled = false;
    // A was added first, so it runs first and removes B before B's turn within the same post.
    center.addObserver(&observerA, "Go", nullptr, nullptr, [&](const Notification&) { center.removeObserver(&observerB); });
    center.addObserver(&observerB, "Go", nullptr, nullptr, [&](const Notification&) { secondCalled = true; });

    center.post("Go");

    EXPECT_FALSE(secondCalled);
}

TEST_F(NotificationCenterTest, QueuedDeliveryIsDroppedWhenTheObserverLeavesFirst) {
    bool called = false;
    center.addObserver(&observerA, "Go", nullptr, base::Queue::main(), [&](const Notification&) { called = true; });
    center.post("Go");
    // The call was queued for the main loop, but the observer left before it ran, so it is
    // skipped.
    center.removeObserver(&observerA);
    loop().runUntilIdle();
    EXPECT_FALSE(called);
}

TEST_F(NotificationCenterTest, CallbacksMayPostAndAddObserversWithoutDeadlock) {
    std::vector<std::string> calls;
    center.addObserver(&observerA, "First", nullptr, nullptr, [&](const Notification&) {
        calls.push_back("first");
        // Adding and posting from inside a callback must not block on the center, and the nested
        // post delivers "second" before the post of "First" returns.
        center.addObserver(&observerB, "Second", nullptr, nullptr, [&](const Notification&) { calls.push_back("second"); });
        center.post("Second");
    });

    center.post("First");

    EXPECT_EQ(calls, (std::vector<std::string>{"first", "second"}));
}

TEST_F(NotificationCenterTest, ConcurrentPostsReachASteadyObserverWhileOthersComeAndGo) {
    std::atomic<int> steady{0};
    center.addObserver(&observerA, "Tick", nullptr, nullptr, [&](const Notification&) { ++steady; });
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t) {
        posters.emplace_back([&] {
            for (int i = 0; i < 500; ++i) center.post("Tick");
        });
    }
    for (int i = 0; i < 200; ++i) {
        center.addObserver(&observerB, "Tick", nullptr, nullptr, [](const Notification&) {});
        center.removeObserver(&observerB);
    }
    for (auto& poster : posters) poster.join();
    // 4 threads of 500 posts make 2000 calls for A, while B is added and removed 200 times on this
    // thread in the meantime.
    EXPECT_EQ(steady.load(), 2000);
}
