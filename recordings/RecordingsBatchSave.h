#pragma once
// Saves a list of recordings to Photos, at most two at a time: each item downloads its file,
// hands it to Photos and is counted (done, and saved when Photos took it) on the batch's serial
// queue; every count is reported on the main queue in the order of `done`. A slot frees, and the
// next item in list order starts, only once the item's Photos save has answered and been
// counted. cancel() stops the batch: items not started never start, running downloads are
// cancelled, and nothing more is reported. The screen holds it as its `batchQueue`; the item
// steps keep the names the screen's behaviour gives them (runBatchDownloadOperation,
// handleBatchDownloadFinished, recordBatchDownloadResult).
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "recordings/VideosModel.h"

namespace base {
class SerialQueue;
}
namespace net {
class TransportTask;
}

class RecordingsBatchSave : public std::enable_shared_from_this<RecordingsBatchSave> {
public:
    static constexpr int kMaxConcurrentItems = 2;

    struct Progress {
        bool ok = false;
        VideosModel recording;
        int done = 0;
        int total = 0;
        int saved = 0;
    };
    // Runs on the main queue, once per counted item, until the batch is cancelled.
    using Report = std::function<void(const Progress& progress)>;

    // Starts the first items at once (main thread).
    static std::shared_ptr<RecordingsBatchSave> start(std::vector<VideosModel> recordings, Report report);

    // Main thread.
    void cancel();
    bool isCancelled() const { return batchCancelled.load(); }
    int total() const { return static_cast<int>(recordings_.size()); }
    // Main thread: items started whose slot has not been freed yet.
    int runningItems() const { return running_; }

    RecordingsBatchSave(std::vector<VideosModel> recordings, Report report);

private:
    void startWaitingItems();
    void runBatchDownloadOperation(const VideosModel& recording);
    using TaskHolder = std::shared_ptr<std::shared_ptr<net::TransportTask>>;
    void handleBatchDownloadFinished(const TaskHolder& task, const VideosModel& recording,
                                     const std::string& location, bool failed);
    void recordBatchDownloadResult(bool ok, const VideosModel& recording);
    void itemFinished(const Progress& progress);
    void freeSlot();

    const std::vector<VideosModel> recordings_;
    // Main thread; dropped there once the batch is over, with what it holds.
    Report report_;
    const std::shared_ptr<base::SerialQueue> stateQueue_;
    std::atomic<bool> batchCancelled{false};
    // Main thread: the next item to start and the items under way.
    size_t nextItem_ = 0;
    int running_ = 0;
    // Only on the state queue.
    int done_ = 0;
    int saved_ = 0;
    mutable std::mutex tasksMutex_;
    std::vector<std::shared_ptr<net::TransportTask>> activeDownloadTasks;
};
