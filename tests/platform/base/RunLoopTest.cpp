/*
 * Tests for the run loop driven by the fixture's manual clock: timer order and invalidation,
 * cancelling, posts from other threads, where a nested post runs, delayed posts made off the loop
 * thread, runUntil's result, file-descriptor watches and pass observers. advance moves the manual
 * clock and fires whatever comes due in time order. runUntilIdle runs what is already queued.
 * runUntil pumps until a predicate holds or a time limit passes and returns which of the two
 * happened.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/base/Clock.h"
#include "platform/base/RunLoop.h"
#include "tests/support/ManualClockTest.h"

using base::Clock;
using base::Timer;

namespace {

// One timer callback, recorded as its label and its clock offset from the test start; the
// defaulted equality and PrintTo let gtest compare and print vectors of them.
struct Firing {
    std::string label;
    double at;
    bool operator==(const Firing&) const = default;
};

void PrintTo(const Firing& firing, std::ostream* out) { *out << firing.label << "@" << firing.at; }

}  // namespace

using RunLoopTest = ManualClockTest;

TEST_F(RunLoopTest, TimersFireInTimeOrderWithinOneAdvance) {
    std::vector<Firing> firings;
    double start = Clock::now();
    // Repeats every 1.0 from start, so within 4.0 it fires at 1, 2, 3 and 4; the one-shot at 2.5
    // falls between two of its firings.
    auto repeating = Timer::scheduled(1.0, true, [&](Timer&) { firings.push_back({"r", Clock::now() - start}); });
    auto once = Timer::scheduled(2.5, false, [&](Timer&) { firings.push_back({"o", Clock::now() - start}); });

    loop().advance(4.0);

    // The interleaving shows that one advance fires each due time in sequence across all timers,
    // not all of one timer's firings and then the next's.
    std::vector<Firing> expected{{"r", 1.0}, {"r", 2.0}, {"o", 2.5}, {"r", 3.0}, {"r", 4.0}};
    EXPECT_EQ(firings, expected);
    // A one-shot timer is invalid after it fires; a repeating one stays valid.
    EXPECT_FALSE(once->isValid());
    EXPECT_TRUE(repeating->isValid());
    // advance leaves the clock at exactly start plus 4.0, even though the last firing fell at the
    // very end.
    EXPECT_DOUBLE_EQ(Clock::now() - start, 4.0);
}

TEST_F(RunLoopTest, InvalidatedTimersNeverFire) {
    int fired = 0;
    auto before = Timer::scheduled(1.0, false, [&](Timer&) { ++fired; });
    // Invalidated before its 1.0 due time, so it must never fire.
    before->invalidate();
    // Due in the same pass as the killer, but scheduled after it.
    std::shared_ptr<Timer> victim;
    auto killer = Timer::scheduled(2.0, false, [&](Timer&) { victim->invalidate(); });
    // victim is scheduled after killer with the same due time, so killer runs first in that pass
    // and victim must not fire even though it was already due.
    victim = Timer::scheduled(2.0, true, [&](Timer&) { ++fired; });
    // Fires at 0.5 and invalidates itself from inside its own callback, so its repeats at 1.0, 1.5
    // and later are dropped.
    auto self = Timer::scheduled(0.5, true, [&](Timer& timer) {
        ++fired;
        timer.invalidate();
    });

    loop().advance(10.0);

    EXPECT_EQ(fired, 1);  // only the self-invalidating timer's first firing
    EXPECT_FALSE(victim->isValid());
    EXPECT_FALSE(self->isValid());
}

TEST_F(RunLoopTest, ACancelledTimerNeverFiresAndIsLetGo) {
    int fired = 0;
    auto held = Timer::scheduled(1.0, false, [&](Timer&) { ++fired; });
    const std::weak_ptr<Timer> watched = held;
    // Takes the pointer by reference and clears it; the timer must then never fire.
    Timer::cancel(held);
    EXPECT_FALSE(held);
    EXPECT_FALSE(watched.lock());  // the loop let it go too
    // Cancelling an empty pointer must do nothing and leave it empty.
    std::shared_ptr<Timer> none;
    Timer::cancel(none);
    EXPECT_FALSE(none);

    loop().advance(2.0);
    EXPECT_EQ(fired, 0);
}

TEST_F(RunLoopTest, PostsFromOtherThreadsAllArriveInOrderPerThread) {
    constexpr int kThreads = 4;
    constexpr int kPosts = 2000;
    std::vector<std::vector<int>> received(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Each thread posts 0 to 1999 in order; received[t] is only touched by loop tasks,
            // which run on the thread pumping the loop, so no lock is needed.
            for (int i = 0; i < kPosts; ++i) loop().post([&, t, i] { received[t].push_back(i); });
        });
    }
    // Drain while the threads are still posting, then once more after they are done.
    loop().runUntil([&] { return false; }, 0.01);
    for (auto& thread : threads) thread.join();
    // After the joins every post is queued, so runUntilIdle delivers the rest.
    loop().runUntilIdle();

    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(received[t].size(), size_t(kPosts)) << "thread " << t;
        // Order is checked within each thread's list only; posts of different threads may
        // interleave in any way.
        for (int i = 0; i < kPosts; ++i) ASSERT_EQ(received[t][i], i) << "thread " << t;
    }
}

TEST_F(RunLoopTest, TaskPostedFromATaskRunsOnTheNextPass) {
    std::vector<std::string> order;
    loop().post([&] {
        order.push_back("a");
        // Posted while a is running, so it lands behind b, which was queued before the pass began.
        loop().post([&] { order.push_back("posted by a"); });
    });
    loop().post([&] { order.push_back("b"); });

    loop().runUntilIdle();

    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "posted by a"}));
}

TEST_F(RunLoopTest, DelayedPostFromAnotherThreadCountsFromTheCall) {
    bool ran = false;
    std::thread([&] { loop().postAfter(2.0, [&] { ran = true; }); }).join();
    Clock::advanceManual(1.0);  // time passes before the main thread handles the hand-over

    // 1.0 already passed plus 0.9 makes 1.9, short of 2.0; the next 0.2 makes 2.1.
    loop().advance(0.9);
    EXPECT_FALSE(ran);
    loop().advance(0.2);
    EXPECT_TRUE(ran);
}

TEST_F(RunLoopTest, RunUntilReportsWhetherThePredicateHeld) {
    // Nothing can make the predicate true, so runUntil runs out its 0.05 and returns false.
    EXPECT_FALSE(loop().runUntil([] { return false; }, 0.05));

    bool done = false;
    std::thread([&] { loop().post([&] { done = true; }); }).join();
    // A post from another thread wakes the waiting loop, and runUntil returns true once the task
    // sets done.
    EXPECT_TRUE(loop().runUntil([&] { return done; }, 5.0));
}

TEST_F(RunLoopTest, FdWatcherFiresWhenReadableAndNotAfterCancel) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    int events = 0;
    int calls = 0;
    // The callback reads the one byte it was woken for, so the pipe is empty again; otherwise it
    // would stay readable and could fire again.
    auto watch = loop().watch(fds[0], base::FdWatch::Readable, [&](int ready) {
        events = ready;
        ++calls;
        char byte;
        ASSERT_EQ(read(fds[0], &byte, 1), 1);
    });
    // Nothing written yet: a pass over an empty pipe must not call the watcher.
    loop().runUntilIdle();
    EXPECT_EQ(calls, 0);

    ASSERT_EQ(write(fds[1], "x", 1), 1);
    EXPECT_TRUE(loop().runUntil([&] { return calls == 1; }, 5.0));
    EXPECT_TRUE(events & base::FdWatch::Readable);

    // After cancel the written y stays unread, and the watcher must not run for it during 0.05 of
    // looping.
    watch->cancel();
    ASSERT_EQ(write(fds[1], "y", 1), 1);
    loop().runUntil([] { return false; }, 0.05);
    EXPECT_EQ(calls, 1);
    close(fds[0]);
    close(fds[1]);
}

// What draws the screen hears of every pass that ran something (a task, a watcher), once a pass,
// and of no pass that only waited.
TEST_F(RunLoopTest, PassObserversHearOfPassesThatRanSomethingOnly) {
    int passes = 0;
    bool posted = false;
    auto observer = loop().observePasses([&] { ++passes; });
    // These passes only wait, so the observer must not hear of them.
    loop().runUntil([] { return false; }, 0.05);
    EXPECT_EQ(passes, 0);

    std::thread([&] { loop().post([&] { posted = true; }); }).join();
    EXPECT_TRUE(loop().runUntil([&] { return passes > 0; }, 5.0));
    EXPECT_TRUE(posted);
    // The posted task made exactly one notifying pass; the further 0.05 of waiting adds none,
    // keeping the count at 1.
    loop().runUntil([] { return false; }, 0.05);
    EXPECT_EQ(passes, 1);

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // A watcher callback counts as running something, so the readable pipe brings the count to 2.
    auto watch = loop().watch(fds[0], base::FdWatch::Readable, [&](int) {
        char byte;
        ASSERT_EQ(read(fds[0], &byte, 1), 1);
    });
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    EXPECT_TRUE(loop().runUntil([&] { return passes == 2; }, 5.0));

    // After cancel even a pass that runs a task leaves the count at 2.
    observer->cancel();
    loop().post([] {});
    loop().runUntil([] { return false; }, 0.05);
    EXPECT_EQ(passes, 2);
    watch->cancel();
    close(fds[0]);
    close(fds[1]);
}
