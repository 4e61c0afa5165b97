/*
 * Runs the main thread's event loop: other threads queue tasks under a mutex and wake the loop
 * through an eventfd, while timers sit in a map ordered by fire date and then creation sequence.
 * Each real pass in processOnce runs one batch of queued tasks, fires the timers that are due, and
 * polls the watched descriptors. The wait is shortened whenever there is pending work or an
 * upcoming timer. On the manual clock, timers never fire in processOnce; advance() instead steps
 * the clock from timer to timer and drains the loop after each step.
 */
#include "RunLoop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "Clock.h"

namespace base {

// A negative interval is clamped to zero, so the timer is simply due at once.
Timer::Timer(double interval, bool repeats, Callback callback)
    : interval_(std::max(interval, 0.0)), repeats_(repeats), callback_(std::move(callback)) {}

// The fire date must be set before addTimer, because the map key is built from it. The loop's map
// keeps the timer alive even if the caller drops the returned pointer.
std::shared_ptr<Timer> Timer::scheduled(double interval, bool repeats, Callback callback) {
    auto timer = std::make_shared<Timer>(interval, repeats, std::move(callback));
    timer->fireDate_ = Clock::now() + timer->interval_;
    RunLoop::main().addTimer(timer);
    return timer;
}

void Timer::invalidate() {
    if (!valid_) return;
    valid_ = false;
    // Erasing uses the current fire date and sequence as the key, so the timer must be removed
    // before those fields change.
    RunLoop::main().removeTimer(*this);
    callback_ = nullptr;  // releases whatever the callback captured
}

void Timer::cancel(std::shared_ptr<Timer>& timer) {
    // The caller's pointer is cleared even when it was already null.
    if (timer) timer->invalidate();
    timer.reset();
}

void Timer::fire() {
    if (!valid_) return;
    // This reference keeps the timer alive while its callback runs, even if the callback drops the
    // last outside reference and invalidate() erases the loop's entry.
    auto keep = shared_from_this();
    // A copy is taken because invalidate() inside the callback sets callback_ to nullptr, which
    // would otherwise destroy the function while it is still running.
    auto callback = callback_;
    if (callback) callback(*this);
    if (!repeats_) invalidate();
}

RunLoop& RunLoop::main() {
    // The loop is created on the first call and is never freed, so thread_ records whichever
    // thread first asked for it.
    static RunLoop* loop = new RunLoop();  // never destroyed: threads may post during exit
    return *loop;
}

bool RunLoop::isMainThread() { return std::this_thread::get_id() == main().thread_; }

// The eventfd is non-blocking, so wake() never stalls. If the eventfd cannot be created, wakeFd_
// is -1 and the destructor skips the close.
RunLoop::RunLoop() : thread_(std::this_thread::get_id()), wakeFd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

RunLoop::~RunLoop() {
    if (wakeFd_ >= 0) close(wakeFd_);
}

void RunLoop::wake() {
    uint64_t one = 1;
    // Each write adds to the eventfd counter and makes poll report the descriptor as readable.
    ssize_t ignored = write(wakeFd_, &one, sizeof one);
    (void)ignored;
}

void RunLoop::post(Task task) {
    {
        std::lock_guard lock(tasksMutex_);
        tasks_.push_back(std::move(task));
    }
    // The task lock is already released here, so waking the loop never happens while tasksMutex_
    // is held.
    wake();
}

void RunLoop::postAfter(double delay, Task task) {
    // The delay counts from the call, not from when the main thread gets to the hand-over.
    double due = Clock::now() + std::max(delay, 0.0);
    // The wait is recomputed when this runs on the main thread. For example, with delay 2 posted
    // at t=10 and run at t=10.5, the timer gets an interval of 1.5 and still fires at 12.
    auto schedule = [due, task = std::move(task)]() mutable {
        Timer::scheduled(std::max(0.0, due - Clock::now()), false, [task = std::move(task)](Timer&) { task(); });
    };
    if (isMainThread()) {
        schedule();
    } else {
        post(std::move(schedule));
    }
}

std::shared_ptr<FdWatch> RunLoop::watch(int fd, int events, FdWatch::Callback callback) {
    auto w = std::make_shared<FdWatch>(fd, events, std::move(callback));
    // Watching the same fd again replaces the earlier watch in the map, so the old one is no
    // longer polled.
    watches_[fd] = w;
    return w;
}

std::shared_ptr<PassObserver> RunLoop::observePasses(Task callback) {
    auto observer = std::make_shared<PassObserver>(std::move(callback));
    passObservers_.push_back(observer);
    return observer;
}

void RunLoop::notifyPassObservers() {
    // Cancelled observers are pruned first. The loop then iterates a copy, so callbacks that add
    // or cancel observers do not disturb the iteration; isActive() is checked again for each one.
    std::erase_if(passObservers_, [](const auto& observer) { return !observer->isActive(); });
    auto observers = passObservers_;
    for (const auto& observer : observers) {
        if (observer->isActive() && observer->callback_) observer->callback_();
    }
}

void RunLoop::addTimer(const std::shared_ptr<Timer>& timer) {
    // The sequence breaks ties: two timers both due at 5.0 with sequences 7 and 8 fire in the
    // order they were added.
    timer->sequence_ = ++timerSequence_;
    timers_[{timer->fireDate_, timer->sequence_}] = timer;
}

void RunLoop::removeTimer(Timer& timer) { timers_.erase({timer.fireDate_, timer.sequence_}); }

bool RunLoop::runPostedTasks() {
    std::deque<Task> batch;
    {
        std::lock_guard lock(tasksMutex_);
        // Swapping under the lock and running the tasks outside it lets tasks post new tasks;
        // those go into the next batch.
        batch.swap(tasks_);
    }
    for (auto& task : batch) task();
    return !batch.empty();
}

std::shared_ptr<Timer> RunLoop::earliestTimer() { return timers_.empty() ? nullptr : timers_.begin()->second; }

bool RunLoop::fireDueTimers(double now) {
    bool fired = false;
    // Only timers due at entry fire in this pass, so a zero-interval repeating timer cannot spin.
    std::vector<std::shared_ptr<Timer>> due;
    for (auto& [key, timer] : timers_) {
        if (key.first > now) break;
        due.push_back(timer);
    }
    for (auto& timer : due) {
        if (!timer->isValid()) continue;
        if (timer->repeats_) {
            // A repeating timer gets its new date and sequence before its callback runs, so
            // invalidate() inside the callback finds and erases the right map entry.
            removeTimer(*timer);
            // The 1e-6 floor makes the next date strictly later, even for a zero interval.
            double next = timer->fireDate_ + std::max(timer->interval_, 1e-6);
            // A repeating timer that fell behind skips the firings it missed.
            if (next <= now) next = now + std::max(timer->interval_, 1e-6);
            timer->fireDate_ = next;
            addTimer(timer);
        }
        timer->fire();
        fired = true;
    }
    return fired;
}

bool RunLoop::pollFds(int timeoutMs) {
    std::vector<pollfd> fds;
    std::vector<std::shared_ptr<FdWatch>> order;
    // The wake fd is always entry 0. Each later fds entry matches order[i - 1].
    fds.push_back({wakeFd_, POLLIN, 0});
    for (auto it = watches_.begin(); it != watches_.end();) {
        if (!it->second->isActive()) {
            it = watches_.erase(it);
            continue;
        }
        short events = 0;
        if (it->second->events_ & FdWatch::Readable) events |= POLLIN;
        if (it->second->events_ & FdWatch::Writable) events |= POLLOUT;
        fds.push_back({it->first, events, 0});
        order.push_back(it->second);
        ++it;
    }
    // A timeout, a poll error or an interrupted poll all report that no watcher was called.
    if (poll(fds.data(), fds.size(), timeoutMs) <= 0) return false;
    if (fds[0].revents & POLLIN) {
        uint64_t value;
        // Draining the counter lets the next poll block again.
        ssize_t ignored = read(wakeFd_, &value, sizeof value);
        (void)ignored;
    }
    bool called = false;
    for (size_t i = 1; i < fds.size(); ++i) {
        if (!fds[i].revents) continue;
        auto& w = order[i - 1];
        // A watch cancelled by an earlier callback in this same pass is skipped.
        if (!w->isActive()) continue;
        int events = 0;
        if (fds[i].revents & POLLIN) events |= FdWatch::Readable;
        if (fds[i].revents & POLLOUT) events |= FdWatch::Writable;
        // Error and hang-up are reported even though they were never requested in events.
        if (fds[i].revents & (POLLERR | POLLHUP | POLLNVAL)) events |= FdWatch::Error;
        auto callback = w->callback_;
        if (callback) callback(events);
        called = true;
    }
    return called;
}

void RunLoop::processOnce(double maxWaitSeconds) {
    bool worked = runPostedTasks();
    if (!Clock::isManual()) worked |= fireDueTimers(Clock::now());
    int timeoutMs = 0;
    if (!worked) {
        double wait = maxWaitSeconds;
        {
            std::lock_guard lock(tasksMutex_);
            // A task posted after the batch swap forces a zero wait, so it is not left waiting a
            // full timeout.
            if (!tasks_.empty()) wait = 0;
        }
        if (!Clock::isManual()) {
            if (auto next = earliestTimer()) wait = std::min(wait, std::max(0.0, next->fireDate() - Clock::now()));
        }
        // Rounding up keeps a 0.0004 s wait at 1 ms rather than 0 ms, so the loop does not spin
        // before a timer is due.
        timeoutMs = static_cast<int>(std::ceil(std::max(wait, 0.0) * 1000.0));
    }
    worked |= pollFds(timeoutMs);
    // Observers run only after a pass that did something, never after an idle timeout.
    if (worked && !passObservers_.empty()) notifyPassObservers();
}

void RunLoop::run() {
    stopRequested_ = false;
    while (!stopRequested_) processOnce(1.0);
}

void RunLoop::stop() {
    // Stopping goes through the queue, so it works from any thread and takes effect after the
    // tasks posted before it.
    post([] { main().stopRequested_ = true; });
}

void RunLoop::runFor(double seconds) {
    if (Clock::isManual()) {
        advance(seconds);
        return;
    }
    double deadline = Clock::now() + seconds;
    while (Clock::now() < deadline) processOnce(deadline - Clock::now());
}

bool RunLoop::runUntil(const std::function<bool()>& predicate, double realTimeoutSeconds) {
    using namespace std::chrono;
    // The real steady clock is used, so the timeout still passes while the manual clock is frozen.
    auto deadline = steady_clock::now() + duration_cast<steady_clock::duration>(duration<double>(realTimeoutSeconds));
    while (!predicate()) {
        // The predicate is checked once more at the deadline, so a condition met during the last
        // pass still counts.
        if (steady_clock::now() >= deadline) return predicate();
        processOnce(0.01);
    }
    return true;
}

void RunLoop::runUntilIdle() {
    for (;;) {
        bool worked = runPostedTasks();
        // Unlike processOnce, due timers fire here whatever the clock mode.
        worked |= fireDueTimers(Clock::now());
        pollFds(0);
        std::lock_guard lock(tasksMutex_);
        // Results from pollFds are ignored, so watcher activity alone never keeps this loop going.
        if (!worked && tasks_.empty()) break;
    }
}

void RunLoop::advance(double seconds) {
    // The target is fixed at entry. Timers created along the way that are due before it are also
    // reached. For example, advancing 5 from 0 with timers at 2 and 4 sets the clock to 2, then 4,
    // then 5, draining the loop after each step.
    double target = Clock::now() + seconds;
    runUntilIdle();
    for (;;) {
        auto next = earliestTimer();
        if (!next || next->fireDate() > target) break;
        Clock::advanceManual(next->fireDate() - Clock::now());
        runUntilIdle();
    }
    Clock::advanceManual(target - Clock::now());
    runUntilIdle();
}

void RunLoop::reset() {
    // Clearing after the move guarantees an empty map. Timers are marked invalid without calling
    // removeTimer, and their captured state is released.
    auto timers = std::move(timers_);
    timers_.clear();
    for (auto& [key, timer] : timers) {
        timer->valid_ = false;
        timer->callback_ = nullptr;
    }
    watches_.clear();
    passObservers_.clear();
    std::deque<Task> tasks;
    {
        std::lock_guard lock(tasksMutex_);
        // The dropped tasks are destroyed after the lock is released, so a task's destructor that
        // posts does not deadlock on tasksMutex_.
        tasks.swap(tasks_);
    }
    stopRequested_ = false;
}

}  // namespace base
