/*
 * Records a detection clip and uploads it. A trigger that is allowed opens a writer from the
 * source's settings, tells the service that recording began and starts a tick timer. Samples
 * arrive through appendVideo and appendAudio under mutex_, which guards the recording flag, the
 * open clip and the session start time. When the ticks reach the stored length, a push asks to
 * stop, or invalidate() runs, the clip is taken out under the lock and finished. It is then
 * checked and uploaded, and its end is announced.
 */
#include "camera/detect/DetectionRecorder.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>

#include "camera/detect/CaptureKeys.h"
#include "camera/detect/DetectionNotifications.h"
#include "camera/detect/RecordingUpload.h"
#include "camera/detect/TemporaryMovie.h"
#include "core/DefaultsKeys.h"
#include "core/QZDiagnostics.h"
#include "core/ServerManager.h"
#include "core/ServiceAddress.h"
#include "platform/base/Clock.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Paths.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/media/SampleBuffer.h"
#include "platform/net/HttpClient.h"
#include "platform/net/QueryBuilder.h"

namespace {

// enabled is 1 when a recording starts and 0 when its end is announced.
std::string sendRecordingAddress(const std::string& code, int enabled) {
    net::QueryBuilder query;
    query.add("code", code).add("enabled", enabled);
    return ServiceAddress::api("send_recording.php", query);
}

}  // namespace

std::shared_ptr<DetectionRecorder> DetectionRecorder::create(std::weak_ptr<DetectionRecordingSource> source,
                                                             std::string folder) {
    // An empty folder falls back to the temporary directory, so the writer is never given an empty
    // folder.
    auto recorder = std::make_shared<DetectionRecorder>(std::move(source),
                                                        folder.empty() ? base::Paths::temporary() : std::move(folder));
    // Observing starts only on the finished shared object. Recorders come from here because
    // finishClip relies on shared_from_this.
    recorder->observeNotifications();
    return recorder;
}

DetectionRecorder::DetectionRecorder(std::weak_ptr<DetectionRecordingSource> source, std::string folder)
    : source_(std::move(source)), folder_(std::move(folder)), client_(RecordingUpload::makeClient()) {}

// The second timer holds the recorder weakly and ends itself once the recorder is gone.
DetectionRecorder::~DetectionRecorder() { base::NotificationCenter::defaultCenter().removeObserver(this); }

// Both notices are posted on the main thread; their handling starts and stops timers there.
void DetectionRecorder::observeNotifications() {
    observe(DetectionNotification::kStartAutoRecording, nullptr, [](DetectionRecorder& self, const base::Notification&) {
        self.onMainThread(&DetectionRecorder::startAudioDetectorRecord);
    });
    observe(DetectionNotification::kStopFromPush, nullptr, [](DetectionRecorder& self, const base::Notification&) {
        self.onMainThread(&DetectionRecorder::stopFromPush);
    });
}

std::string DetectionRecorder::code() {
    return base::UserDefaults::standard().stringForKey(DefaultsKey::kOneCodePerDevice).value_or("");
}

bool DetectionRecorder::triggerAllowed(bool settingAsks) const {
    {
        // A recorder that was invalidated never starts again, whatever the settings say.
        std::lock_guard lock(mutex_);
        if (invalidated_) return false;
    }
    // A sound trigger ten seconds into a motion clip is refused here, because the flag set at the
    // motion trigger is cleared only by setPauseEnd.
    return settingAsks && !base::UserDefaults::standard().boolForKey(DefaultsKey::kAlreadyVideoRecordStarted);
}

void DetectionRecorder::startVideoDetectorRecord() {
    auto& defaults = base::UserDefaults::standard();
    if (!triggerAllowed(defaults.boolForKey(CaptureKey::kAutoVideoDetectorRecord))) return;
    defaults.setBool(true, DefaultsKey::kAlreadyVideoRecordStarted);
    startRecording();
}

void DetectionRecorder::startAudioDetectorRecord() {
    auto& defaults = base::UserDefaults::standard();
    // Sound records when either recording setting is on, while motion needs its own video setting.
    bool asks = defaults.boolForKey(CaptureKey::kAutoVideoDetectorRecord) ||
                defaults.boolForKey(CaptureKey::kAutoAudioDetectorRecord);
    if (!triggerAllowed(asks)) return;
    defaults.setBool(true, DefaultsKey::kAlreadyVideoRecordStarted);
    startRecording();
}

void DetectionRecorder::startRecording() {
    {
        std::lock_guard lock(mutex_);
        // Claiming isRecording_ under the lock lets only the first of two starts continue. The
        // session time is cleared so the new clip starts at its own first video sample.
        if (isRecording_ || invalidated_) return;
        isRecording_ = true;
        sessionAtSourceTime_.reset();
    }
    announceRecordingChange();
    // The writer is built outside the lock. Until clip_ is stored, appends find no writer and drop
    // their samples.
    Clip clip = setUpWriter();
    base::Log::log("videoWriter status " + std::to_string(clip.writer ? int(clip.writer->status()) : 0));
    {
        std::lock_guard lock(mutex_);
        // A failed setup stores an empty clip but keeps isRecording_ set. The timer still runs,
        // and at the stop finishClip finds no writer and announces the end at once.
        clip_ = std::move(clip);
    }
    sendStartRequest();
    startTimer();
}

