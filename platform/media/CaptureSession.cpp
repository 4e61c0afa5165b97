/*
 * Runs a capture session that feeds camera pictures and a synthetic tone to its outputs. Inputs
 * (one camera and one microphone at most) and outputs are kept under mutex_, and each change
 * rebuilds the connections that link the inputs to outputs and previews. Capture has two steps. A
 * take step makes one sample and pairs it with every output whose connection is enabled while the
 * session runs uninterrupted; a deliver step hands it to each output's queue. In real-time pacing
 * a worker thread runs pace() to take and deliver on time; in stepped pacing stepVideo and
 * stepAudio hold what they take, then deliver it and wait on each output's queue.
 */
#include "platform/media/CaptureSession.h"

#include <algorithm>
#include <chrono>

#include "platform/base/Clock.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Queue.h"
#include "platform/base/WorkerThreads.h"
#include "platform/media/CaptureConnection.h"
#include "platform/media/CaptureDevice.h"
#include "platform/media/CaptureDeviceInput.h"
#include "platform/media/CaptureOutput.h"
#include "platform/media/CaptureVideoPreview.h"
#include "platform/media/PixelBuffer.h"
#include "platform/media/SampleBuffer.h"
#include "platform/media/SyntheticMedia.h"
#include "platform/media/VideoSource.h"

