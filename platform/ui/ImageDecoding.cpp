/*
 * Runs picture decodes off the calling thread on a queue picked under a mutex: the queue set for
 * testing when there is one, otherwise one serial worker made on first use and then kept. decode()
 * reads the main screen's scale on the calling thread, decodes on that queue, and always hands the
 * result to the completion through the main run loop.
 */
#include "ImageDecoding.h"

#include <mutex>

#include "Image.h"
#include "Screen.h"
#include "platform/base/Queue.h"
#include "platform/base/RunLoop.h"

namespace ui {
namespace {

struct DecodingQueue {
    std::mutex mutex;
    std::shared_ptr<base::Queue> chosen;
    std::shared_ptr<base::Queue> worker;
};

DecodingQueue& decodingQueue() {
    static auto* shared = new DecodingQueue();  // never destroyed: a decode may still run at exit
    return *shared;
}

std::shared_ptr<base::Queue> currentQueue() {
    auto& shared = decodingQueue();
    std::lock_guard lock(shared.mutex);
    // Clearing the test queue does not drop the worker, so later decodes return to the same
    // thread.
    if (shared.chosen) return shared.chosen;
    if (!shared.worker) shared.worker = base::SerialQueue::create("image-decoding");
    return shared.worker;
}

}  // namespace

void ImageDecoding::decode(std::string bytes, Size shownAt, Completion completion) {
    // The main screen's scale is read here, on the main thread.
    const double scale = Screen::main().scale();
    currentQueue()->async([bytes = std::move(bytes), shownAt, scale, completion = std::move(completion)] {
        auto image = Image::fromData(bytes, shownAt, scale);
        // The result is posted, not passed directly, even when the decode already runs on the main
        // queue.
        base::RunLoop::main().post([image = std::move(image), completion] { completion(image); });
    });
}

void ImageDecoding::setQueueForTesting(std::shared_ptr<base::Queue> queue) {
    auto& shared = decodingQueue();
    std::lock_guard lock(shared.mutex);
    shared.chosen = std::move(queue);
}

}  // namespace ui
