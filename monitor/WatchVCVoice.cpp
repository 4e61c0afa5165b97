// Voice messages from the monitor: the voice-message button opens the recorder (past the
// push-permission gate); the recording it hands back is uploaded to the service, which passes it
// on to the camera phone. Whatever the upload's outcome the recorder closes; a failed upload, or
// a recording that is missing or empty and so never sent, says so instead of showing the success
// text. The service's reply body is not read. The RTMP player restarts with a send only while it
// is what plays: a WebRTC picture is left alone.
#include <fstream>
#include <functional>
#include <sstream>

#include "core/AudioRecorderScreen.h"
#include "core/QZHUD.h"
#include "core/QZLocalizationSystem.h"
#include "core/ServerManager.h"
#include "core/ServiceAddress.h"
#include "core/Palette.h"
#include "monitor/VoiceMessageName.h"
#include "monitor/WatchVC.h"
#include "platform/base/Clock.h"
#include "platform/base/Log.h"
#include "platform/base/RunLoop.h"
#include "platform/media/AudioSession.h"
#include "platform/net/HttpClient.h"
#include "platform/net/MultipartBuilder.h"
#include "platform/ui/Storyboard.h"

namespace {

// The screen takes the recorder's result; it has no cancel handler, so a cancelled recorder
// closes itself.
class VoiceRecorderDelegate : public PXAudioRecorderViewControllerDelegate {
public:
    using Finished = std::function<void(const std::shared_ptr<ui::ViewController>&, const std::string&)>;
    explicit VoiceRecorderDelegate(Finished finished) : finished_(std::move(finished)) {}
    bool implementsDidFinish() const override { return true; }
    void didFinishWithAudioAtPath(ui::ViewController& recorder, const std::string& path) override {
        finished_(recorder.shared_from_this(), path);
    }

private:
    Finished finished_;
};

std::string wholeFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

}  // namespace

void WatchVC::showRecorder() {
    runPastPushGate([](WatchVC& self) {
        if (!self.qzVoiceDelegate_) {
            self.qzVoiceDelegate_ = std::make_shared<VoiceRecorderDelegate>(self.weakly(&WatchVC::audioRecorderControllerDidFinish));
        }
        auto recorder = std::dynamic_pointer_cast<AudioRecorderScreen>(
            ui::Storyboard::main()->instantiateViewController(AudioRecorderScreen::kStoryboardIdentifier));
        if (!recorder) return;
        recorder->configure(self.qzVoiceDelegate_, {.title = "Record",
                                                    .maximumRecordDuration = kVoiceMaximumDuration,
                                                    .allowCropping = false,
                                                    .normalTintColor = Palette::accentGreen(),
                                                    .highlightedTintColor = Palette::accentGreen(),
                                                    .barStyle = PXBarStyle::black});
        recorder->presentBlurredFrom(self);
    });
}

void WatchVC::audioRecorderControllerDidFinish(const std::shared_ptr<ui::ViewController>& recorder,
                                               const std::string& path) {
    if (np_ && !qzUseWebRtc_) {
        np_->stop();
        np_->start();
    }
    const std::string data = wholeFile(path);
    if (data.empty()) {
        base::Log::log("Voice message not sent: no recording at " + path);
        voiceUploadEnded(recorder, false);
        return;
    }
    QZHUD::showIn(view());
    const std::string fileName = VoiceMessageName::forWallTime(base::Clock::wallTime());
    auto client = net::HttpClient::create({.replyMode = net::ReplyMode::Raw});
    base::Log::log(path);
    auto self = strongSelf(this);
    client->postMultipart(
        ServiceAddress::api("upload_audio.php"), {{"codeValue", codeValue_}},
        [data, fileName](net::MultipartBuilder& body) {
            body.appendPart(data, "voice_record", fileName, "application/mpeg4-generic");
        },
        {},
        [self, recorder](const net::HttpTask&, const net::Reply& reply) {
            base::Log::log("Response: " + base::Log::outside(reply.data));
            self->voiceUploadEnded(recorder, true);
        },
        [self, recorder](const net::HttpTask&, const net::HttpError& error) {
            base::Log::log("Error: " + error.localizedDescription);
            self->voiceUploadEnded(recorder, false);
        });
}

void WatchVC::voiceUploadEnded(const std::shared_ptr<ui::ViewController>& recorder, bool uploaded) {
    QZHUD::hideIn(view());
    recorder->dismiss(true);
    auto& texts = QZLocalizationSystem::sharedInstance();
    showHUDWithText(uploaded ? texts.localizedStringForKey("monitoring.record_alert_success", "")
                             : texts.localizedStringForKey("monitoring.record_alert_failed", "Voice message not sent"));
    ServerManager::sharedManager().sendPushInfoToServerWithStreamCode(codeValue_);
    base::RunLoop::main().postAfter(kVoiceSessionDelay, [] {
        media::AudioSession::shared().setCategory(media::AudioSessionCategory::playAndRecord,
                                                  media::AudioSessionOption::defaultToSpeaker);
    });
}
