/*
 * Drives the camera screen: builds its layout in code, then on load wires MQTT, timers,
 * reachability, thermal and app-state notices and starts RTMP publishing under the stored connect
 * code. Every start or restart (manual, hourly, network change, HD) stops the running session and
 * calls startLiveButtonAction, which schedules startPublishing after kStartDelay. The live session
 * is built lazily by session(), and its delegate callbacks drive the state label. Delayed steps go
 * through afterDelayThisVisit, which drops them once backButtonPressed bumps generation_ and sets
 * left_; that teardown cancels timers, observers, MQTT and the session.
 */
#include "camera/StreamVC.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <sstream>
#include <vector>

#include <nlohmann/json.hpp>

#include "camera/CameraKeys.h"
#include "core/link/StreamPathScheme.h"
#include "camera/publish/CameraSwitch.h"
#include "camera/publish/YMLiveAudioConfiguration.h"
#include "camera/publish/YMLiveStreamInfo.h"
#include "camera/publish/YMLiveVideoConfiguration.h"
#include "core/ConnectCode.h"
#include "core/DefaultsKeys.h"
#include "core/QZDiagnostics.h"
#include "core/QZLocalizationSystem.h"
#include "core/QZUserSettingsManager.h"
#include "core/ServerManager.h"
#include "core/ServiceAddress.h"
#include "core/link/LinkNotifications.h"
#include "core/link/QZMqttSync.h"
#include "core/link/StreamEndpoints.h"
#include "platform/base/Clock.h"
#include "platform/base/DebugLog.h"
#include "platform/base/FreedMemory.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Queue.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/base/Values.h"
#include "platform/media/AudioSession.h"
#include "platform/net/HttpClient.h"
#include "platform/net/QueryBuilder.h"
#include "platform/net/Reachability.h"
#include "platform/system/Device.h"
#include "platform/system/PushService.h"
#include "platform/system/ThermalState.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/text/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"

// Ties kCallAudioOptions, written as a plain number in the header, to the three named options, so
// the build fails if the two ever differ.
static_assert(StreamVC::kCallAudioOptions == (media::AudioSessionOption::mixWithOthers |
                                              media::AudioSessionOption::interruptSpokenAudioAndMixWithOthers |
                                              media::AudioSessionOption::defaultToSpeaker));

