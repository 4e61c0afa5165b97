/*
 * Builds the AppHooks that start-up uses: a reader that turns scanned text into a connect code,
 * and a deferred installer that gives the live link an output-volume source and a talk publisher.
 * The volume source reads the shared audio session and turns its volume-change notifications into
 * onChange calls. Those calls last as long as the token that observeOutputVolume returns.
 */
#include "app/ApplicationHooks.h"

#include "camera/publish/LiveTalkSession.h"
#include "core/AppHooks.h"
#include "core/link/LinkHooks.h"
#include "core/widgets/QZQRKit.h"
#include "platform/base/NotificationCenter.h"
#include "platform/media/AudioSession.h"

namespace {

// The audio session's volume and its change notices, for the camera's state reports.
class SessionOutputVolume : public OutputVolumeSource {
public:
    double outputVolume() const override { return media::AudioSession::shared().outputVolume(); }

    std::shared_ptr<void> observeOutputVolume(std::function<void()> onChange) override {
        // The Observation's address is the observer's identity; the returned pointer is its only
        // owner, and when the last copy goes the destructor removes the observer, so onChange is
        // no longer called.
        auto observation = std::make_shared<Observation>();
        base::NotificationCenter::defaultCenter().addObserver(
            observation.get(), media::AudioSession::kOutputVolumeDidChangeNotification, &media::AudioSession::shared(),
            nullptr, [onChange = std::move(onChange)](const base::Notification&) { onChange(); });
        return observation;
    }

private:
    struct Observation {
        ~Observation() { base::NotificationCenter::defaultCenter().removeObserver(this); }
    };
};

}  // namespace

AppHooks applicationHooks() {
    AppHooks hooks;
    hooks.connectCodeFromText = &QZQRKit::codeFromScannedString;
    // Installation is wrapped in a lambda, so the link hooks and their sources are made only when
    // start-up calls it, not when the hooks are built.
    hooks.installLinkHooks = [] {
        LinkHooks::install({.outputVolume = std::make_shared<SessionOutputVolume>(),
                            .talkPublisher = std::make_shared<LiveTalkPublisher>()});
    };
    return hooks;
}
