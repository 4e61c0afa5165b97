#pragma once
// The capture session: inputs (a camera, the microphone) feeding outputs (pictures, sound) and
// previews through connections, with a preset that sets the picture size. Changes may be grouped
// between beginConfiguration() and commitConfiguration(). While it runs, pictures come from the
// camera's video source at the camera's frame rate and sound from the microphone as a tone in
// blocks of 1024 samples (44.1 kHz, mono), each handed to its output's delegate on the output's
// queue, through enabled connections only. Pictures are in the layout the first picture output
// asks for (BGRA or NV12).
//
// Pacing: in real time a thread of the session takes pictures and sound when they are due (sound
// only while an enabled connection carries it: no block is made, and no wake-up spent, for sound
// nobody reads); in stepped pacing nothing happens by itself and a test takes each picture or block
// of sound (captureVideoFrame, captureAudioBuffer), which is held until deliverCaptured() hands
// what was taken to the delegates, in order, and waits for them. Holding lets a test exchange the
// camera between taking a picture and its delivery. Times are base::Clock's, so stepped pacing runs
// on the manual clock.
//
// Interruptions and runtime errors are posted on the default notification centre with the
// session as the object; a camera's device that fails raises the runtime error, and tests cause
// them with the simulate methods. A device camera gives a picture only when it has a new one,
// stamped with its own capture time.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/media/Geometry.h"

namespace media {

class CaptureConnection;
class CaptureDeviceInput;
class CaptureOutput;
class CaptureVideoPreview;
class PixelBufferPool;
class SampleBuffer;
enum class MediaType;

namespace CaptureSessionNotification {
inline constexpr const char* kWasInterrupted = "CaptureSessionWasInterruptedNotification";
inline constexpr const char* kInterruptionEnded = "CaptureSessionInterruptionEndedNotification";
inline constexpr const char* kRuntimeError = "CaptureSessionRuntimeErrorNotification";
// userInfo keys: the interruption's reason (integer); the error's code (integer) and description.
inline constexpr const char* kReason = "reason";
inline constexpr const char* kErrorCode = "code";
inline constexpr const char* kErrorDescription = "description";
}  // namespace CaptureSessionNotification

// The runtime error's code when the camera's device fails (unplugged, busy, gone quiet).
inline constexpr int64_t kDeviceFailedError = -11814;

enum class CapturePacing { realTime, stepped };

// The picture size of a preset in the sensor's landscape orientation; unknown presets give 640 x 480.
Size capturePresetSize(const std::string& preset);

class CaptureSession : public std::enable_shared_from_this<CaptureSession> {
public:
    static std::shared_ptr<CaptureSession> create();
    ~CaptureSession();
    CaptureSession(const CaptureSession&) = delete;
    CaptureSession& operator=(const CaptureSession&) = delete;

    void beginConfiguration();
    void commitConfiguration();

    // One camera and one microphone at a time; an input already in the session is refused.
    bool canAddInput(const std::shared_ptr<CaptureDeviceInput>& input) const;
    void addInput(const std::shared_ptr<CaptureDeviceInput>& input);
    void removeInput(const std::shared_ptr<CaptureDeviceInput>& input);
    std::vector<std::shared_ptr<CaptureDeviceInput>> inputs() const;

    bool canAddOutput(const std::shared_ptr<CaptureOutput>& output) const;
    void addOutput(const std::shared_ptr<CaptureOutput>& output);
    void removeOutput(const std::shared_ptr<CaptureOutput>& output);
    std::vector<std::shared_ptr<CaptureOutput>> outputs() const;

    // A preset every camera input supports.
    bool canSetSessionPreset(const std::string& preset) const;
    std::string sessionPreset() const;
    void setSessionPreset(const std::string& preset);

    void startRunning();
    void stopRunning();
    bool isRunning() const { return running_; }
    bool isInterrupted() const { return interrupted_; }

    // Set before startRunning(); real time by default.
    CapturePacing pacing() const;
    void setPacing(CapturePacing pacing);

    // Stepped pacing. Each take returns false when nothing could be taken (not running,
    // interrupted, no input or output of that kind).
    bool captureVideoFrame();
    bool captureAudioBuffer();
    void deliverCaptured();
    // Take one picture and deliver it.
    bool stepVideo();
    bool stepAudio();

    void simulateInterruption(int64_t reason);
    void simulateInterruptionEnded();
    // The session stops, then the error is posted.
    void simulateRuntimeError(int64_t code, const std::string& description);

    // The size of the pictures delivered through a connection: the preset's, turned upright for
    // portrait orientations.
    Size videoFrameSize(const std::shared_ptr<CaptureConnection>& connection) const;
    // Previews register themselves so that their connection follows the camera input.
    void attachPreview(const std::shared_ptr<CaptureVideoPreview>& preview);

    static constexpr int kAudioSampleRate = 44100;
    static constexpr int kAudioChannels = 1;
    static constexpr int kAudioSamplesPerBuffer = 1024;

    CaptureSession();

private:
    struct Taken;

    std::shared_ptr<CaptureDeviceInput> inputOfKindLocked(bool video) const;
    void rebuildConnectionsLocked();
    // The picture exposed at `captureTime` (media clock seconds).
    std::vector<Taken> takeVideoPicture(double captureTime);
    std::vector<Taken> takeAudioBuffer();
    // Outputs of a kind with an enabled connection, and the connection each takes its samples
    // through; none while not running or interrupted.
    std::vector<std::pair<std::shared_ptr<CaptureOutput>, std::shared_ptr<CaptureConnection>>> targetsLocked(
        MediaType type) const;
    bool soundIsCarried() const;
    static void deliver(const Taken& taken);
    // The session stops, then the error is posted.
    void reportRuntimeError(int64_t code, const std::string& description);
    void pauseCamera();
    void startPacerIfNeeded();
    void stopPacer();
    void pace();

    mutable std::mutex mutex_;
    int configurationDepth_ = 0;
    std::vector<std::shared_ptr<CaptureDeviceInput>> inputs_;
    std::vector<std::shared_ptr<CaptureOutput>> outputs_;
    std::vector<std::weak_ptr<CaptureVideoPreview>> previews_;
    std::string preset_;
    CapturePacing pacing_ = CapturePacing::realTime;
    std::shared_ptr<PixelBufferPool> pool_;
    std::vector<Taken> held_;
    int64_t audioSamplesTaken_ = 0;

    std::atomic<bool> running_{false};
    std::atomic<bool> interrupted_{false};
    std::atomic<uint64_t> videoFrames_{0};
    // The camera's device had no new picture at the last take.
    std::atomic<bool> waitingForDevice_{false};
    // The capture time the device stamped on the last picture taken; 0 when it gave none.
    std::atomic<double> deviceCaptureTime_{0};

    std::mutex pacerMutex_;
    std::condition_variable pacerWake_;
    bool pacerStopping_ = false;
    std::thread pacer_;
};

}  // namespace media
