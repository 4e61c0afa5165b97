#pragma once
// WebRTC entry points: whether WebRTC, and WebRTC video, can run in this process; the stack's audio
// configuration for a call and the system audio session put back afterwards; the one way to make
// and start a QZRtcSession for each of the four uses (monitor push-to-talk WHIP, camera talk-back
// WHEP, camera picture WHIP, monitor picture WHEP); the video view for WHEP playback; and the local
// audio probe. Main thread only; every block runs on the main queue. Failures found before a
// session exists, or during the start call, run the fail block within the call and return null:
// callers must be ready for that before they hold the session.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/Geometry.h"

class QZRtcSession;

namespace media {
enum class AudioSessionCategory;
enum class AudioSessionMode;
}  // namespace media
namespace rtc {
class Stack;
}
namespace ui {
class VideoView;
class View;
}  // namespace ui

class QZRtc {
public:
    using Block = std::function<void()>;
    using FailBlock = std::function<void(const std::string& reason)>;
    using SizeBlock = std::function<void(ui::Size size)>;
    using ConfigureBlock = std::function<void(QZRtcSession& session)>;

    // Constant for the life of the process (unless a test installs another stack).
    static bool available();
    static bool videoAvailable();

    static void useAudioCategory(media::AudioSessionCategory category, media::AudioSessionMode mode, uint32_t options);
    static void restoreAudioToCategory(media::AudioSessionCategory category, media::AudioSessionMode mode,
                                       uint32_t options);

    static std::shared_ptr<QZRtcSession> startURL(const std::string& url, bool recvOnly, int64_t media, double deadline,
                                                  Block onReady, Block onAudio, FailBlock onFail,
                                                  ConfigureBlock configure);
    static std::shared_ptr<QZRtcSession> startURL(const std::string& url, bool recvOnly, double deadline, Block onReady,
                                                  Block onAudio, FailBlock onFail);

    // Monitor push-to-talk: microphone only.
    static std::shared_ptr<QZRtcSession> qzWhipPublishToURL(const std::string& url, double deadline, Block onReady,
                                                            FailBlock onFail);
    // Camera talk-back playback: audio only; onAudio when the first packets are counted.
    static std::shared_ptr<QZRtcSession> qzWhepPlayFromURL(const std::string& url, double deadline, Block onReady,
                                                           Block onAudio, FailBlock onFail);
    // Camera picture: video pushed with QZRtcSession::pushPixelBuffer, and the microphone.
    static std::shared_ptr<QZRtcSession> qzWhipPublishVideoToURL(const std::string& url, double deadline,
                                                                 Block onReady, FailBlock onFail);
    // Monitor picture: video and audio; the view (optional) must be a renderer (makeVideoView()).
    static std::shared_ptr<QZRtcSession> qzWhepPlayVideoFromURL(const std::string& url, double deadline,
                                                                const std::shared_ptr<ui::View>& videoView,
                                                                Block onReady, Block onFirstFrame, SizeBlock onSize,
                                                                FailBlock onFail);

    // A video view of the stack (aspect-fit, black, no interaction), or null without video.
    static std::shared_ptr<ui::VideoView> makeVideoView();

    static std::shared_ptr<QZRtcSession> startAudioProbe();
    // Stops the probe; null does nothing.
    static void stopAudioProbe(const std::shared_ptr<QZRtcSession>& probe);

    // Replaces the process's stack (tests: rtc::FakeStack; null: back to the default) and forgets
    // the process-wide session state that belonged to the old one.
    static void installStack(std::shared_ptr<rtc::Stack> stack);
};
