#pragma once
// Tells a queue when a file changes, the way a read-event source on a growing file should: the
// handler runs on the queue once when the source is resumed, then after each change (changes
// that come while a run is pending are folded into it). A regular file always polls as readable,
// so changes come from inotify, with a slow poll as a safety net. Used to follow a file that a
// writer is still writing.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace base {
class Queue;
}

namespace media {

class FileChangeSource {
public:
    // None when the file cannot be watched.
    static std::shared_ptr<FileChangeSource> create(const std::string& path, std::shared_ptr<base::Queue> queue,
                                                    std::function<void()> handler);
    ~FileChangeSource();

    void resume();
    // No handler run starts after this returns (a run in progress on the queue may finish).
    void cancel();

    FileChangeSource(const FileChangeSource&) = delete;
    FileChangeSource& operator=(const FileChangeSource&) = delete;

    struct State;
    FileChangeSource(std::shared_ptr<State> state, int inotifyFd, int wakeFd);

private:
    static void watch(const std::shared_ptr<State>& state, int inotifyFd, int wakeFd);
    static void signal(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_;
    int inotifyFd_;
    int wakeFd_;
    std::thread thread_;
};

}  // namespace media
