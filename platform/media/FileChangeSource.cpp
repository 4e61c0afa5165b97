/*
 * Opens a non-blocking inotify descriptor for changes and closed writes to the path, plus an
 * eventfd for waking the watcher, and gives no source if any step fails. Resume starts one watcher
 * thread that waits on both and, after each wake, whether from a change or the 250 ms timeout,
 * posts the handler to the queue. State is shared by the object, the thread and each queued block;
 * its pending flag folds signals into one queued run and its cancelled flag stops both.
 */
#include "platform/media/FileChangeSource.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "platform/base/Queue.h"

namespace media {

namespace {

// Also runs the handler this often when no change was seen, in case one was missed.
constexpr int kSafetyPollMillis = 250;

}  // namespace

struct FileChangeSource::State {
    std::shared_ptr<base::Queue> queue;
    std::function<void()> handler;
    std::atomic<bool> cancelled{false};
    std::atomic<bool> pending{false};
};

std::shared_ptr<FileChangeSource> FileChangeSource::create(const std::string& path, std::shared_ptr<base::Queue> queue,
                                                           std::function<void()> handler) {
    int inotifyFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotifyFd < 0) return nullptr;
    if (inotify_add_watch(inotifyFd, path.c_str(), IN_MODIFY | IN_CLOSE_WRITE) < 0) {
        close(inotifyFd);
        return nullptr;
    }
    int wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd < 0) {
        close(inotifyFd);
        return nullptr;
    }
    auto state = std::make_shared<State>();
    state->queue = std::move(queue);
    state->handler = std::move(handler);
    return std::make_shared<FileChangeSource>(std::move(state), inotifyFd, wakeFd);
}

FileChangeSource::FileChangeSource(std::shared_ptr<State> state, int inotifyFd, int wakeFd)
    : state_(std::move(state)), inotifyFd_(inotifyFd), wakeFd_(wakeFd) {}

FileChangeSource::~FileChangeSource() {
    cancel();
    close(inotifyFd_);
    close(wakeFd_);
}

void FileChangeSource::resume() {
    // Starts at most one thread, never after cancel; the first signal gives the run that resume
    // promises.
    if (thread_.joinable() || state_->cancelled) return;
    signal(state_);
    thread_ = std::thread(&FileChangeSource::watch, state_, inotifyFd_, wakeFd_);
}

void FileChangeSource::cancel() {
    state_->cancelled = true;
    uint64_t one = 1;
    // Wakes the poll at once rather than after up to 250 ms, so the join below is quick.
    [[maybe_unused]] ssize_t written = write(wakeFd_, &one, sizeof one);
    if (thread_.joinable()) thread_.join();
}

// The descriptors stay open until the thread is joined.
void FileChangeSource::watch(const std::shared_ptr<State>& state, int inotifyFd, int wakeFd) {
    pollfd fds[2] = {{inotifyFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    char events[4096];
    while (!state->cancelled) {
        int ready = poll(fds, 2, kSafetyPollMillis);
        if (state->cancelled) break;
        if (ready > 0 && (fds[0].revents & POLLIN)) {
            // Drains every waiting event; the non-blocking read fails once none are left.
            while (read(inotifyFd, events, sizeof events) > 0) {
            }
        }
        signal(state);
    }
}

void FileChangeSource::signal(const std::shared_ptr<State>& state) {
    // Only the first signal while a run is pending queues a block; pending is cleared before the
    // handler runs, so a change during it queues another.
    if (state->pending.exchange(true)) return;
    state->queue->async([state] {
        state->pending = false;
        // Checked again on the queue, so a block queued before cancel does not run the handler.
        if (!state->cancelled) state->handler();
    });
}

}  // namespace media
