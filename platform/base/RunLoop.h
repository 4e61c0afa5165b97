#pragma once
// The main run loop: every screen, timer, socket watcher and completion runs on it. Any thread may
// post a task; tasks run in the order they were posted. Timers and fd watchers belong to the main
// thread. On the manual clock (tests) timers fire only inside advance(), in time order, with the
// posted tasks run between them; runUntil() pumps posts and fds for tests that wait on real I/O.
// Not for work that blocks: that goes to a SerialQueue.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace base {

using Task = std::function<void()>;

class RunLoop;

// A one-shot or repeating timer on the main run loop. The loop holds a valid timer; invalidate()
// releases it and guarantees its callback never runs again.
class Timer : public std::enable_shared_from_this<Timer> {
public:
    using Callback = std::function<void(Timer&)>;

    // Schedules on the main run loop; call from the main thread.
    static std::shared_ptr<Timer> scheduled(double interval, bool repeats, Callback callback);

    void invalidate();
    // Invalidates the held timer, if any, and lets it go.
    static void cancel(std::shared_ptr<Timer>& timer);
    bool isValid() const { return valid_; }
    double interval() const { return interval_; }
    bool repeats() const { return repeats_; }
    // Monotonic time of the next firing.
    double fireDate() const { return fireDate_; }
    // Runs the callback now; a one-shot timer is then invalidated, a repeating one keeps its schedule.
    void fire();

    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;
    Timer(double interval, bool repeats, Callback callback);

private:
    friend class RunLoop;
    double interval_;
    bool repeats_;
    Callback callback_;
    double fireDate_ = 0;
    uint64_t sequence_ = 0;
    bool valid_ = true;
};

// Watches one file descriptor for readiness on the main run loop until cancelled.
class FdWatch {
public:
    enum Events { Readable = 1, Writable = 2, Error = 4 };
    using Callback = std::function<void(int events)>;

    void setEvents(int events) { events_ = events; }
    int events() const { return events_; }
    int fd() const { return fd_; }
    void cancel() { active_ = false; }
    bool isActive() const { return active_; }

    FdWatch(int fd, int events, Callback callback) : fd_(fd), events_(events), callback_(std::move(callback)) {}
    FdWatch(const FdWatch&) = delete;
    FdWatch& operator=(const FdWatch&) = delete;

private:
    friend class RunLoop;
    int fd_;
    int events_;
    Callback callback_;
    bool active_ = true;
};

// Runs after each pass of the real loop that did something (a task, a timer, a watcher), before
// the loop waits again: what shows the screen draws there the changes the pass made, once.
class PassObserver {
public:
    void cancel() { active_ = false; }
    bool isActive() const { return active_; }

    explicit PassObserver(Task callback) : callback_(std::move(callback)) {}
    PassObserver(const PassObserver&) = delete;
    PassObserver& operator=(const PassObserver&) = delete;

private:
    friend class RunLoop;
    Task callback_;
    bool active_ = true;
};

class RunLoop {
public:
    // The main loop; its thread is the one that first asks for it.
    static RunLoop& main();
    static bool isMainThread();

    // From any thread; FIFO.
    void post(Task task);
    // From any thread: runs on the main loop after the delay (on the loop's clock).
    void postAfter(double delay, Task task);

    // Main thread only. Events are FdWatch::Events; Error and hang-up are always reported.
    std::shared_ptr<FdWatch> watch(int fd, int events, FdWatch::Callback callback);
    // Main thread only; the manual clock's advance() and runUntilIdle() do not call observers.
    std::shared_ptr<PassObserver> observePasses(Task callback);

    // Runs until stop() (real clock).
    void run();
    void stop();
    // Runs for a span of the loop's clock (on the manual clock: advance()).
    void runFor(double seconds);
    // Pumps posts, due timers and fds until the predicate holds or the real timeout passes.
    bool runUntil(const std::function<bool()>& predicate, double realTimeoutSeconds);
    // Manual clock: moves time forward, firing due timers in time order with posts between them.
    void advance(double seconds);
    // Runs posted tasks and due timers until none is left.
    void runUntilIdle();
    // Drops every timer, watcher and queued task (between tests, and at exit after a last drain).
    void reset();

    // Internal: used by Timer.
    void addTimer(const std::shared_ptr<Timer>& timer);
    void removeTimer(Timer& timer);

    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;
    ~RunLoop();

private:
    RunLoop();
    bool runPostedTasks();
    bool fireDueTimers(double now);
    std::shared_ptr<Timer> earliestTimer();
    // Whether a watcher was called.
    bool pollFds(int timeoutMs);
    void notifyPassObservers();
    void processOnce(double maxWaitSeconds);
    void wake();

    std::thread::id thread_;
    int wakeFd_ = -1;
    std::mutex tasksMutex_;
    std::deque<Task> tasks_;
    std::map<std::pair<double, uint64_t>, std::shared_ptr<Timer>> timers_;
    uint64_t timerSequence_ = 0;
    std::map<int, std::shared_ptr<FdWatch>> watches_;
    std::vector<std::shared_ptr<PassObserver>> passObservers_;
    bool stopRequested_ = false;
};

}  // namespace base
