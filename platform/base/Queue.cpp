#include "Queue.h"

#include <pthread.h>

#include "RunLoop.h"

namespace base {
namespace {

class MainQueue : public Queue {
public:
    void async(std::function<void()> task) override { RunLoop::main().post(std::move(task)); }
    void asyncAfter(double delay, std::function<void()> task) override {
        RunLoop::main().postAfter(delay, std::move(task));
    }
    bool isCurrent() const override { return RunLoop::isMainThread(); }
};

}  // namespace

std::shared_ptr<Queue> Queue::main() {
    // Never destroyed, like the loop itself: other threads may still hop to it during exit.
    static auto* queue = new std::shared_ptr<Queue>(std::make_shared<MainQueue>());
    return *queue;
}

std::shared_ptr<SerialQueue> SerialQueue::create(std::string name) {
    return std::make_shared<SerialQueue>(std::move(name));
}

SerialQueue::SerialQueue(std::string name) : name_(std::move(name)) {
    thread_ = std::thread([state = state_] { loop(state); });
    pthread_setname_np(thread_.native_handle(), name_.substr(0, 15).c_str());
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->wake.notify_all();
    if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();  // the last owner let go from a task of this queue
    } else {
        thread_.join();
    }
}

void SerialQueue::async(std::function<void()> task) {
    // Held here: once the task is queued it may release the last owner of this queue.
    const auto state = state_;
    {
        std::lock_guard lock(state->mutex);
        state->tasks.push_back(std::move(task));
    }
    state->wake.notify_one();
}

void SerialQueue::asyncAfter(double delay, std::function<void()> task) {
    // Held by hand: the weak calls are built on the queues.
    std::weak_ptr<SerialQueue> weak = weak_from_this();
    RunLoop::main().postAfter(delay, [weak, task = std::move(task)]() mutable {
        if (auto queue = weak.lock()) queue->async(std::move(task));
    });
}

void SerialQueue::sync(const std::function<void()>& task) {
    if (isCurrent()) {
        task();
        return;
    }
    std::mutex doneMutex;
    std::condition_variable doneSignal;
    bool done = false;
    async([&] {
        task();
        std::lock_guard lock(doneMutex);
        done = true;
        doneSignal.notify_one();
    });
    std::unique_lock lock(doneMutex);
    doneSignal.wait(lock, [&] { return done; });
}

bool SerialQueue::isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

void SerialQueue::loop(const std::shared_ptr<State>& state) {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(state->mutex);
            state->wake.wait(lock, [&] { return state->stopping || !state->tasks.empty(); });
            if (state->tasks.empty()) return;  // stopping and drained
            task = std::move(state->tasks.front());
            state->tasks.pop_front();
        }
        task();
    }
}

}  // namespace base
