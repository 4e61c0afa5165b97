/*
 * Runs a batch in stages: start() fills up to kMaxConcurrentItems slots, each item's download
 * completion arrives on whatever thread the transport calls back on, counting happens on
 * stateQueue_, and reporting and slot freeing come back to the main run loop, which then starts
 * the next waiting item. running_ and nextItem_ are only touched from the main thread, done_ and
 * saved_ only on the state queue, and activeDownloadTasks only under tasksMutex_. cancel() empties
 * that list under the same lock, so a download that reaches the lock afterwards sees the flag and
 * only frees its slot.
 */
#include "recordings/RecordingsBatchSave.h"

#include <algorithm>
#include <cstdio>

#include "platform/base/Queue.h"
#include "platform/base/RunLoop.h"
#include "platform/net/Transport.h"
#include "recordings/RecordingDownload.h"

// Made with make_shared before anything starts, because every step calls shared_from_this and
// keeps the batch alive through its callbacks.
std::shared_ptr<RecordingsBatchSave> RecordingsBatchSave::start(std::vector<VideosModel> recordings, Report report) {
    auto batch = std::make_shared<RecordingsBatchSave>(std::move(recordings), std::move(report));
    batch->startWaitingItems();
    return batch;
}

RecordingsBatchSave::RecordingsBatchSave(std::vector<VideosModel> recordings, Report report)
    : recordings_(std::move(recordings)),
      report_(std::move(report)),
      stateQueue_(base::SerialQueue::create("zorvik.batchDL.state")) {}

void RecordingsBatchSave::startWaitingItems() {
    // Runs again from every freed slot. With two slots and five recordings, the first call starts
    // items 0 and 1, and each later freeSlot starts one more until nextItem_ reaches 5.
    while (!isCancelled() && running_ < kMaxConcurrentItems && nextItem_ < recordings_.size()) {
        ++running_;
        runBatchDownloadOperation(recordings_[nextItem_++]);
    }
}

void RecordingsBatchSave::runBatchDownloadOperation(const VideosModel& recording) {
    auto self = shared_from_this();
    const auto url = RecordingDownload::urlForFilename(recording.filename);
    // A file name without an address still counts as a failed item, so done_ can reach total() and
    // itemFinished frees the slot.
    if (!url) {
        stateQueue_->async([self, recording] { self->recordBatchDownloadResult(false, recording); });
        return;
    }
    // The completion finds its own task through this holder, filled under the lock.
    auto holder = std::make_shared<std::shared_ptr<net::TransportTask>>();
    // Held across starting the task and registering it, so cancel's swap sees either no task or
    // the registered one. The completion takes the same lock before it reads the holder.
    std::lock_guard lock(tasksMutex_);
    // A cancel may have come in between: then nothing starts.
    if (isCancelled()) {
        base::RunLoop::main().post([self] { self->freeSlot(); });
        return;
    }
    *holder = RecordingDownload::start(
        *url, [self, holder, recording](const std::string& location, const std::optional<net::HttpError>& error) {
            // An HTTP error or an empty location both count as a failed item.
            self->handleBatchDownloadFinished(holder, recording, location, error.has_value() || location.empty());
        });
    activeDownloadTasks.push_back(*holder);
}

void RecordingsBatchSave::handleBatchDownloadFinished(const TaskHolder& task, const VideosModel& recording,
                                                      const std::string& location, bool failed) {
    {
        // Taken before reading the holder: the starting thread fills it under this lock.
        std::lock_guard lock(tasksMutex_);
        std::erase(activeDownloadTasks, *task);
    }
    auto self = shared_from_this();
    if (isCancelled()) {
        // After a cancel the downloaded file would otherwise stay on disk. Nothing is counted;
        // only the slot is freed.
        if (!location.empty()) std::remove(location.c_str());
        base::RunLoop::main().post([self] { self->freeSlot(); });
        return;
    }
    if (failed) {
        stateQueue_->async([self, recording] { self->recordBatchDownloadResult(false, recording); });
        return;
    }
    // The slot stays taken until Photos answers and the result has been counted.
    RecordingDownload::saveDownloadToPhotos(
        location, recording.filename, [self, recording](bool success, const std::string&) {
            self->stateQueue_->async([self, recording, success] { self->recordBatchDownloadResult(success, recording); });
        });
}

// Runs on the state queue, so the counts are serial. Each progress is a copy posted in the order
// of done_, and the main thread sees those fixed numbers.
void RecordingsBatchSave::recordBatchDownloadResult(bool ok, const VideosModel& recording) {
    ++done_;
    if (ok) ++saved_;
    Progress progress{ok, recording, done_, total(), saved_};
    base::RunLoop::main().post([self = shared_from_this(), progress] { self->itemFinished(progress); });
}

void RecordingsBatchSave::itemFinished(const Progress& progress) {
    if (!isCancelled() && report_) report_(progress);
    // done equals total only for the last counted item. Dropping report_ then releases what the
    // callback captured.
    if (progress.done == progress.total) report_ = nullptr;
    freeSlot();
}

void RecordingsBatchSave::freeSlot() {
    --running_;
    startWaitingItems();
}

void RecordingsBatchSave::cancel() {
    // Set before taking the lock, so a download start that takes the lock afterwards sees it.
    batchCancelled = true;
    report_ = nullptr;
    std::vector<std::shared_ptr<net::TransportTask>> tasks;
    {
        std::lock_guard lock(tasksMutex_);
        tasks.swap(activeDownloadTasks);
        // Each cancelled task still reaches handleBatchDownloadFinished, which finds the flag set,
        // removes any file and frees its slot.
        for (const auto& task : tasks) task->cancel();
    }
}