DetectionRecorder::Clip DetectionRecorder::setUpWriter() {
    Clip clip;
    auto source = source_.lock();
    // A source that is gone gives no writer, the same as a failed creation.
    clip.writer = source ? TemporaryMovie::createWriter(folder_, RecordingUpload::timeText(base::Clock::wallTime()))
                         : nullptr;
    if (!clip.writer) {
        base::Log::log("Cannot create a writer in " + folder_);
        QZDiagnostics::journal(kWriterFailedEvent);
        return {};
    }
    clip.videoInput = clip.writer->addVideoInput(source->recordingVideoSettings());
    if (clip.videoInput) {
        clip.videoInput->setExpectsMediaDataInRealTime(true);
        // The rotation turns from the source's current orientation to orientation 1.
        clip.videoInput->setRotation(transformFromCurrentVideoOrientationToOrientation(
            source->recordingVideoOrientation(), 1, source->recordingFromFrontCamera()));
        base::Log::log("Video input added!");
    } else {
        base::Log::log("No video input added!");
    }
    // If the stream is muted at the start, the clip gets no audio track, even if the user unmutes
    // while it records.
    if (base::UserDefaults::standard().boolForKey(DefaultsKey::kIsStreamMuted)) {
        base::Log::log("Audio input skipped (mic muted)");
    } else if (auto settings = source->recordingAudioSettings();
               settings && (clip.audioInput = clip.writer->addAudioInput(*settings))) {
        clip.audioInput->setExpectsMediaDataInRealTime(true);
        base::Log::log("Audio input added!");
    } else {
        base::Log::log("No audio input added!");
    }
    // A writer that will not start is dropped together with its inputs, which leaves an empty
    // clip.
    if (!clip.writer->startWriting()) {
        base::Log::log(clip.writer->error());
        QZDiagnostics::journal(kWriterFailedEvent);
        return {};
    }
    return clip;
}

void DetectionRecorder::sendStartRequest() {
    auto current = code();
    // Only a successful start request is followed by the push info; a failure has no handler.
    client_->get(sendRecordingAddress(current, 1), nullptr,
                 [current](const net::HttpTask&, const net::Reply&) {
                     ServerManager::sharedManager().sendPushInfoToServerWithStreamCode(current);
                 },
                 nullptr);
}

void DetectionRecorder::startTimer() {
    // Any previous timer is invalidated first, so only one timer counts the clip.
    onMainThread([](DetectionRecorder& self) {
        self.timeLength_ = 0;
        if (self.timer_) self.timer_->invalidate();
        self.timer_ = self.scheduleTimer(kTimerInterval, true, &DetectionRecorder::timerRecord);
    });
}

void DetectionRecorder::timerRecord() {
    // Each tick adds one and is compared with the setting: with 30, the 30th tick stops; with 0 or
    // less, the first tick stops.
    timeLength_ += 1;
    int64_t recordTime = base::UserDefaults::standard().integerForKey(CaptureKey::kRecordTimeSetting);
    char line[96];
    std::snprintf(line, sizeof line, "timeLength = %f, recordTimeSetting = %lld", timeLength_, (long long)recordTime);
    base::Log::log(line);
    if (timeLength_ >= double(recordTime)) {
        stopVideoRecorder();
        timerStop();
    }
}

void DetectionRecorder::timerStop() {
    onMainThread([](DetectionRecorder& self) {
        // The isValid check makes repeated calls harmless.
        if (self.timer_ && self.timer_->isValid()) self.timer_->invalidate();
    });
}

void DetectionRecorder::stopVideoRecorder() {
    std::optional<Clip> closing;
    {
        // The clip is moved out and clip_ is reset under the lock, so only one stop finishes it.
        // Announcing and finishing run after the lock is released.
        std::lock_guard lock(mutex_);
        if (isRecording_) {
            isRecording_ = false;
            sessionAtSourceTime_.reset();
            closing = std::move(clip_);
            clip_ = {};
        }
    }
    if (closing) {
        announceRecordingChange();
        finishClip(std::move(*closing));
    }
    timerStop();
}

void DetectionRecorder::announceRecordingChange() {
    if (auto source = source_.lock()) source->recordingStateChanged();
}

void DetectionRecorder::stopFromPush() {
    stopVideoRecorder();
    timerStop();
}

void DetectionRecorder::invalidate() {
    {
        std::lock_guard lock(mutex_);
        invalidated_ = true;
    }
    // Removing the observer keeps push notices from reaching the recorder. The open clip is still
    // finished and uploaded below.
    base::NotificationCenter::defaultCenter().removeObserver(this);
    stopVideoRecorder();
}

bool DetectionRecorder::isRecording() const {
    std::lock_guard lock(mutex_);
    return isRecording_;
}

bool DetectionRecorder::canWriteLocked() const {
    // The caller must hold mutex_. A writer that is not writing drops every sample.
    return isRecording_ && clip_.writer && clip_.writer->status() == media::WriterStatus::writing;
}