namespace media {

namespace {

constexpr int32_t kNanoseconds = 1000000000;
constexpr double kToneFrequency = 440.0;
// How soon the pacer looks again for a device picture that is not there yet or has just come due.
constexpr auto kDeviceLookAgain = std::chrono::milliseconds(2);

// Seconds become a nanosecond count over a nanosecond scale: 0.5 s gives 500000000 over
// 1000000000.
Time hostTime(double seconds) { return Time::make(static_cast<int64_t>(seconds * kNanoseconds), kNanoseconds); }

}  // namespace

// One sample bound for one output through the connection it came by; a single take gives one of
// these per target, all sharing the same sample.
struct CaptureSession::Taken {
    std::shared_ptr<CaptureOutput> output;
    std::shared_ptr<SampleBuffer> sample;
    std::shared_ptr<CaptureConnection> connection;
};

// Preset name to landscape picture size; any unknown name, the VGA preset included, gives 640x480.
Size capturePresetSize(const std::string& preset) {
    if (preset == CapturePreset::iFrame960x540) return {960, 540};
    if (preset == CapturePreset::hd1280x720) return {1280, 720};
    if (preset == CapturePreset::hd1920x1080) return {1920, 1080};
    return {640, 480};
}

std::shared_ptr<CaptureSession> CaptureSession::create() { return std::make_shared<CaptureSession>(); }

// The starting preset is set without checking it against any camera.
CaptureSession::CaptureSession() : preset_(CapturePreset::hd1280x720) {}

CaptureSession::~CaptureSession() { stopPacer(); }

void CaptureSession::beginConfiguration() {
    std::lock_guard lock(mutex_);
    ++configurationDepth_;
}

void CaptureSession::commitConfiguration() {
    std::lock_guard lock(mutex_);
    // An unmatched commit is ignored, so the depth never goes below zero.
    if (configurationDepth_ > 0) --configurationDepth_;
}

// Callers hold mutex_. The first input whose device is video (true) or not video (false) wins, so
// at most one of each kind is ever seen.
std::shared_ptr<CaptureDeviceInput> CaptureSession::inputOfKindLocked(bool video) const {
    for (const auto& input : inputs_) {
        if ((input->device()->mediaType() == MediaType::video) == video) return input;
    }
    return nullptr;
}

bool CaptureSession::canAddInput(const std::shared_ptr<CaptureDeviceInput>& input) const {
    // Refuses null and a device that refuses sessions for testing; below, an input already added
    // and a second input of the same kind.
    if (!input || input->device()->refusedBySessionsForTesting()) return false;
    std::lock_guard lock(mutex_);
    if (std::find(inputs_.begin(), inputs_.end(), input) != inputs_.end()) return false;
    return !inputOfKindLocked(input->device()->mediaType() == MediaType::video);
}

void CaptureSession::addInput(const std::shared_ptr<CaptureDeviceInput>& input) {
    if (!canAddInput(input)) return;
    std::lock_guard lock(mutex_);
    inputs_.push_back(input);
    rebuildConnectionsLocked();
}

void CaptureSession::removeInput(const std::shared_ptr<CaptureDeviceInput>& input) {
    {
        std::lock_guard lock(mutex_);
        auto found = std::find(inputs_.begin(), inputs_.end(), input);
        if (found == inputs_.end()) return;
        inputs_.erase(found);
        rebuildConnectionsLocked();
    }
    // A camera taken out lets its device go.
    if (auto source = input->device()->videoSource()) source->pause();
}

std::vector<std::shared_ptr<CaptureDeviceInput>> CaptureSession::inputs() const {
    std::lock_guard lock(mutex_);
    return inputs_;
}

bool CaptureSession::canAddOutput(const std::shared_ptr<CaptureOutput>& output) const {
    if (!output) return false;
    std::lock_guard lock(mutex_);
    return std::find(outputs_.begin(), outputs_.end(), output) == outputs_.end();
}

void CaptureSession::addOutput(const std::shared_ptr<CaptureOutput>& output) {
    if (!canAddOutput(output)) return;
    // The weak link back is set before the output is listed, so the output does not keep the
    // session alive.
    output->setSession(weak_from_this());
    std::lock_guard lock(mutex_);
    outputs_.push_back(output);
    rebuildConnectionsLocked();
}

void CaptureSession::removeOutput(const std::shared_ptr<CaptureOutput>& output) {
    std::lock_guard lock(mutex_);
    auto found = std::find(outputs_.begin(), outputs_.end(), output);
    if (found == outputs_.end()) return;
    // Removing an output clears its connection and session; unlike adding, it leaves the other
    // connections as they are.
    output->setConnection(nullptr);
    output->setSession({});
    outputs_.erase(found);
}

std::vector<std::shared_ptr<CaptureOutput>> CaptureSession::outputs() const {
    std::lock_guard lock(mutex_);
    return outputs_;
}

void CaptureSession::attachPreview(const std::shared_ptr<CaptureVideoPreview>& preview) {
    std::lock_guard lock(mutex_);
    // Previews are held weakly, so a preview released elsewhere is pruned at the next rebuild.
    previews_.push_back(preview);
    rebuildConnectionsLocked();
}

// Keeps a connection while the same input feeds it, so its settings stay; a new input gets a
// new connection.
void CaptureSession::rebuildConnectionsLocked() {
    auto camera = inputOfKindLocked(true);
    auto microphone = inputOfKindLocked(false);
    auto follow = [](const std::shared_ptr<CaptureConnection>& current, const std::shared_ptr<CaptureDeviceInput>& input,
                     MediaType type) -> std::shared_ptr<CaptureConnection> {
        // With no input of the kind, the output or preview loses its connection.
        if (!input) return nullptr;
        // The same input as before keeps the same connection object, so settings read from it,
        // such as enabled state and mirroring, stay.
        if (current && current->firstDeviceInput() == input) return current;
        return std::make_shared<CaptureConnection>(std::vector<CaptureInputPort>{{input, type}}, type);
    };
    for (const auto& output : outputs_) {
        auto type = output->mediaType();
        output->setConnection(follow(output->connectionWithMediaType(type),
                                     type == MediaType::video ? camera : microphone, type));
    }
    // Expired previews are pruned first, so each lock in the loop below finds a live preview.
    std::erase_if(previews_, [](const auto& preview) { return preview.expired(); });
    for (const auto& weak : previews_) {
        auto preview = weak.lock();
        preview->setConnection(follow(preview->connection(), camera, MediaType::video));
    }
}

bool CaptureSession::canSetSessionPreset(const std::string& preset) const {
    std::lock_guard lock(mutex_);
    auto camera = inputOfKindLocked(true);
    // Without a camera any preset is accepted; with one, only presets its device info lists.
    return !camera || camera->device()->info().supportsPreset(preset);
}

std::string CaptureSession::sessionPreset() const {
    std::lock_guard lock(mutex_);
    return preset_;
}

void CaptureSession::setSessionPreset(const std::string& preset) {
    if (!canSetSessionPreset(preset)) return;
    std::lock_guard lock(mutex_);
    preset_ = preset;
}

Size CaptureSession::videoFrameSize(const std::shared_ptr<CaptureConnection>& connection) const {
    Size size = capturePresetSize(sessionPreset());
    // A portrait connection swaps the sides: 1280x720 becomes 720x1280. A null connection keeps
    // landscape.
    if (connection && !connection->isLandscape()) std::swap(size.width, size.height);
    return size;
}

void CaptureSession::startRunning() {
    // In stepped pacing this only sets the flag; pictures then come only when stepped.
    running_ = true;
    startPacerIfNeeded();
}

void CaptureSession::stopRunning() {
    running_ = false;
    // stopPacer waits for the pacing thread, unless this is that thread, so the camera pauses
    // after the pacer has stopped taking pictures.
    stopPacer();
    pauseCamera();
}

void CaptureSession::pauseCamera() {
    std::shared_ptr<CaptureDeviceInput> camera;
    {
        std::lock_guard lock(mutex_);
        camera = inputOfKindLocked(true);
    }
    if (auto source = camera ? camera->device()->videoSource() : nullptr) source->pause();
}

CapturePacing CaptureSession::pacing() const {
    std::lock_guard lock(mutex_);
    return pacing_;
}

void CaptureSession::setPacing(CapturePacing pacing) {
    {
        std::lock_guard lock(mutex_);
        pacing_ = pacing;
    }
    // Stepped pacing stops the thread; real-time pacing starts it only while running.
    if (pacing == CapturePacing::stepped) {
        stopPacer();
    } else if (running_) {
        startPacerIfNeeded();
    }
}

std::vector<std::pair<std::shared_ptr<CaptureOutput>, std::shared_ptr<CaptureConnection>>>
CaptureSession::targetsLocked(MediaType type) const {
    std::vector<std::pair<std::shared_ptr<CaptureOutput>, std::shared_ptr<CaptureConnection>>> targets;
    // While stopped or interrupted there are no targets, so nothing is taken; connections that are
    // not enabled are skipped.
    if (!running_ || interrupted_) return targets;
    for (const auto& output : outputs_) {
        auto connection = output->connectionWithMediaType(type);
        if (connection && connection->isEnabled()) targets.emplace_back(output, connection);
    }
    return targets;
}

bool CaptureSession::soundIsCarried() const {
    std::lock_guard lock(mutex_);
    // Sound counts as carried only with a microphone and at least one enabled audio target.
    return inputOfKindLocked(false) && !targetsLocked(MediaType::audio).empty();
}

std::vector<CaptureSession::Taken> CaptureSession::takeVideoPicture(double captureTime) {
    std::shared_ptr<CaptureDeviceInput> camera;
    std::vector<std::pair<std::shared_ptr<CaptureOutput>, std::shared_ptr<CaptureConnection>>> targets;
    std::shared_ptr<PixelBufferPool> pool;
    // Cleared on every call, so a take that gets no device time leaves no old stamp for the pacer.
    deviceCaptureTime_ = 0;
    {
        std::lock_guard lock(mutex_);
        camera = inputOfKindLocked(true);
        if (!camera) return {};
        targets = targetsLocked(MediaType::video);
        if (targets.empty()) return {};
        Size size = capturePresetSize(preset_);
        // The first target's orientation and pixel format size the picture shared by every target.
        if (!targets.front().second->isLandscape()) std::swap(size.width, size.height);
        const PixelFormat format = targets.front().first->pixelFormat();
        // The pool is remade only when the size or the format changes, such as after a preset
        // change or a turn to portrait.
        if (!pool_ || pool_->width() != int(size.width) || pool_->height() != int(size.height) ||
            pool_->format() != format) {
            pool_ = PixelBufferPool::create(format, int(size.width), int(size.height));
        }
        pool = pool_;
    }
    const auto& connection = targets.front().second;
    auto picture = pool->createPixelBuffer();
    // The request carries the number of pictures taken so far, the capture time and the first
    // connection's mirroring.
    PictureRequest request{static_cast<int64_t>(videoFrames_), captureTime, connection->isVideoMirrored()};
    if (auto source = camera->device()->videoSource()) {
        const auto taken = source->takePicture(*picture, request);
        // No new device picture: the flag makes the pacer look again soon, and no frame is
        // counted.
        if (taken.outcome == TakenPicture::Outcome::nothingNew) {
            waitingForDevice_ = true;
            return {};
        }
        if (taken.outcome == TakenPicture::Outcome::failed) {
            // A device failure stops the session and posts a runtime error.
            reportRuntimeError(kDeviceFailedError, taken.failure);
            return {};
        }
        // A device's own stamp replaces the given time and is kept for the pacer to pace by.
        if (taken.captureTime) captureTime = deviceCaptureTime_ = *taken.captureTime;
    }
    waitingForDevice_ = false;
    ++videoFrames_;
    auto sample = SampleBuffer::withPixelBuffer(picture, hostTime(captureTime),
                                                Time::fromSeconds(1.0 / camera->device()->frameRate(), kNanoseconds));
    std::vector<Taken> taken;
    for (auto& [output, through] : targets) taken.push_back({output, sample, through});
    return taken;
}

std::vector<CaptureSession::Taken> CaptureSession::takeAudioBuffer() {
    std::vector<std::pair<std::shared_ptr<CaptureOutput>, std::shared_ptr<CaptureConnection>>> targets;
    int64_t start = 0;
    {
        std::lock_guard lock(mutex_);
        if (!inputOfKindLocked(false)) return {};
        targets = targetsLocked(MediaType::audio);
        if (targets.empty()) return {};
        start = audioSamplesTaken_;
        // The sample position advances under the lock, so successive buffers continue the tone
        // from where the last one ended.
        audioSamplesTaken_ += kAudioSamplesPerBuffer;
    }
    auto pcm = makeTone(start, kAudioSamplesPerBuffer, kAudioChannels, kAudioSampleRate, kToneFrequency);
    std::vector<uint8_t> bytes(pcm.size() * sizeof(int16_t));
    for (size_t i = 0; i < pcm.size(); ++i) {
        // Each 16-bit sample is written low byte first: -2, as 0xFFFE, becomes FE then FF.
        auto sample = static_cast<uint16_t>(pcm[i]);
        bytes[2 * i] = static_cast<uint8_t>(sample & 0xFF);
        bytes[2 * i + 1] = static_cast<uint8_t>(sample >> 8);
    }
    auto sample = SampleBuffer::withData(std::move(bytes), FormatDescription::forPcm(kAudioSampleRate, kAudioChannels),
                                         hostTime(base::Clock::now()),
                                         Time::make(kAudioSamplesPerBuffer, kAudioSampleRate));
    std::vector<Taken> taken;
    for (auto& [output, connection] : targets) taken.push_back({output, sample, connection});
    return taken;
}

void CaptureSession::deliver(const Taken& taken) { taken.output->deliver(taken.sample, taken.connection); }

bool CaptureSession::captureVideoFrame() {
    auto taken = takeVideoPicture(base::Clock::now());
    if (taken.empty()) return false;
    std::lock_guard lock(mutex_);
    // Kept in held_, not delivered yet: deliverCaptured hands them out.
    held_.insert(held_.end(), taken.begin(), taken.end());
    return true;
}

bool CaptureSession::captureAudioBuffer() {
    auto taken = takeAudioBuffer();
    if (taken.empty()) return false;
    std::lock_guard lock(mutex_);
    held_.insert(held_.end(), taken.begin(), taken.end());
    return true;
}

void CaptureSession::deliverCaptured() {
    std::vector<Taken> taken;
    {
        std::lock_guard lock(mutex_);
        // Swapping empties held_ under the lock; delivery then runs outside it.
        taken.swap(held_);
    }
    for (const auto& item : taken) {
        deliver(item);
        // The empty sync on the output's serial queue lets the delivery queued just before it run
        // before the next item, so a step returns with its samples handled.
        if (auto queue = item.output->sampleBufferCallbackQueue()) queue->sync([] {});
    }
}

bool CaptureSession::stepVideo() {
    bool taken = captureVideoFrame();
    deliverCaptured();
    return taken;
}

bool CaptureSession::stepAudio() {
    bool taken = captureAudioBuffer();
    deliverCaptured();
    return taken;
}

void CaptureSession::simulateInterruption(int64_t reason) {
    // An interruption only empties the targets; the pacer keeps running but takes nothing.
    interrupted_ = true;
    base::NotificationCenter::defaultCenter().post(CaptureSessionNotification::kWasInterrupted, this,
                                                   {{CaptureSessionNotification::kReason, reason}});
}

void CaptureSession::simulateInterruptionEnded() {
    interrupted_ = false;
    base::NotificationCenter::defaultCenter().post(CaptureSessionNotification::kInterruptionEnded, this);
}

void CaptureSession::simulateRuntimeError(int64_t code, const std::string& description) {
    reportRuntimeError(code, description);
}

void CaptureSession::reportRuntimeError(int64_t code, const std::string& description) {
    // The session is stopped before observers hear of the error.
    stopRunning();
    base::NotificationCenter::defaultCenter().post(
        CaptureSessionNotification::kRuntimeError, this,
        {{CaptureSessionNotification::kErrorCode, code}, {CaptureSessionNotification::kErrorDescription, description}});
}

void CaptureSession::startPacerIfNeeded() {
    // Only real-time pacing gets a thread, and a thread already running is kept.
    if (pacing() != CapturePacing::realTime) return;
    std::lock_guard lock(pacerMutex_);
    if (pacer_.joinable()) return;
    pacerStopping_ = false;
    pacer_ = base::WorkerThreads::start(
        [this] {
            std::lock_guard stopLock(pacerMutex_);
            pacerStopping_ = true;
            pacerWake_.notify_all();
        },
        [this] { pace(); });
}

void CaptureSession::stopPacer() {
    std::thread pacer;
    {
        std::lock_guard lock(pacerMutex_);
        pacerStopping_ = true;
        pacer.swap(pacer_);
    }
    pacerWake_.notify_all();
    // The pacing thread can reach here itself, since a device failure inside pace() stops the
    // session, so it detaches rather than joining itself.
    if (pacer.joinable() && pacer.get_id() != std::this_thread::get_id()) pacer.join();
    if (pacer.joinable()) pacer.detach();
}

// The pacing thread: pictures at the camera's frame rate, sound every 1024 samples while a
// connection carries it, on time however long the deliveries take (late ones are dropped by the
// outputs). A late picture skips the beats it missed; late sound catches up, its samples being
// counted.
void CaptureSession::pace() {
    using Clock = std::chrono::steady_clock;
    // One buffer's length in time: for example, 1024 samples at 48000 Hz is about 21.3 ms.
    const auto audioInterval = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(double(kAudioSamplesPerBuffer) / kAudioSampleRate));
    auto nextVideo = Clock::now();
    auto nextAudio = Clock::now();
    std::unique_lock lock(pacerMutex_);
    while (!pacerStopping_) {
        auto now = Clock::now();
        if (now >= nextVideo) {
            // The beat is the capture time, however late the thread gets to the picture after it:
            // beats are at least an interval apart, and so are capture times.
            const double beat = base::Clock::now();
            // pacerMutex_ is released while taking and delivering, so stopPacer is not held up by
            // a slow delivery.
            lock.unlock();
            double rate = CaptureDevice::kDefaultFrameRate;
            for (const auto& taken : takeVideoPicture(beat)) {
                taken.output->deliver(taken.sample, taken.connection);
            }
            {
                std::lock_guard sessionLock(mutex_);
                // The rate is read after the take, so a camera rate change shapes the next
                // interval; with no camera the default rate is used.
                if (auto camera = inputOfKindLocked(true)) rate = camera->device()->frameRate();
            }
            lock.lock();
            // A camera takes one picture per frame interval: a late one puts the next a whole
            // interval after it rather than taking two at once, which would share a capture time.
            const auto interval =
                std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate));
            // A device's picture not there yet is looked for again soon rather than a beat later,
            // so it waits at most that long. A device that stamps its pictures sets the beat: its
            // next one is looked for as it is due, where beats of this thread's own would drift
            // against the device's and hold each picture up to a frame interval.
            const double deviceCaptureTime = deviceCaptureTime_;
            if (waitingForDevice_) {
                nextVideo = Clock::now() + kDeviceLookAgain;
            } else if (deviceCaptureTime > 0) {
                const auto due = Clock::time_point(std::chrono::duration_cast<Clock::duration>(
                                     std::chrono::duration<double>(deviceCaptureTime))) +
                                 interval;
                // Example: a device stamp of 10.000 s at 30 fps puts the next look at about
                // 10.0333 s plus 2 ms, or at now plus 2 ms if that time is past.
                nextVideo = std::max(due, Clock::now()) + kDeviceLookAgain;
            } else {
                // One interval on from the last beat, but never less than an interval after this
                // pass began, so a late picture skips the beats it missed.
                nextVideo = std::max(nextVideo + interval, now + interval);
            }
        }
        // Sound nobody reads is not made, nor waited for; once read again it starts at once.
        const bool sound = soundIsCarried();
        if (!sound) {
            // Unread sound keeps nextAudio at now, so a buffer is made on the first pass that
            // finds it read again.
            nextAudio = now;
        } else if (now >= nextAudio) {
            lock.unlock();
            for (const auto& taken : takeAudioBuffer()) deliver(taken);
            lock.lock();
            nextAudio += audioInterval;
            // After a stall, the next buffer comes at once and then the schedule resumes one
            // interval apart; the missed intervals get no buffers of their own.
            if (nextAudio < now) nextAudio = now;
        }
        // Sleeps until the earlier due time, or until video alone is due without sound; the stop
        // flag ends the wait early.
        pacerWake_.wait_until(lock, sound ? std::min(nextVideo, nextAudio) : nextVideo,
                              [this] { return pacerStopping_; });
    }
}

}  // namespace media
