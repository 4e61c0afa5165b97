/*
 * Tests for serial queues and the main queue: task order, which thread runs a task, nested sync,
 * draining on destruction, destruction from the queue's own thread, and delayed tasks timed by the
 * fixture's manual clock through loop(). Tasks go in with async or asyncAfter. The tests read
 * results through sync, which runs only after everything queued before it, so a sync with an empty
 * body acts as a barrier.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/base/Queue.h"
#include "platform/base/RunLoop.h"
#include "tests/support/ManualClockTest.h"

using base::Queue;
using base::SerialQueue;

using QueueTest = ManualClockTest;

TEST_F(QueueTest, SerialQueueRunsTasksInOrderOnItsThread) {
    auto queue = SerialQueue::create("test.order");
    std::vector<int> order;  // touched only on the queue's thread
    bool allOnQueue = true;
    for (int i = 0; i < 500; ++i) {
        queue->async([&, i] {
            // Folds every task's check into one flag, so a single task run off the queue makes the
            // final result false.
            allOnQueue = allOnQueue && queue->isCurrent();
            order.push_back(i);
        });
    }
    std::vector<int> seen;
    // The sync task queues behind all 500 asyncs on the serial queue, so copying order there reads
    // the finished vector without a lock.
    queue->sync([&] { seen = order; });

    ASSERT_EQ(seen.size(), 500u);
    for (int i = 0; i < 500; ++i) EXPECT_EQ(seen[i], i);
    EXPECT_TRUE(allOnQueue);
    // The test body runs on the calling thread, not the queue's, so isCurrent must be false here.
    EXPECT_FALSE(queue->isCurrent());
}

TEST_F(QueueTest, SyncFromInsideTheQueueRunsInline) {
    auto queue = SerialQueue::create("test.nested");
    bool inner = false;
    // A nested sync on the same serial queue would wait on itself unless it runs inline; the test
    // expects it to finish and to see itself on the queue.
    queue->sync([&] { queue->sync([&] { inner = queue->isCurrent(); }); });
    EXPECT_TRUE(inner);
}

TEST_F(QueueTest, DestructionDrainsQueuedTasks) {
    std::atomic<int> ran{0};
    auto queue = SerialQueue::create("test.drain");
    std::atomic<bool> release{false};
    // The first task spins until release, so the 100 counters below pile up behind it before
    // destruction starts.
    queue->async([&] {
        while (!release) std::this_thread::yield();
    });
    for (int i = 0; i < 100; ++i) queue->async([&] { ++ran; });
    release = true;
    queue.reset();  // joins after the backlog
    // All 100 counters ran, so destruction did not drop any queued task.
    EXPECT_EQ(ran.load(), 100);
}

TEST_F(QueueTest, QueueReleasedFromItsOwnTaskStaysSound) {
    auto queue = SerialQueue::create("test.self");
    std::atomic<bool> finished{false};
    // The last owner lets go inside a task: the destructor runs on the queue's own thread.
    queue->async([held = std::move(queue), &finished]() mutable {
        held.reset();
        finished = true;
    });
    // If the destructor blocked on its own thread, finished would stay false and runUntil would
    // report false after 5 seconds.
    EXPECT_TRUE(loop().runUntil([&] { return finished.load(); }, 5.0));
}

TEST_F(QueueTest, MainQueueRunsOnTheLoopAndDelaysOnItsClock) {
    auto main = Queue::main();
    EXPECT_TRUE(main->isCurrent());
    std::thread::id ranOn;
    // Posts from a separate thread and joins it, so the task is queued but cannot run until the
    // loop is pumped on this thread.
    std::thread([&] { main->async([&] { ranOn = std::this_thread::get_id(); }); }).join();
    loop().runUntilIdle();
    EXPECT_EQ(ranOn, std::this_thread::get_id());

    bool delayed = false;
    main->asyncAfter(5.0, [&] { delayed = true; });
    // 4.9 of the 5 seconds leaves the task not yet due; the further 0.2 brings the total to 5.1,
    // past the delay.
    loop().advance(4.9);
    EXPECT_FALSE(delayed);
    loop().advance(0.2);
    EXPECT_TRUE(delayed);
}

TEST_F(QueueTest, SerialQueueAsyncAfterWaitsOnTheLoopThenRunsOnTheQueue) {
    auto queue = SerialQueue::create("test.after");
    std::atomic<bool> ran{false};
    std::atomic<bool> onQueue{false};
    queue->asyncAfter(2.0, [&] {
        onQueue = queue->isCurrent();
        ran = true;
    });
    loop().advance(1.9);
    // An empty sync waits for anything the advance already handed to the queue, so a task released
    // by it would have run by now.
    queue->sync([] {});
    EXPECT_FALSE(ran);
    loop().advance(0.2);
    queue->sync([] {});
    EXPECT_TRUE(ran);
    EXPECT_TRUE(onQueue);
}
