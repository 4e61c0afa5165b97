#pragma once
// The detection recording: when motion or sound asks for it, a local MP4 clip of the camera's
// pictures and its capture session's sound for "recordTimeSetting" seconds (at least one), then
// the clip's upload and the announcement of its end to the service.
//
// "alreadyVideoRecordStarted" is set by the trigger and cleared when the end announcement
// (send_recording.php?enabled=0) completes, successfully or not. Every recording that started
// ends the same way, whatever went wrong: the writer is finished, a clip is uploaded only when
// it was written and is not empty, the end is always announced, and a failure (no writer, no
// clip) goes to the diagnostics journal. Sound is recorded only while the stream is not muted.
// A clip whose upload fails stays in the folder; nothing retries it. What a writer that did
// not complete left behind is removed.
//
// Threads: triggers, the second timer, the stop and every request completion run on the main
// thread; frames and sound are appended on the capture queues under the recorder's lock; the
// writer finishes on its own thread, which also hands the clip to the upload.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/base/WeakCalls.h"
#include "platform/media/MediaTime.h"
#include "platform/media/MovieWriter.h"

namespace base {
class Timer;
}
namespace media {
class SampleBuffer;
}
namespace net {
class HttpClient;
}

// What a recording needs to know of the camera capture.
class DetectionRecordingSource {
public:
    virtual ~DetectionRecordingSource() = default;
    // Writer settings for the pictures the capture delivers now.
    virtual media::VideoOutputSettings recordingVideoSettings() = 0;
    // None when the capture has no microphone output.
    virtual std::optional<media::AudioOutputSettings> recordingAudioSettings() = 0;
    // The orientation the picture connection had before its last set-up, and whether the camera
    // in use faces front: together they give the clip's rotation.
    virtual int64_t recordingVideoOrientation() = 0;
    virtual bool recordingFromFrontCamera() = 0;
    // A recording opened or closed (main thread): the capture's sound is needed while one is open.
    virtual void recordingStateChanged() {}
};

class DetectionRecorder : public std::enable_shared_from_this<DetectionRecorder>, public base::WeakCalls<DetectionRecorder> {
public:
    // Clips go to `folder` (the private temporary folder by default). Observes "StartAutoRecording"
    // and "stopFromPush".
    static std::shared_ptr<DetectionRecorder> create(std::weak_ptr<DetectionRecordingSource> source,
                                                     std::string folder = "");
    ~DetectionRecorder();
    DetectionRecorder(const DetectionRecorder&) = delete;
    DetectionRecorder& operator=(const DetectionRecorder&) = delete;

    // Triggers: each sets "alreadyVideoRecordStarted" and starts a recording when its setting
    // asks for one and no detection recording is under way. Motion follows
    // "autoVideoDetectorRecord"; "StartAutoRecording" follows either auto setting.
    void startVideoDetectorRecord();
    void startAudioDetectorRecord();

    // Does nothing while a recording is open.
    void startRecording();
    void stopVideoRecorder();
    void stopFromPush();
    void timerRecord();
    void timerStop();
    // The capture goes away: a recording under way ends as any other, and no new one starts.
    void invalidate();

    // Capture queues.
    void appendVideo(const std::shared_ptr<media::SampleBuffer>& sample);
    void appendAudio(const std::shared_ptr<media::SampleBuffer>& sample);

    bool isRecording() const;
    // Seconds counted by the second timer (main thread).
    double timeLength() const { return timeLength_; }

    // The rotation angle of an orientation value, in radians (1 portrait: π for the front camera,
    // 0 for the back; 2 π; 3 -π/2; 4 π/2; anything else 0).
    static double angleOffsetFromPortraitOrientationToOrientation(int64_t orientation, bool frontCamera);
    // Clockwise degrees (0-359) that turn a picture taken at `currentOrientation` to `orientation`.
    static int transformFromCurrentVideoOrientationToOrientation(int64_t currentOrientation, int64_t orientation,
                                                                 bool frontCamera);

    static constexpr double kTimerInterval = 1.0;
    // Journal events of a recording that produced no clip.
    static constexpr const char* kWriterFailedEvent = "cam_rec_writer_failed";
    static constexpr const char* kNoClipEvent = "cam_rec_no_clip";

    DetectionRecorder(std::weak_ptr<DetectionRecordingSource> source, std::string folder);

private:
    struct Clip {
        std::shared_ptr<media::MovieWriter> writer;
        std::shared_ptr<media::MovieWriterInput> videoInput;
        std::shared_ptr<media::MovieWriterInput> audioInput;
    };

    void observeNotifications();
    bool triggerAllowed(bool settingAsks) const;
    Clip setUpWriter();
    void sendStartRequest();
    void startTimer();
    void announceRecordingChange();
    bool canWriteLocked() const;
    void finishClip(Clip clip);
    void uploadRecordedVideoToServer(const std::shared_ptr<media::MovieWriter>& writer);
    void announceEnd();
    static void setPauseEnd();
    static std::string code();

    const std::weak_ptr<DetectionRecordingSource> source_;
    const std::string folder_;
    const std::shared_ptr<net::HttpClient> client_;

    mutable std::mutex mutex_;
    bool isRecording_ = false;
    bool invalidated_ = false;
    Clip clip_;
    std::optional<media::Time> sessionAtSourceTime_;

    // Main thread.
    double timeLength_ = 0;
    std::shared_ptr<base::Timer> timer_;
};
