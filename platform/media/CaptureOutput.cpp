/*
 * Delivers each session sample to a weakly held delegate on a serial queue the owner names. The
 * session sets the connection and a weak link back to itself. deliver() reads the queue and
 * delegate under the mutex, counts pending deliveries against deliveryLimit(), and queues a call
 * that keeps the output alive through shared_from_this until it runs. The video and audio
 * subclasses derive writer settings from the session's preset and orientation and from its fixed
 * audio constants.
 */
#include "platform/media/CaptureOutput.h"

#include <utility>

#include "platform/base/Queue.h"
#include "platform/media/CaptureSession.h"

namespace media {

void CaptureOutput::setSampleBufferDelegate(std::weak_ptr<CaptureOutputDelegate> delegate,
                                            std::shared_ptr<base::SerialQueue> queue) {
    std::shared_ptr<base::SerialQueue> previous;
    {
        std::lock_guard lock(mutex_);
        delegate_ = std::move(delegate);
        // The old queue is moved out rather than dropped here, so its release happens after the
        // lock is gone.
        previous = std::exchange(queue_, std::move(queue));
    }
    // Let go of the old queue outside the lock: as its last owner this waits for the queue's
    // remaining deliveries, and each of them takes the lock.
    previous.reset();
}

std::shared_ptr<base::SerialQueue> CaptureOutput::sampleBufferCallbackQueue() const {
    std::lock_guard lock(mutex_);
    return queue_;
}

std::shared_ptr<CaptureConnection> CaptureOutput::connectionWithMediaType(MediaType type) const {
    std::lock_guard lock(mutex_);
    return type == mediaType_ ? connection_ : nullptr;
}

void CaptureOutput::setConnection(std::shared_ptr<CaptureConnection> connection) {
    std::lock_guard lock(mutex_);
    connection_ = std::move(connection);
}

void CaptureOutput::setSession(std::weak_ptr<CaptureSession> session) {
    std::lock_guard lock(mutex_);
    session_ = std::move(session);
}

std::shared_ptr<CaptureSession> CaptureOutput::session() const {
    std::lock_guard lock(mutex_);
    return session_.lock();
}

bool CaptureOutput::deliver(std::shared_ptr<SampleBuffer> sample, std::shared_ptr<CaptureConnection> connection) {
    std::shared_ptr<base::SerialQueue> queue;
    {
        std::lock_guard lock(mutex_);
        // A sample is dropped unless both a queue and a delegate that is still alive are set.
        if (!queue_ || delegate_.expired()) return false;
        queue = queue_;
    }
    // pending_ counts deliveries queued and not yet finished; at the limit, new samples are
    // dropped rather than queued.
    if (pending_ >= deliveryLimit()) return false;
    ++pending_;
    // The queued call owns the output, so the output outlives a caller that lets go of it first;
    // the output must be owned by a shared_ptr for this to work.
    auto self = shared_from_this();
    queue->async([self, sample = std::move(sample), connection = std::move(connection)] {
        std::shared_ptr<CaptureOutputDelegate> delegate;
        {
            std::lock_guard lock(self->mutex_);
            // The delegate is looked up again when the call runs: one replaced or released after
            // queueing is the one that counts.
            delegate = self->delegate_.lock();
        }
        if (delegate) delegate->didOutputSampleBuffer(self.get(), sample, connection);
        // The count drops even when no delegate was found, so a dropped delegate frees its slot.
        --self->pending_;
    });
    return true;
}

std::shared_ptr<CaptureVideoDataOutput> CaptureVideoDataOutput::create() {
    return std::make_shared<CaptureVideoDataOutput>();
}

VideoOutputSettings CaptureVideoDataOutput::recommendedVideoSettingsForAssetWriter(FileType) const {
    Size size{640, 480};
    // Outside a session the size stays 640x480; in one it follows the session preset and the
    // connection's orientation.
    if (auto owner = session()) size = owner->videoFrameSize(connectionWithMediaType(MediaType::video));
    VideoOutputSettings settings;
    settings.width = static_cast<int>(size.width);
    settings.height = static_cast<int>(size.height);
    // About four bits a pixel a second: 3.7 Mbit/s at 720p, the platform's order of magnitude.
    settings.averageBitRate = int64_t(settings.width) * settings.height * 4;
    settings.maxKeyFrameInterval = 30;
    return settings;
}

std::shared_ptr<CaptureAudioDataOutput> CaptureAudioDataOutput::create() {
    return std::make_shared<CaptureAudioDataOutput>();
}

AudioOutputSettings CaptureAudioDataOutput::recommendedAudioSettingsForAssetWriter(FileType) const {
    AudioOutputSettings settings;
    // Rate and channel count are the session's own constants, so they match the audio buffers it
    // makes.
    settings.sampleRate = CaptureSession::kAudioSampleRate;
    settings.channels = CaptureSession::kAudioChannels;
    settings.bitRate = 64000;
    return settings;
}

}  // namespace media