void DetectionRecorder::appendVideo(const std::shared_ptr<media::SampleBuffer>& sample) {
    std::lock_guard lock(mutex_);
    if (!canWriteLocked()) return;
    // The first video sample opens the writer session at its own timestamp. Audio waits for that,
    // so sound before the first picture is dropped.
    if (!sessionAtSourceTime_) {
        sessionAtSourceTime_ = sample->presentationTime();
        clip_.writer->startSessionAtSourceTime(*sessionAtSourceTime_);
    }
    // A sample that arrives while the input is not ready is dropped, not queued.
    if (clip_.videoInput && clip_.videoInput->isReadyForMoreMediaData()) clip_.videoInput->appendSampleBuffer(sample);
}

// The mute is read for every buffer: sound after the user muted the stream is not recorded.
void DetectionRecorder::appendAudio(const std::shared_ptr<media::SampleBuffer>& sample) {
    if (base::UserDefaults::standard().boolForKey(DefaultsKey::kIsStreamMuted)) return;
    std::lock_guard lock(mutex_);
    if (!canWriteLocked() || !sessionAtSourceTime_ || !clip_.audioInput) return;
    if (clip_.audioInput->isReadyForMoreMediaData()) clip_.audioInput->appendSampleBuffer(sample);
}

void DetectionRecorder::finishClip(Clip clip) {
    // A clip whose writer never started still ends the recording on the service.
    if (!clip.writer) {
        announceEnd();
        return;
    }
    if (clip.videoInput) clip.videoInput->markAsFinished();
    if (clip.audioInput) clip.audioInput->markAsFinished();
    // The completion holds a strong reference, which keeps the recorder alive until the completion
    // runs.
    auto self = shared_from_this();
    auto writer = clip.writer;
    writer->finishWriting([self, writer] { self->uploadRecordedVideoToServer(writer); });
}

// On the writer's thread.
void DetectionRecorder::uploadRecordedVideoToServer(const std::shared_ptr<media::MovieWriter>& writer) {
    const std::string& path = writer->outputPath();
    std::error_code error;
    bool exists = std::filesystem::exists(path, error);
    // Any filesystem error leaves size at 0, which sends the clip down the abort path.
    auto size = exists ? std::filesystem::file_size(path, error) : 0;
    if (error) size = 0;
    auto current = code();
    char line[64];
    std::snprintf(line, sizeof line, " exists=%d size=%lld code=", exists ? 1 : 0, (long long)size);
    base::Log::log("[upload] outputURL=" + path + line + current);
    // A completed writer with a 0-byte file is still aborted; only a completed, non-empty file is
    // uploaded.
    if (writer->status() != media::WriterStatus::completed || size == 0) {
        base::Log::log("[upload] ABORT: file missing or empty");
        QZDiagnostics::journal(kNoClipEvent);
        // What an unfinished writer left is no playable clip.
        if (exists) std::filesystem::remove(path, error);
    } else {
        RecordingUpload::send(client_, path, current);
    }
    announceEnd();
}

// The end announcement goes out whatever became of the clip, and only its completion lets the
// next detection alert and record again.
void DetectionRecorder::announceEnd() {
    auto current = code();
    auto completed = [current] {
        setPauseEnd();
        ServerManager::sharedManager().sendPushInfoToServerWithStreamCode(current);
    };
    // Success and failure run the same completion, so even a failed request clears the flag.
    client_->get(sendRecordingAddress(current, 0), nullptr,
                 [completed](const net::HttpTask&, const net::Reply&) { completed(); },
                 [completed](const net::HttpTask&, const net::HttpError&) { completed(); });
}

void DetectionRecorder::setPauseEnd() {
    base::UserDefaults::standard().setBool(false, DefaultsKey::kAlreadyVideoRecordStarted);
}

double DetectionRecorder::angleOffsetFromPortraitOrientationToOrientation(int64_t orientation, bool frontCamera) {
    // For code 1 the result is 0 with the back camera and pi with the front camera; any other
    // value gives 0.
    switch (orientation) {
        case 1:
            return frontCamera ? std::numbers::pi : 0.0;
        case 2:
            return std::numbers::pi;
        case 3:
            return -std::numbers::pi / 2;
        case 4:
            return std::numbers::pi / 2;
        default:
            return 0.0;
    }
}

int DetectionRecorder::transformFromCurrentVideoOrientationToOrientation(int64_t currentOrientation,
                                                                         int64_t orientation, bool frontCamera) {
    double radians = angleOffsetFromPortraitOrientationToOrientation(orientation, frontCamera) -
                     angleOffsetFromPortraitOrientationToOrientation(currentOrientation, frontCamera);
    // The rounded degrees are taken mod 360 and negatives shifted up. From 3 to 1 gives 0 -
    // (-pi/2), which is 90; from 4 to 1 gives -90, which becomes 270.
    int degrees = static_cast<int>(std::lround(radians * 180 / std::numbers::pi)) % 360;
    return degrees < 0 ? degrees + 360 : degrees;
}
