#pragma once
// Where work runs: the main queue (the main run loop) or a named serial worker thread. Callers that
// let others choose where their callbacks land take a std::shared_ptr<Queue>.
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace base {

class Queue {
public:
    virtual ~Queue() = default;
    virtual void async(std::function<void()> task) = 0;
    // Runs after the delay of the loop's clock, on this queue.
    virtual void asyncAfter(double delay, std::function<void()> task) = 0;
    virtual bool isCurrent() const = 0;
    // The main run loop as a queue.
    static std::shared_ptr<Queue> main();
};

// One named worker thread running tasks in order. The destructor drains what was queued, then joins.
class SerialQueue : public Queue, public std::enable_shared_from_this<SerialQueue> {
public:
    static std::shared_ptr<SerialQueue> create(std::string name);
    ~SerialQueue() override;

    void async(std::function<void()> task) override;
    // The delay is measured on the main loop, which then hands the task to this queue.
    void asyncAfter(double delay, std::function<void()> task) override;
    // Runs the task on the queue and waits for it; runs inline when already on the queue.
    void sync(const std::function<void()>& task);
    bool isCurrent() const override;
    const std::string& name() const { return name_; }

    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;
    explicit SerialQueue(std::string name);

private:
    // Shared with the worker thread, so a queue released from its own task stays sound.
    struct State {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::function<void()>> tasks;
        bool stopping = false;
    };
    static void loop(const std::shared_ptr<State>& state);

    std::string name_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::thread thread_;
};

}  // namespace base