namespace {

// Layout of the screen (points).
constexpr double kTopBarHeight = 130;
constexpr double kBottomBarHeight = 130;
// The layout's share icon: 48 points square at y 53, its left edge 62 points from the right end.
constexpr double kShareIconFromRight = 62;
constexpr double kShareIconY = 53;
constexpr double kShareIconSize = 48;

// The state label's colour while the session reports Connected; every other state shows white.
const ui::Color kConnectedColor = ui::Color::rgb255(102, 187, 106);

// The components of a dotted version, as numbers ("14.0.1" -> 14, 0, 1).
std::vector<long> versionComponents(const std::string& version) {
    // Each dot-separated part goes through strtol, so a non-numeric part counts as 0 and "14.0b"
    // gives 14, 0. An empty string gives no components.
    std::vector<long> components;
    std::stringstream stream(version);
    for (std::string part; std::getline(stream, part, '.');) components.push_back(std::strtol(part.c_str(), nullptr, 10));
    return components;
}

// The shorter list is padded with zeros, so "14" equals "14.0". Then the vectors compare element
// by element: "14.1" against "14.0.5" compares 14, 1, 0 with 14, 0, 5 and returns 1.
int compareVersions(const std::string& left, const std::string& right) {
    auto a = versionComponents(left);
    auto b = versionComponents(right);
    auto length = std::max(a.size(), b.size());
    a.resize(length, 0);
    b.resize(length, 0);
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Truncates to whole seconds and converts to the phone's local time zone; the hourly restart
// compares the result with kHourlyRestartMinute.
int localMinute(double wallTime) {
    auto seconds = static_cast<std::time_t>(wallTime);
    std::tm local{};
    localtime_r(&seconds, &local);
    return local.tm_min;
}

// A bandwidth (bytes) over an elapsed time (ms), as the statistics line says it.
std::string uploadSpeedText(double bandwidth, double elapsedMilli) {
    // A zero or negative time is checked before the division below.
    if (elapsedMilli <= 0) return "N/A";
    if (bandwidth <= 0) return "0 KB/s";
    // Bytes per second; for example, 250000 bytes over 2000 ms gives 125000, shown as "125.0
    // KB/s".
    double speed = bandwidth * 1000 / elapsedMilli;
    if (speed >= 1000000) return base::values::formatNumber(speed / 1000000, "%.2f") + " MB/s";
    if (speed >= 1000) return base::values::formatNumber(speed / 1000, "%.1f") + " KB/s";
    return std::to_string(static_cast<long>(speed)) + " B/s";
}

}  // namespace

// The base classes read `services` before its move into services_, because bases are built before
// members. mqtt_ reads services_ after the move, which works only because services_ is declared
// ahead of mqtt_. With no client handed in, the process's shared one is used.
StreamVC::StreamVC(StreamVCServices services)
    : StreamTalkPlayer(*this, services.talkPlayer, kCallAudioOptions),
      StreamWhipPublisher(*this, kCallAudioOptions),
      services_(std::move(services)),
      mqtt_(services_.mqtt ? services_.mqtt : QZMqttSync::shared()),
      httpClient_(net::HttpClient::create({.replyMode = net::ReplyMode::Raw})) {}

// Removes the push observer and all notification observations even when the back button never ran.
StreamVC::~StreamVC() {
    base::DebugLog::log("StreamVC deallocated");
    sys::PushService::shared().removeSubscriptionObserver(this);
    base::NotificationCenter::defaultCenter().removeObserver(this);
}

// A missing key and a stored value that does not normalize both end up as an empty string.
std::string StreamVC::storedCode() {
    // The code came from the service at launch: only a valid one goes into addresses and topics.
    auto stored = base::UserDefaults::standard().stringForKey(DefaultsKey::kOneCodePerDevice).value_or("");
    return ConnectCode::normalized(stored).value_or("");
}

// Equal versions count as reached: on "14.2", asking for "14.2" compares to 0 and returns true.
bool StreamVC::systemVersionAtLeast(const std::string& version) {
    return compareVersions(sys::Device::current().systemVersion(), version) >= 0;
}

void StreamVC::afterDelayThisVisit(double delay, std::function<void(StreamVC&)> step, bool holdWeakly) {
    // The visit is captured when the step is scheduled. If the back button has since bumped
    // generation_ or set left_, the step is dropped.
    auto runIfStillShown = [visit = generation_, step = std::move(step)](StreamVC& self) {
        if (self.generation_ == visit && !self.left_) step(self);
    };
    if (holdWeakly) {
        afterDelay(delay, runIfStillShown);
    } else {
        // Holding strongSelf keeps the screen alive until the step has run or been dropped.
        base::RunLoop::main().postAfter(delay, [self = strongSelf(this), runIfStillShown] { runIfStillShown(*self); });
    }
}

// Waits kFreedMemorySettleDelay, so that memory freed on other threads is already released before
// it goes back to the system.
void StreamVC::releaseFreedMemorySoon() { base::RunLoop::main().postAfter(kFreedMemorySettleDelay, base::releaseFreedMemory); }

// ---- Layout ----

void StreamVC::loadView() {
    // Frames come from the screen bounds at load time; the autoresizing masks keep the bars at the
    // top and bottom and full width after rotation.
    auto bounds = ui::Screen::main().bounds();
    auto root = std::make_shared<ui::View>(bounds);
    root->setBackgroundColor(ui::Color::black());

    topView_ = std::make_shared<ui::View>(ui::Rect{0, 0, bounds.size.width, kTopBarHeight});
    topView_->setBackgroundColor(ui::Color::black(0.35));
    topView_->setAutoresizingMask(ui::Autoresizing::flexibleWidth | ui::Autoresizing::flexibleBottomMargin);
    root->addSubview(topView_);

    backButton_ = std::make_shared<ui::Button>(ui::Rect{8, 60, 44, 34});
    backButton_->setTitle("<");
    backButton_->setTitleColor(ui::Color::white());
    onAction(*backButton_, ui::ControlEvent::touchUpInside, &StreamVC::backButtonPressed);
    topView_->addSubview(backButton_);

    shareCodeButton_ = std::make_shared<ui::Button>(ui::Rect{56, 60, 120, 34});
    shareCodeButton_->setTitleColor(ui::Color::white());
    shareCodeButton_->titleLabel()->setFont(ui::Font::boldSystem(18));
    // A person taps the code to pass it on: the same QR card as the share icon.
    onAction(*shareCodeButton_, ui::ControlEvent::touchUpInside, &StreamVC::shareCode);
    topView_->addSubview(shareCodeButton_);

    timerLabel_ = std::make_shared<ui::Label>(ui::Rect{56, 96, 120, 20});
    timerLabel_->setTextColor(ui::Color::white());
    timerLabel_->setFont(ui::Font::system(13));
    timerLabel_->setText("00:00:00");
    topView_->addSubview(timerLabel_);

    // Placed from the right edge: on a 390-point-wide screen, x is 328 and the icon ends at 376.
    // The flexible left margin keeps it there when the width changes.
    auto shareIcon = std::make_shared<ui::Button>(
        ui::Rect{bounds.size.width - kShareIconFromRight, kShareIconY, kShareIconSize, kShareIconSize});
    // An icon: no word of any language fits the 48-point square.
    shareIcon->setImage(ui::Image::named("share_icon"));
    shareIcon->setAutoresizingMask(ui::Autoresizing::flexibleLeftMargin);
    // Registered under kShareCodeAction, so the QR header can find this button by its action.
    shareIcon->addAction(ui::ControlEvent::touchUpInside, kShareCodeAction, weakly(&StreamVC::shareCode));
    topView_->addSubview(shareIcon);

    bottomView_ = std::make_shared<ui::View>(
        ui::Rect{0, bounds.size.height - kBottomBarHeight, bounds.size.width, kBottomBarHeight});
    bottomView_->setBackgroundColor(ui::Color::black(0.35));
    bottomView_->setAutoresizingMask(ui::Autoresizing::flexibleWidth | ui::Autoresizing::flexibleTopMargin);
    root->addSubview(bottomView_);

    // The lock overlay covers the whole screen and starts hidden in viewDidLoad. Its 80 by 320
    // slide track is centred on the screen.
    lockView_ = std::make_shared<ui::View>(bounds);
    lockView_->setBackgroundColor(ui::Color::black(0.85));
    lockView_->setAutoresizingMask(ui::Autoresizing::flexibleWidth | ui::Autoresizing::flexibleHeight);
    dragContainerView_ = std::make_shared<ZTSlideContainerView>(
        ui::Rect{bounds.size.width / 2 - 40, bounds.size.height / 2 - 160, 80, 320});
    // The track shows faintly on the dark overlay, so the way the knob goes is seen.
    dragContainerView_->setBackgroundColor(ui::Color::white(1, 0.2));
    lockView_->addSubview(dragContainerView_);
    root->addSubview(lockView_);

    setView(root);
}

// ---- Screen build ----

void StreamVC::viewDidLoad() {
    // Order matters in this build. The code is read before MQTT, the share title and publishing
    // use it. The state label exists before any state change can reach showState. The session is
    // built at the camera-position step before publishing starts. The thermal and quality values
    // are read before tellWhipSettings sends them.
    pinTopBar();
    qzInstallQRWatermark();
    ui::Application::shared().setIdleTimerDisabled(true);
    codeString_ = storedCode();
    lockView_->setHidden(true);
    ui::Device::current().beginGeneratingDeviceOrientationNotifications();
    // Orientation notices begin here and are ended in backButtonPressed.
    observe(ui::Device::kOrientationDidChange, &ui::Device::current(), &StreamVC::orientationChanged);
    recordingStartDate_ = base::Clock::wallTime();
    buildStateViews();
    // The clock timer ticks every kClockInterval (0.1 s) and is cancelled only on leaving.
    recordingTimer_ = scheduleTimer(kClockInterval, true, [](StreamVC& self) { self.recordingTimerTick(); });
    buildRoundButtons();
    startInfoPollIfWanted();
    observe(LinkNotification::kMqttInfo, nullptr, &StreamVC::onMqttInfo);
    // Two handlers share the talk notice, one for playback and one for WHIP muting; leaving
    // removes both with a single removeObserver for the name.
    observe(LinkNotification::kMqttTalk, nullptr, &StreamVC::qzOnMqttTalk);
    observe(LinkNotification::kMqttTalk, nullptr, &StreamVC::qzOnMqttTalkWhipMute);
    observe(CameraSwitch::kSettledNotification, nullptr, &StreamVC::qzOnCaptureSwitchSettled);
    mqtt_->startCameraWithCode(codeString_);
    startScreenTimers();
    observeBatteryAndNetworkReports();
    shareCodeButton_->setTitle(codeString_);
    view()->bringSubviewToFront(topView_);
    view()->bringSubviewToFront(bottomView_);
    // This is the first call to session(), so the live session is built here.
    if (auto live = session()) live->setCaptureDevicePosition(media::CaptureDevicePosition::back);
    startReachability();
    observe(LiveSessionNotification::kFirstVideoFrame, nullptr, &StreamVC::previewFirstFrameArrived);
    showPreviewSpinner();
    startLiveButtonAction();
    lockView_->bringSubviewToFront(dragContainerView_);
    showWelcomeHintBelowTopBar();
    sendBatLevel();
    setPushTranslation();
    qzSendBrightBaselineWithAttempt(0);
    // The background handler learns whether publishing was running at the moment the app left the
    // foreground.
    observe(ui::ApplicationNotification::kDidEnterBackground, nullptr, [](StreamVC& self, const base::Notification&) {
        self.qzOnAppDidEnterBackground(self.session_ && self.session_->running());
    });
    observe(ui::ApplicationNotification::kWillEnterForeground, nullptr,
            [](StreamVC& self, const base::Notification&) { self.qzOnAppWillEnterForeground(); });
    observe(sys::ThermalState::kDidChangeNotification, nullptr, &StreamVC::qzOnThermalChange, base::Queue::main());
    // Seeds the thermal flag, because qzOnThermalChange acts only when the level crosses serious
    // relative to this value.
    qzThermalHot_ = sys::ThermalState::current() >= sys::ThermalLevel::serious;
    readWhipQualityLevel();
    tellWhipSettings();
    afterDelayThisVisit(kQRIntroDelay, [](StreamVC& self) { self.qzPresentQRIntro(); });
}

void StreamVC::pinTopBar() {
    auto frame = topView_->frame();
    // Only the vertical position is reset; the width and height keep the loaded frame.
    frame.origin.y = 0;
    topView_->setFrame(frame);
}

void StreamVC::buildStateViews() {
    auto bounds = view()->bounds();
    containerView_ = std::make_shared<ui::View>(bounds);
    containerView_->setBackgroundColor(ui::Color::clear());
    view()->addSubview(containerView_);
    stateLabel_ = std::make_shared<ui::Label>(ui::Rect{0, 22, bounds.size.width, 20});
    stateLabel_->setText(localized("Not connected"));
    stateLabel_->setTextColor(ui::Color::white());
    stateLabel_->setTextAlignment(ui::TextAlignment::center);
    stateLabel_->setFont(ui::Font::boldSystem(14));
    bottomView_->addSubview(stateLabel_);
}

bool StreamVC::infoPollWanted() const {
    auto version = sys::Device::current().systemVersion();
    // True for 14.0 up to, but not including, 14.2: "14.1.2" pads to 14, 1, 2, which is at least
    // 14, 0, 0 and below 14, 2, 0.
    bool earlyFourteen = compareVersions(version, "14.0") >= 0 && compareVersions(version, "14.2") < 0;
    return earlyFourteen || userSettings().useUpdateInfoTimer();
}

void StreamVC::startInfoPollIfWanted() {
    // The poll interval is the user setting's seconds, read once when the screen loads.
    if (!infoPollWanted()) return;
    updateInfoTimer_ = scheduleTimer(static_cast<double>(userSettings().updateInfoTimerSec()), true,
                                     [](StreamVC& self) { self.updateInfo(); });
}

void StreamVC::startScreenTimers() {
    // Dimming is a single shot after kDimDelay (600 s). The reconnect check repeats every
    // kReconnectCheckInterval (20 s).
    zeroBright_ = scheduleTimer(kDimDelay, false, [](StreamVC& self) { self.zeroBrightness(); });
    reconnectTimer_ = scheduleTimer(kReconnectCheckInterval, true, [](StreamVC& self) { self.reconnectMethod(); });
}

void StreamVC::startReachability() {
    observe(net::Reachability::kChangedNotification, nullptr, &StreamVC::handleNetworkChange);
    // The observer is registered before the notifier starts, and handleNetworkChange copes with a
    // null reachability_.
    reachability_ = net::Reachability::reachabilityForInternetConnection();
    reachability_->startNotifier();
}

int32_t StreamVC::storedWhipQualityLevel() {
    auto stored = base::UserDefaults::standard().objectForKey(CameraKey::kWhipQualityLevel);
    // Without a stored value the level is 2. Stored values are clamped to 0–2, so 5 reads as 2 and
    // -1 as 0.
    if (stored.is_null()) return 2;
    return static_cast<int32_t>(std::clamp<int64_t>(base::values::integerValue(stored), 0, 2));
}

void StreamVC::readWhipQualityLevel() { qzWhipQualityLevel_ = storedWhipQualityLevel(); }

void StreamVC::viewWillAppear(bool animated) { ui::Device::current().setOrientation(ui::DeviceOrientation::portrait); }

// Only the dim timer stops here; the other timers last until the back button.
void StreamVC::viewWillDisappear(bool animated) { base::Timer::cancel(zeroBright_); }

// ---- Session ----

std::shared_ptr<YMLiveSession> StreamVC::session() {
    // Returning null after leaving keeps late callers from building a new session after teardown
    // reset session_.
    if (left_) return nullptr;
    if (!session_) session_ = buildSession();
    return session_;
}

std::shared_ptr<YMLiveSession> StreamVC::buildSession() {
    // The base profile is 960 by 540 at 500–600 kbit/s and 15–24 fps, with a keyframe at least
    // every 24 frames.
    auto video = std::make_shared<YMLiveVideoConfiguration>();
    video->setVideoSize({960, 540});
    video->setVideoBitRate(600000);
    video->setVideoMaxBitRate(600000);
    video->setVideoMinBitRate(500000);
    video->setVideoFrameRate(24);
    video->setVideoMaxFrameRate(24);
    video->setVideoMinFrameRate(15);
    video->setVideoMaxKeyframeInterval(24);
    video->setOutputImageOrientation(1);
    video->setAutorotate(true);
    video->setSessionPreset(1);

    bool webrtc = qz_video_transport_is_webrtc();
    qzSessionBuiltHd_ = hdEnabled_ || webrtc;
    // HD or a WebRTC transport replaces the whole base configuration. The keyframe interval then
    // equals the frame rate, one keyframe per second of frames. qzSessionBuiltHd_ remembers which
    // profile this session was built with.
    if (qzSessionBuiltHd_) {
        video = YMLiveVideoConfiguration::defaultConfigurationForQuality(9, 4);
        video->setVideoMaxKeyframeInterval(video->videoFrameRate());
        if (webrtc) video->setSessionPreset(3);
    }

    auto live = YMLiveSession::create(YMLiveAudioConfiguration::defaultConfiguration(), video, YMLiveCaptureDefault,
                                      services_.sessionFactories);
    live->setReconnectInterval(kReconnectInterval);
    live->setReconnectCount(kReconnectCount);
    // The session holds its delegate weakly, so it does not keep the screen alive.
    live->setDelegate(weakSelf(this));
    // Adaptive bitrate stays on only for the base profile.
    live->setAdaptiveBitrate(!qzSessionBuiltHd_);
    live->setShowDebugInfo(true);
    installPreviewLayer(live);
    return live;
}

void StreamVC::installPreviewLayer(const std::shared_ptr<YMLiveSession>& live) {
    auto preview = live->previewLayer();
    if (!preview) return;
    preview->setFrame(view()->bounds());
    // Index 0 puts the camera picture beneath every other layer of the root view; the weak
    // reference lets restartForHD remove it without owning it.
    view()->layer().insertSublayer(preview, 0);
    previewLayer_ = preview;
}

QZUserSettingsManager& StreamVC::userSettings() const { return QZUserSettingsManager::sharedInstance(); }

// ---- Publishing ----

void StreamVC::startLiveButtonAction() {
    onRtmpStarting();
    // The reply is ignored; the request goes out before the session check, so it is sent even when
    // no session can be had.
    sendServiceRequest("send_recording.php", net::QueryBuilder().add("code", codeString_).add("enabled", 0));
    auto streamInfo = std::make_shared<YMLiveStreamInfo>();
    streamInfo->port = kRtmpPort;
    streamInfo->streamId = codeString_;
    auto live = session();
    if (!live) return;
    // A running session is stopped first; publishing resumes only in the delayed startPublishing,
    // after kStartDelay.
    if (live->running()) live->stopLive();
    afterDelayThisVisit(kStartDelay, [streamInfo](StreamVC& self) { self.startPublishing(streamInfo); });
}

void StreamVC::startPublishing(const std::shared_ptr<YMLiveStreamInfo>& streamInfo) {
    // WHIP took over while this start waited: RTMP stays stopped until WHIP ends (the start it then
    // schedules publishes).
    if (qzWhipRtmpStopped()) return;
    auto live = session();
    // An address is derived from the code; with no address, nothing is published.
    auto address = StreamPathScheme::rtmpURL(codeString_);
    if (!live || !address) return;
    streamInfo->url = *address;
    QZDiagnostics::report("cam_home", nlohmann::json{{"base", qz_rtmp_base()}}.dump());
    live->startLive(streamInfo);
    // Running is set after startLive; stopSession undoes both in the reverse order.
    live->setRunning(true);
    // The torch is applied again after kTorchReapplyDelay, once the restarted capture has had time
    // to come up.
    afterDelayThisVisit(kTorchReapplyDelay, [](StreamVC& self) { self.qzApplyTorchNow(); });
}

void StreamVC::stopSession() {
    // Stopping keeps the session object; only restartForHD and the back button drop it.
    if (!session_) return;
    session_->stopLive();
    session_->setRunning(false);
}

void StreamVC::sendServiceRequest(const std::string& endpoint, const net::QueryBuilder& query,
                                  std::function<void(const std::string& reply)> success,
                                  std::function<void()> failure) {
    // Absent callbacks leave the reply or the error unused; the present ones are moved into the
    // client's handlers.
    httpClient_->get(
        ServiceAddress::api(endpoint, query), nullptr,
        [success = std::move(success)](const net::HttpTask&, const net::Reply& reply) {
            if (success) success(reply.data);
        },
        [failure = std::move(failure)](const net::HttpTask&, const net::HttpError&) {
            if (failure) failure();
        });
}

void StreamVC::sendPushInfoToServer() { ServerManager::sharedManager().sendPushInfoToServerWithStreamCode(codeString_); }

// ---- Restarts ----

void StreamVC::restartBtn() {
    sendServiceRequest("send_restartBtn.php", net::QueryBuilder().add("code", codeString_).add("enabled", 0),
                       [self = strongSelf(this)](const std::string&) { self->sendPushInfoToServer(); });
    stopSession();
    startLiveButtonAction();
}

void StreamVC::restartForHD() {
    QZDiagnostics::journal("cam_restart_hd");
    stopSession();
    // Dropping the session makes the next session() call rebuild it with the current hdEnabled_
    // value.
    session_.reset();
    // The old session's picture goes with it.
    if (auto preview = previewLayer_.lock()) preview->removeFromSuperlayer();
    showPreviewSpinner();
    startLiveButtonAction();
    ui::Application::shared().setIdleTimerDisabled(true);
}

void StreamVC::reconnectMethod() {
    if (!userSettings().useReconnectStreamTimer()) return;
    // Every 20 s tick that falls inside minute 55 restarts, so that one minute can see up to three
    // restarts.
    if (localMinute(base::Clock::wallTime()) != kHourlyRestartMinute) return;
    stopSession();
    startLiveButtonAction();
}

void StreamVC::handleNetworkChange(const base::Notification&) {
    // Changes while not publishing are ignored; otherwise battery is reported, publishing stops
    // and restarts after kNetworkRestartDelay.
    if (!session_ || !session_->running()) return;
    sendBatLevel();
    stopSession();
    // With no reachability object, the status counts as not reachable.
    auto status = reachability_ ? reachability_->currentReachabilityStatus() : net::NetworkStatus::NotReachable;
    if (status == net::NetworkStatus::NotReachable) base::Log::log("no");
    afterDelayThisVisit(kNetworkRestartDelay, [](StreamVC& self) {
        self.startLiveButtonAction();
        self.sendRestartPulse();
    });
}

void StreamVC::sendRestartPulse() {
    // The query lambda captures `this` without ownership; it is only called from callbacks that
    // hold the screen through strongSelf or run as a step of this visit.
    auto query = [this](int restart) { return net::QueryBuilder().add("code", codeString_).add("restart", restart); };
    // Raises the restart flag. After a successful reply it sends push info, waits
    // kRestartPulseDelay and clears the flag with a second request that is followed by push info
    // again.
    sendServiceRequest("send_restart.php", query(1), [self = strongSelf(this), query](const std::string&) {
        self->sendPushInfoToServer();
        self->afterDelayThisVisit(kRestartPulseDelay, [query](StreamVC& later) {
            later.sendServiceRequest("send_restart.php", query(0), [self = later.strongSelf(&later)](const std::string&) {
                self->sendPushInfoToServer();
            });
        });
    });
}

// ---- Preview spinner ----

void StreamVC::showPreviewSpinner() {
    // Created once and reused on later restarts; each call brings it to the front and starts it
    // again.
    if (!previewSpinner_) {
        previewSpinner_ = std::make_shared<ui::ActivityIndicator>(ui::ActivityIndicatorStyle::large);
        previewSpinner_->setColor(ui::Color::white());
        auto bounds = view()->bounds();
        previewSpinner_->setCenter({bounds.size.width / 2, bounds.size.height / 2});
        view()->addSubview(previewSpinner_);
    }
    view()->bringSubviewToFront(previewSpinner_);
    previewSpinner_->startAnimating();
    // Held weakly; it stops after kPreviewSpinnerTimeout unless the first video frame stops it
    // sooner.
    afterDelayThisVisit(kPreviewSpinnerTimeout, [](StreamVC& self) { self.previewSpinner_->stopAnimating(); }, true);
}

void StreamVC::previewFirstFrameArrived(const base::Notification&) {
    if (previewSpinner_) previewSpinner_->stopAnimating();
}

// ---- Talk-back and WHIP: the screen's events ----

void StreamVC::qzOnMqttTalk(const base::Notification& notification) {
    const auto* talk = base::values::find(notification.userInfo, "talk");
    // A notice with no "talk" value counts as a stop.
    bool start = talk && base::values::boolValue(*talk);
    const auto* found = base::values::find(notification.userInfo, "proto");
    nlohmann::json proto = found ? *found : nlohmann::json();
    // The decision is made on the main queue, and a screen left in the meantime does nothing.
    base::RunLoop::main().post([self = strongSelf(this), start, proto] {
        if (self->left_) return;
        if (start) {
            self->qzTalkStartWithProto(proto);
        } else {
            self->qzTalkStop("signal");
        }
    });
}

void StreamVC::talkPlayingChanged(bool playing, const std::string& proto) {
    // The protocol goes out only while playing; a stop sends none.
    mqtt_->publishTalkPlaying(playing, playing ? std::optional(proto) : std::nullopt);
}

void StreamVC::qzOnMqttTalkWhipMute(const base::Notification& notification) {
    const auto* talk = base::values::find(notification.userInfo, "talk");
    bool talking = talk && base::values::boolValue(*talk);
    onNextTurn([talking](StreamVC& self) { self.qzWhipSetTalkMuted(talking); });
}

void StreamVC::qzOnThermalChange(const base::Notification&) {
    bool hot = sys::ThermalState::current() >= sys::ThermalLevel::serious;
    // Only a crossing of the serious level is journaled and passed on to WHIP.
    if (hot == qzThermalHot_) return;
    qzThermalHot_ = hot;
    QZDiagnostics::journal(hot ? "cam_whip_thermal_hot" : "cam_whip_thermal_ok");
    tellWhipSettings();
}

void StreamVC::tellWhipSettings() {
    onSettingsChanged({.qualityLevel = qzWhipQualityLevel_,
                       .thermalHot = qzThermalHot_,
                       .microphoneMuted = base::UserDefaults::standard().boolForKey(DefaultsKey::kIsStreamMuted)});
}

// ---- Live session delegate ----

void StreamVC::liveStateDidChange(YMLiveSession*, uint64_t state) {
    auto number = std::to_string(state);
    // Each state is journaled under its number, for example "cam_state_3".
    QZDiagnostics::journal("cam_state_" + number);
    base::Log::log("liveStateDidChange: " + number);
    switch (state) {
    case YMLiveStateReady:
        showState("Not connected", false);
        break;
    case YMLiveStateConnecting:
        showState("Connecting...", false);
        break;
    case YMLiveStateConnected:
        showState("Online", true);
        qzMaybeArmPushPrimer();
        onRtmpConnected();
        // A connect follows a (re)start: the session before it is gone by now.
        releaseFreedMemorySoon();
        break;
    case YMLiveStateStopped:
        // With WHIP in use, the RTMP stop and error states leave the label unchanged.
        if (!qzUseWhip()) showState("Not connected", false);
        break;
    case YMLiveStateError:
        if (!qzUseWhip()) showState("Connection error", false);
        break;
    default:
        break;
    }
}

void StreamVC::showState(const std::string& text, bool connected) {
    // Delegate calls can come before buildStateViews has made the label.
    if (!stateLabel_) return;
    stateLabel_->setText(localized(text));
    stateLabel_->setTextColor(connected ? kConnectedColor : ui::Color::white());
}

void StreamVC::debugInfo(YMLiveSession*, const std::shared_ptr<YMLiveDebug>& debugInfo) {
    if (!debugInfo) return;
    base::DebugLog::log("debugInfo uploadSpeed: " + uploadSpeedText(debugInfo->currentBandwidth, debugInfo->elapsedMilli));
}

void StreamVC::errorCode(YMLiveSession*, uint64_t errorCode) {
    QZDiagnostics::journal("cam_socket_err_" + std::to_string(errorCode));
}

// ---- Leaving ----

void StreamVC::backButtonPressed() {
    // The left_ guard makes a second tap do nothing. Bumping generation_ voids every pending
    // delayed step of this visit.
    if (left_) return;
    left_ = true;
    ++generation_;
    sys::PushService::shared().removeSubscriptionObserver(this);
    onScreenLeft();
    stopSession();
    // The session is dropped after stopping, and session() builds no new one because left_ is set.
    session_.reset();
    deleteTranslations();
    base::Timer::cancel(reconnectTimer_);
    base::Timer::cancel(updateInfoTimer_);
    qzTalkStop("screen_exit");
    qzBgDisarm();
    auto& center = base::NotificationCenter::defaultCenter();
    center.removeObserver(this, LinkNotification::kMqttInfo);
    center.removeObserver(this, LinkNotification::kMqttTalk);
    mqtt_->stop();
    base::Timer::cancel(recordingTimer_);
    base::Timer::cancel(hdTimer_);
    if (reachability_) reachability_->stopNotifier();
    ui::Device::current().endGeneratingDeviceOrientationNotifications();
    if (auto navigation = navigationController()) navigation->popViewController(true);
    // All remaining observations go last, after the pop, covering any notice this method did not
    // name.
    center.removeObserver(this);
}

