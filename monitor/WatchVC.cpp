/*
 * Builds and runs the monitor's watching screen. loadView lays out the bare scene, and viewDidLoad
 * checks the connect code before it builds the header, the control panel and the player view and
 * starts polling, MQTT and the video transport. The builders must run in the order viewDidLoad
 * gives, because several place their views from frames that earlier builders set. The appearance
 * hooks start playback and keep the device awake, and viewWillDisappear stops talking and the
 * video. qzTeardown runs its work only once, and it stops the shared MQTT client only while this
 * screen is the one recorded in mqttOwner.
 */
#include "monitor/WatchVC.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "core/ConnectCode.h"
#include "core/QZDiagnostics.h"
#include "core/Fonts.h"
#include "core/QZHUD.h"
#include "core/QZLocalizationSystem.h"
#include "core/QZUserSettingsManager.h"
#include "core/ServiceAddress.h"
#include "core/link/LinkNotifications.h"
#include "core/link/QZMqttSync.h"
#include "core/link/QZPip.h"
#include "monitor/MonitorKeys.h"
#include "monitor/RVScreenRecorder.h"
#include "platform/base/Clock.h"
#include "platform/base/Config.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/media/AudioSession.h"
#include "platform/net/HttpClient.h"
#include "platform/net/Reachability.h"
#include "platform/system/Ads.h"
#include "platform/system/Device.h"
#include "platform/media/PixelBuffer.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Device.h"
#include "platform/ui/DisplayRequest.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/StackView.h"
#include "platform/ui/VideoPicture.h"
#include "platform/ui/Window.h"

namespace {

// The header buttons are 48 points square, with their top edge 50 points down the header.
constexpr double kHeaderButtonSize = 48;
constexpr double kHeaderButtonTop = 50;
constexpr double kPanelButtonSize = 48;
constexpr double kPanelRowHeight = 50;
constexpr double kPanelRowInset = 20;
// The panel's reconnect pill is 44 points high and at least 140 wide; buildPanelRows derives its
// real width from its title.
constexpr double kReconnectPillHeight = 44;
constexpr double kReconnectPillMinWidth = 140;

// The screen whose start the shared MQTT client serves. A newer screen (reconnect, push, another
// code) takes it over, so an older screen that leaves later must not stop the client.
std::weak_ptr<WatchVC>& mqttOwner() {
    // A single function-local static, shared by every WatchVC. It is weak so it never keeps a
    // screen that has left alive.
    static std::weak_ptr<WatchVC> owner;
    return owner;
}

bool sameScreen(const std::weak_ptr<WatchVC>& a, const std::weak_ptr<WatchVC>& b) {
    // Two weak pointers share an owner only when neither orders before the other. The expired
    // check stops two empty or dead pointers from counting as the same screen, so a reset owner
    // matches no one.
    return !a.owner_before(b) && !b.owner_before(a) && !a.expired();
}

// "14.1" -> {14, 1}; missing parts are 0.
std::pair<int, int> majorMinor(const std::string& version) {
    int major = 0;
    int minor = 0;
    // The sscanf result is not checked, so any part it cannot read keeps its 0: "14" gives {14, 0}
    // and "abc" gives {0, 0}.
    std::sscanf(version.c_str(), "%d.%d", &major, &minor);
    return {major, minor};
}

// The systems whose info poll always runs: from 14.0 up to but not including 14.2.
bool infoPollForcedOn(const std::string& systemVersion) {
    const auto version = majorMinor(systemVersion);
    // The pairs compare lexicographically: "14.1" gives {14, 1} and is forced on, while "14.2" and
    // "13.7" are not.
    return version >= std::pair{14, 0} && version < std::pair{14, 2};
}

void makeRound(ui::View& view) {
    view.layer().setBorderWidth(1);
    view.layer().setBorderColor(ui::Color::white(1, 0.1));
    // The radius is half the width, which makes a square frame a circle, so the frame must be set
    // before this call; a 48-point button gets a radius of 24.
    view.layer().setCornerRadius(view.frame().size.width / 2);
}

// The view the camera's picture is drawn into: the player's last decoded frame, aspect fit, drawn
// again as each one comes.
class PlayerPictureView : public ui::View {
public:
    using ui::View::View;
    void setSurface(std::shared_ptr<media::VideoSurface> surface) {
        surface_ = std::move(surface);
        // The display request's requester becomes the surface's change observer, so each new frame
        // asks this view to redraw.
        if (surface_) surface_->setChangeObserver(display_.requester());
        // The view redraws at once, even when the surface is cleared to none.
        setNeedsDisplay();
    }

    void draw(ui::Canvas& canvas) const override {
        ui::View::draw(canvas);
        ui::drawVideoFrameAspectFit(canvas, bounds(), surface_ ? surface_->lastFrame().get() : nullptr);
    }

private:
    // A picture the shape of the one before repaints only its own rectangle (the bars and the
    // controls around it stay); one of another shape, or none, the whole view.
    ui::Rect changedPart() {
        const auto frame = surface_ ? surface_->lastFrame() : nullptr;
        // A 1280×720 frame in 320×640 bounds gives a 320×180 rectangle centred vertically.
        const ui::Rect shown = frame ? ui::aspectFitRect(bounds(), frame->width(), frame->height()) : ui::Rect{};
        const ui::Rect part = shown == lastShown_ ? shown : layer().coverage();
        lastShown_ = shown;
        return part;
    }

    std::shared_ptr<media::VideoSurface> surface_;
    ui::Rect lastShown_;
    // Declared last, so it is built after surface_ and lastShown_, which changedPart reads.
    ui::DisplayRequest display_{layer(), [this] { return changedPart(); }};
};

}  // namespace

// Each concern base gets the screen as its host. The cast picks WatchStatusPlates' Host interface,
// and the talk base takes the injected publisher maker. An empty injected player is replaced in
// configurePlayer.
WatchVC::WatchVC(WatchVCServices services)
    : WatchStallRecovery(*this, *this),
      WatchWhepPlayer(*this, *this),
      WatchHlsValve(*this, *this, *this),
      WatchStatusPlates(static_cast<WatchStatusPlates::Host&>(*this)),
      WatchTalk(*this, *this, std::move(services.talkSession)),
      np_(std::move(services.player)) {}

WatchVC::~WatchVC() {
    // The concerns are bases, destroyed after the screen's members: what they play into the
    // screen's views stops here. Their timers and callbacks hold the screen, so none runs now.
    qzWhepStop();
    qzHlsValveStop();
    // No notification may reach the screen once it is being destroyed.
    base::NotificationCenter::defaultCenter().removeObserver(this);
    if (reachability_) reachability_->stopNotifier();
}

QZUserSettingsManager& WatchVC::userSettings() const { return QZUserSettingsManager::sharedInstance(); }

// ---- the storyboard scene ----

void WatchVC::loadView() {
    // Every frame is laid out from the main screen's bounds. The builders and layout methods that
    // viewDidLoad calls then refine them.
    const auto bounds = ui::Screen::main().bounds();
    auto root = std::make_shared<ui::View>(bounds);
    root->setBackgroundColor(ui::Color::black());
    root->setAutoresizingMask(ui::Autoresizing::flexibleWidth | ui::Autoresizing::flexibleHeight);

    topView_ = std::make_shared<ui::View>(ui::Rect{0, 0, bounds.size.width, 90});
    topView_->setAutoresizingMask(ui::Autoresizing::flexibleWidth);
    root->addSubview(topView_);

    // The waiting text sits 50 points above the vertical centre, with the 36-point spinner centred
    // and the reconnect button 30 points below the centre.
    translationNotAvailable_ = std::make_shared<ui::Label>(ui::Rect{20, bounds.size.height / 2 - 50, bounds.size.width - 40, 24});
    translationNotAvailable_->setTextColor(ui::Color::white());
    translationNotAvailable_->setTextAlignment(ui::TextAlignment::center);
    root->addSubview(translationNotAvailable_);

    actIndicator_ = std::make_shared<ui::ActivityIndicator>(ui::ActivityIndicatorStyle::large);
    actIndicator_->setFrame({bounds.size.width / 2 - 18, bounds.size.height / 2 - 18, 36, 36});
    actIndicator_->setColor(ui::Color::white());
    root->addSubview(actIndicator_);

    reconnectBtn_ = std::make_shared<ui::Button>(ui::Rect{bounds.size.width / 2 - 70, bounds.size.height / 2 + 30, 140, 44});
    reconnectBtn_->setTitleColor(ui::Color::white());
    reconnectBtn_->layer().setBorderWidth(1);
    reconnectBtn_->layer().setBorderColor(ui::Color::white());
    reconnectBtn_->layer().setCornerRadius(12);
    root->addSubview(reconnectBtn_);

    // The banner sits just under the 90-point header and stays hidden until an ad loads.
    bannerView_ = std::make_shared<ui::View>(ui::Rect{0, 90, bounds.size.width, 50});
    bannerView_->setHidden(true);
    root->addSubview(bannerView_);

    setView(root);
}

// ---- construction ----

void WatchVC::viewDidLoad() {
    auto code = ConnectCode::normalized(codeValue_);
    if (!code) {
        // The code goes into addresses, topics and stored keys: refuse anything else.
        QZDiagnostics::journal("mon_code_refused");
        base::Log::log("[monitor] refused connect code \"" + codeValue_ + "\"");
        // Setting tornDown_ makes the appearance hooks and qzTeardown return early, and
        // codeRefused_ makes viewWillDisappear do the same. Only the back button gets built.
        codeValue_.clear();
        codeRefused_ = true;
        tornDown_ = true;
        buildHeaderButtons();
        return;
    }
    codeValue_ = *code;

    // A level is restored only when one was stored; an absent key passes nullopt rather than
    // integerForKey's result.
    camera_->restoreQualityLevel(
        base::UserDefaults::standard().objectForKey(MonitorKey::kQualityLevel).is_null()
            ? std::nullopt
            : std::optional<int64_t>(base::UserDefaults::standard().integerForKey(MonitorKey::kQualityLevel)));
    pinHeaderToTop();
    reassertCameraLink();
    reconnectBtn_->setHidden(true);
    loadBannerIfWanted();
    // The header is only ever raised to kHeaderMinHeight, never lowered.
    if (topView_->frame().size.height < kHeaderMinHeight) {
        auto frame = topView_->frame();
        frame.size.height = kHeaderMinHeight;
        topView_->setFrame(frame);
    }
    // The panel is built here because the panel rows, the filler and the talk label's panel top
    // all depend on it.
    buildBottomPanel();
    qzAssertPushTag();
    observeOrientation();
    buildPlayerView();
    startInfoPollTimer();
    // The header buttons must exist before the title, which is placed to the right of the back
    // button.
    buildHeaderButtons();
    buildHeaderTitle();
    observeMqtt();
    // MQTT starts after its observers are in place.
    startMqtt();
    qzEnsurePlaybackAudioSession();
    observe(media::AudioSession::kInterruptionNotification, &media::AudioSession::shared(),
            &WatchVC::qzOnAudioInterruption);
    // The title is added only here, after buildHeaderTitle made it; the recording indicator and
    // the battery line are then placed from its frame.
    topView_->addSubview(streamCode_);
    buildRecordingIndicator();
    buildBatteryLine();
    qzSetHeaderInfoHidden(true);
    // Known network or battery facts are applied only when there is at least one.
    if (!qzKnownNetwork_.empty() || qzKnownBattery_) qzApplyHeaderNetwork(qzKnownNetwork_, qzKnownBattery_, "list");
    qzLayoutHeaderInfo();
    buildPanelButtons();
    // Tinting needs both the header buttons and the panel buttons built.
    tintPanelButtons();
    buildPanelRows();
    titleWaitingTexts();
    // The player is configured before the video transport starts and before the start-up audio
    // state is applied.
    configurePlayer();
    qzStartVideoTransport();
    qzApplyStartupAudioState();
    qzRestoreLayerOrder();
    qzSetReconnectVisible(false);
    showOpeningState();
    observeApplicationAndNetwork();
    buildBottomFiller();
    qzFetchInfoNow();
}

void WatchVC::pinHeaderToTop() {
    auto frame = topView_->frame();
    frame.origin.y = 0;
    topView_->setFrame(frame);
}

void WatchVC::loadBannerIfWanted() {
    // The banner loads only when the setting asks for ads while watching.
    if (!userSettings().showAdsInWatch()) return;
    // A z position of 10 puts the banner in front of siblings that keep a lower one.
    bannerView_->layer().setZPosition(10);
    const auto unit = base::Config::shared().string(MonitorKey::kBannerAdUnit, MonitorKey::kDefaultBannerAdUnit);
    sys::Ads::shared().loadBanner(unit, weakly([](WatchVC& self, const sys::AdLoadResult& result) {
        // A failed load leaves the banner hidden.
        if (result.loaded) self.bannerView_->setHidden(false);
    }));
}

void WatchVC::buildBottomPanel() {
    const auto bounds = view()->bounds();
    double bottomInset = 0;
    // With no key window the inset stays 0. On an 812-point-high screen with a 34-point inset, the
    // panel's top is 812 − kPanelHeight − 34.
    if (auto window = ui::Application::shared().keyWindow()) bottomInset = window->safeAreaInsets().bottom;
    bottomView_ = std::make_shared<ui::View>(
        ui::Rect{0, bounds.size.height - kPanelHeight - bottomInset, bounds.size.width, kPanelHeight});
    bottomView_->setClipsToBounds(true);

    moveBottomViewButton_ = std::make_shared<ui::Button>(ui::Rect{(bounds.size.width - 25) / 2, 15, 25, 15});
    moveBottomViewButton_->setImage(ui::Image::named("up_icon"));
    // The arrow acts on touch-down, while the pan moves the panel only when the drag ends.
    onAction(*moveBottomViewButton_, ui::ControlEvent::touchDown, &WatchVC::moveBottomView);
    bottomView_->addSubview(moveBottomViewButton_);

    // A drag reports many states; the panel moves once, when the drag ends.
    auto panelPan =
        std::make_shared<ui::PanGestureRecognizer>(weakly([](WatchVC& self, ui::GestureRecognizer& gesture) {
            if (gesture.state() == ui::GestureState::ended) self.moveBottomView();
        }));
    panelPan->setDelegate(weakSelf(this));
    bottomView_->addGestureRecognizer(panelPan);
    view()->addSubview(bottomView_);
}

void WatchVC::observeOrientation() {
    auto& device = ui::Device::current();
    // This is paired with endGeneratingDeviceOrientationNotifications in qzTeardown.
    device.beginGeneratingDeviceOrientationNotifications();
    observe(ui::Device::kOrientationDidChange, &device, &WatchVC::orientationChanged);
}

void WatchVC::buildPlayerView() {
    playerView_ = std::make_shared<PlayerPictureView>(ui::Rect{0, 0, 320, 640});
    // The view is made 320×640 and turned a quarter turn before it takes the root's frame.
    playerView_->setTransform(ui::AffineTransform::rotation(std::numbers::pi / 2));
    // The tag lets the player view be found among the root's subviews.
    playerView_->setTag(kPlayerViewTag);
    view()->addSubview(playerView_);
    playerView_->setFrame(view()->frame());

    auto pinch = std::make_shared<ui::PinchGestureRecognizer>(weakly([](WatchVC& self, ui::GestureRecognizer& gesture) {
        self.twoFingerPinch(static_cast<ui::PinchGestureRecognizer&>(gesture));
    }));
    pinch->setDelegate(weakSelf(this));
    playerView_->addGestureRecognizer(pinch);
    auto pan = std::make_shared<ui::PanGestureRecognizer>(weakly([](WatchVC& self, ui::GestureRecognizer& gesture) {
        self.handlePanGesture(static_cast<ui::PanGestureRecognizer&>(gesture));
    }));
    pan->setDelegate(weakSelf(this));
    playerView_->addGestureRecognizer(pan);
}

void WatchVC::startInfoPollTimer() {
    // The poll runs when the system version forces it or the user setting asks for it; "14.1" runs
    // it even with the setting off.
    if (!infoPollForcedOn(sys::Device::current().systemVersion()) && !userSettings().useUpdateInfoTimer()) return;
    const auto seconds = userSettings().updateInfoTimerSec();
    // Start-up sets the period before any screen opens; without one there is nothing to repeat.
    if (seconds <= 0) return;
    camera_->startPoll(static_cast<double>(seconds), weakly(&WatchVC::updateInfo));
}

std::shared_ptr<ui::Button> WatchVC::makeRoundButton(const ui::Rect& frame, const std::string& imageName) {
    auto button = std::make_shared<ui::Button>(frame);
    // An empty name leaves the button without an image; the HD button shows a title instead.
    if (!imageName.empty()) button->setImage(templateImageNamed(imageName));
    makeRound(*button);
    return button;
}

void WatchVC::buildHeaderButtons() {
    const double width = view()->bounds().size.width;
    backButton_ = std::make_shared<ui::Button>(
        ui::Rect{15, kHeaderButtonTop + (kHeaderButtonSize - 30) / 2, 30, 30});
    backButton_->setImage(ui::Image::named("back"));
    backButton_->setClipsToBounds(true);
    onAction(*backButton_, ui::ControlEvent::touchUpInside, &WatchVC::backButtonPressed);
    if (codeRefused_) {
        // A refused code: only the way back.
        topView_->addSubview(backButton_);
        return;
    }
    // The three buttons line up from the right, each 58 points (48 plus a 10 gap) left of the one
    // before. With a width of 390 they sit at x 322, 264 and 206.
    cameraModeButton_ = makeRoundButton({width - 68, kHeaderButtonTop, kHeaderButtonSize, kHeaderButtonSize}, "change_camera");
    enableNightModeButton_ = makeRoundButton(
        {cameraModeButton_->frame().origin.x - 58, kHeaderButtonTop, kHeaderButtonSize, kHeaderButtonSize}, "night_mode");
    torchModeButton_ = makeRoundButton(
        {enableNightModeButton_->frame().origin.x - 58, kHeaderButtonTop, kHeaderButtonSize, kHeaderButtonSize}, "torch");
    onAction(*cameraModeButton_, ui::ControlEvent::touchUpInside, &WatchVC::changeCamera);
    onAction(*enableNightModeButton_, ui::ControlEvent::touchUpInside, &WatchVC::disableNightMode);
    onAction(*torchModeButton_, ui::ControlEvent::touchUpInside, &WatchVC::changeTorch);
    for (const auto& button : {cameraModeButton_, enableNightModeButton_, torchModeButton_, backButton_}) {
        topView_->addSubview(button);
    }
}

void WatchVC::buildHeaderTitle() {
    const auto back = backButton_->frame();
    // The title starts 20 points past the back button, at x = 15 + 30 + 20 = 65, with its top at
    // 50 + 6.5.
    streamCode_ = std::make_shared<ui::Label>(ui::Rect{back.origin.x + back.size.width + 20,
                                                      kHeaderButtonTop + (kHeaderButtonSize - 35) / 2, 120, 20});
    streamCode_->setFont(qz_semibold_font(16));
    streamCode_->setTextColor(ui::Color::white());
    streamCode_->setText(qzHeaderTitle());
}

void WatchVC::observeMqtt() {
    observe(LinkNotification::kMqttInfo, nullptr, &WatchVC::onMqttInfo);
    observe(LinkNotification::kMqttState, nullptr, &WatchVC::qzOnMqttState);
}

void WatchVC::startMqtt() {
    QZMqttSync::shared()->startMonitorWithCode(codeValue_);
    // Ownership is recorded after the start, so the newest screen that started the client is the
    // one qzTeardown lets stop it.
    mqttOwner() = weakSelf(this);
}

void WatchVC::buildRecordingIndicator() {
    const auto title = streamCode_->frame();
    // The timer label sits 60 points under the title, with the 10-point dot 15 points to its left;
    // a radius of 5 makes the dot round. Both stay hidden until recording.
    recordingTimerLabel_ = std::make_shared<ui::Label>(ui::Rect{title.origin.x, title.origin.y + 60, 120, 20});
    recordingTimerLabel_->setFont(qz_semibold_font(16));
    recordingTimerLabel_->setTextColor(ui::Color::white());
    recordingTimerLabel_->setHidden(true);
    const auto timer = recordingTimerLabel_->frame();
    recordingDot_ = std::make_shared<ui::View>(ui::Rect{timer.origin.x - 15, timer.origin.y + 5, 10, 10});
    recordingDot_->layer().setCornerRadius(5);
    recordingDot_->setBackgroundColor(ui::Color::red());
    recordingDot_->setHidden(true);
    topView_->addSubview(recordingTimerLabel_);
    topView_->addSubview(recordingDot_);
}

void WatchVC::buildBatteryLine() { statusLine_.build(*topView_, streamCode_->frame()); }

void WatchVC::buildPanelButtons() {
    const ui::Rect size{0, 0, kPanelButtonSize, kPanelButtonSize};
    screenShotButton_ = makeRoundButton(size, "screenshot_icon");
    onAction(*screenShotButton_, ui::ControlEvent::touchUpInside, &WatchVC::takeScreenShot);
    startRecordingButton_ = makeRoundButton(size, "recorder_icon");
    onAction(*startRecordingButton_, ui::ControlEvent::touchUpInside, &WatchVC::startRec);
    disableAudioButton_ = makeRoundButton(size, "speaker_icon");
    onAction(*disableAudioButton_, ui::ControlEvent::touchUpInside, &WatchVC::disableAudio);
    motionButton_ = makeRoundButton(size, "motion_icon");
    onAction(*motionButton_, ui::ControlEvent::touchUpInside, &WatchVC::motionSettings);
    selectSoundButton_ = makeRoundButton(size, "audio_icon");
    onAction(*selectSoundButton_, ui::ControlEvent::touchUpInside, &WatchVC::sendSound);
    soundDetectorButton_ = makeRoundButton(size, "ear_icon");
    onAction(*soundDetectorButton_, ui::ControlEvent::touchUpInside, &WatchVC::audioMotionSettings);
    recordVoiceButton_ = makeRoundButton(size, "talk_icon");
    // Talk acts on touch-down. Every way a touch can end calls qzTalkUp, so a finger that slides
    // off or a cancelled touch still ends the press.
    onAction(*recordVoiceButton_, ui::ControlEvent::touchDown, [](WatchVC& self) { self.qzTalkDown(); });
    for (const auto event : {ui::ControlEvent::touchUpInside, ui::ControlEvent::touchUpOutside, ui::ControlEvent::touchCancel}) {
        onAction(*recordVoiceButton_, event, [](WatchVC& self) { self.qzTalkUp(); });
    }
    voiceMessageButton_ = makeRoundButton(size, "mic_icon");
    onAction(*voiceMessageButton_, ui::ControlEvent::touchUpInside, &WatchVC::showRecorder);
    lockButton_ = makeRoundButton(size, "lock_icon");
    onAction(*lockButton_, ui::ControlEvent::touchUpInside, &WatchVC::lock);
    brightButton_ = makeRoundButton(size, "birght_icon");
    onAction(*brightButton_, ui::ControlEvent::touchUpInside, &WatchVC::brightnessSettings);
    hdButton_ = makeRoundButton(size, "");
    hdButton_->titleLabel()->setFont(ui::Font::boldSystem(16));
    hdButton_->setClipsToBounds(true);
    onAction(*hdButton_, ui::ControlEvent::touchUpInside, &WatchVC::enableHD);
    // The HD button's first look comes from the camera's HD state, or from the quality level when
    // WebRTC is in use.
    applyHDButtonState(camera_->hdOn());
    for (const auto& button : {screenShotButton_, startRecordingButton_, disableAudioButton_, motionButton_, selectSoundButton_,
                               soundDetectorButton_, recordVoiceButton_, voiceMessageButton_, lockButton_, brightButton_, hdButton_}) {
        // A fixed size keeps the stack rows from stretching the buttons.
        button->setFixedSize(ui::Size{kPanelButtonSize, kPanelButtonSize});
    }
}

void WatchVC::tintPanelButtons() {
    for (const auto& button :
         {screenShotButton_, disableAudioButton_, selectSoundButton_, recordVoiceButton_, voiceMessageButton_, brightButton_}) {
        button->setTintColor(ui::Color::white());
    }
    for (const auto& button : {cameraModeButton_, enableNightModeButton_, torchModeButton_, motionButton_, soundDetectorButton_,
                               lockButton_, startRecordingButton_}) {
        applyToggleState(false, *button);
    }
}

void WatchVC::buildPanelRows() {
    // Rows keep a 20-point inset on each side.
    const double rowWidth = bottomView_->bounds().size.width - 2 * kPanelRowInset;
    const auto makeRow = [&](double top, std::vector<std::shared_ptr<ui::View>> buttons) {
        auto row = std::make_shared<ui::StackView>(ui::Rect{kPanelRowInset, top, rowWidth, kPanelRowHeight}, std::move(buttons));
        row->setAxis(ui::StackAxis::horizontal);
        row->setDistribution(ui::StackDistribution::equalCentering);
        row->setAlignment(ui::StackAlignment::center);
        row->setSpacing(2);
        bottomView_->addSubview(row);
        return row;
    };
    const double firstTop = 45;
    // The rows' tops fall at 45, 45 + 50 + 25 = 120 and 120 + 50 + 15 = 185.
    const double secondTop = firstTop + kPanelRowHeight + 25;
    const double thirdTop = secondTop + kPanelRowHeight + 15;
    makeRow(firstTop, {screenShotButton_, startRecordingButton_, disableAudioButton_, motionButton_, soundDetectorButton_});
    makeRow(secondTop, {selectSoundButton_, recordVoiceButton_, voiceMessageButton_, lockButton_, brightButton_, hdButton_});
    // Reconnect is a word, not a picture: a pill as wide as its title, centred in its row.
    panelReconnectButton_ = std::make_shared<ui::Button>();
    panelReconnectButton_->setTitle(localized("monitoring.reconnect", "Reconnect"));
    // The width is the fitted title plus 40, at least 140 and at most the row. A 70-point title
    // gives 140, and a 150-point title gives 190.
    const double pillWidth = std::min(
        rowWidth, std::max(kReconnectPillMinWidth, std::ceil(panelReconnectButton_->sizeThatFits({0, 0}).width) + 40));
    panelReconnectButton_->setFrame({0, 0, pillWidth, kReconnectPillHeight});
    panelReconnectButton_->setFixedSize(ui::Size{pillWidth, kReconnectPillHeight});
    panelReconnectButton_->layer().setBorderWidth(1);
    panelReconnectButton_->layer().setBorderColor(ui::Color::white(1, 0.1));
    panelReconnectButton_->layer().setCornerRadius(kReconnectPillHeight / 2);
    onAction(*panelReconnectButton_, ui::ControlEvent::touchUpInside, &WatchVC::reconnectButton);
    qzPanelReconnectRow_ = makeRow(thirdTop, {panelReconnectButton_});
    // makeRow gives the row its full width; here it narrows to the pill and is centred. With a
    // 350-point row and a 140-point pill, x = 20 + 105 = 125. The flexible margins keep it centred
    // on resize.
    qzPanelReconnectRow_->setFrame({kPanelRowInset + (rowWidth - pillWidth) / 2, thirdTop, pillWidth, kPanelRowHeight});
    qzPanelReconnectRow_->setAutoresizingMask(ui::Autoresizing::flexibleLeftMargin | ui::Autoresizing::flexibleRightMargin);
}

void WatchVC::titleWaitingTexts() {
    translationNotAvailable_->setText(localized("monitoring.please_wait", "Please wait"));
    reconnectBtn_->setTitle(localized("monitoring.reconnect", "Reconnect"));
    onAction(*reconnectBtn_, ui::ControlEvent::touchUpInside, &WatchVC::reconnectButton);
}

void WatchVC::configurePlayer() {
    // An injected player is used as is; otherwise a new one is made here.
    if (!np_) np_ = media::RtmpPlayer::create();
    std::shared_ptr<media::RtmpPlayerDelegate> delegate = strongSelf(this);
    np_->setDelegate(delegate);
    np_->setContentMode(1);
    // The buffer time and its maximum are both 500 ms, and a dropped stream waits 4000 ms before
    // reconnecting.
    np_->setBufferTimeMs(500);
    np_->setMaxBufferTimeMs(500);
    np_->setAutoReconnectWaitMs(4000);
    np_->setConnectWaitMs(0);
    np_->setInputAddress(qzRtmpAddress());
    np_->setAudioEnabled(true);
    // The player's surface is hooked up only when the player view is a PlayerPictureView.
    if (auto picture = std::dynamic_pointer_cast<PlayerPictureView>(playerView_)) picture->setSurface(np_->surface());
}

void WatchVC::showOpeningState() {
    // An unknown state shows the waiting UI; only a known offline camera shows how long ago it was
    // seen.
    if (!qzKnownOnline_.has_value() || *qzKnownOnline_) {
        qzShowWaitingUIWithReconnect(false);
    } else {
        qzShowOfflineUIWithAgo(qzKnownAgo_);
    }
}

void WatchVC::observeApplicationAndNetwork() {
    observe(ui::ApplicationNotification::kDidEnterBackground, nullptr, &WatchVC::handleEnteredBackground);
    observe(ui::ApplicationNotification::kDidBecomeActive, nullptr, &WatchVC::handleResignActive);
    observe(net::Reachability::kChangedNotification, nullptr, &WatchVC::handleNetworkChange);
    // Kept so that both qzTeardown and the destructor can stop its notifier.
    reachability_ = net::Reachability::reachabilityForInternetConnection();
    reachability_->startNotifier();
}

void WatchVC::buildBottomFiller() {
    const auto panel = bottomView_->frame();
    // The filler spans the panel's width directly beneath it, and shares its 30% black.
    qzBottomFiller_ = std::make_shared<ui::View>(
        ui::Rect{panel.origin.x, panel.origin.y + panel.size.height, panel.size.width, kFillerHeight});
    qzBottomFiller_->setBackgroundColor(ui::Color::black(0.3));
    view()->addSubview(qzBottomFiller_);
    bottomView_->setBackgroundColor(ui::Color::black(0.3));
}

// ---- the camera link ----

void WatchVC::reassertCameraLink() {
    const auto userID = userSettings().getUserIdentifier();
    // With no user or no code the request is skipped and only logged.
    if (userID.empty() || codeValue_.empty()) {
        base::Log::log("[link] skip (userID=" + userID + " code=" + codeValue_ + ")");
        return;
    }
    base::Log::log("[link] POST user_id=" + userID + " translation_id=" + codeValue_);
    // The request is sent and not waited on; its outcome is only logged.
    net::HttpClient::create({.replyMode = net::ReplyMode::Raw})
        ->post(ServiceAddress::api("add_translation.php"),
               {{"user_id", userID}, {"translation_id", codeValue_}, {"name", ""}},
               [](const net::HttpTask&, const net::Reply& reply) { base::Log::log("[link] SUCCESS → " + base::Log::outside(reply.data)); },
               [](const net::HttpTask& task, const net::HttpError& error) {
                   base::Log::log("[link] FAILURE status=" + std::to_string(task.statusCode) +
                                  " error=" + error.localizedDescription);
               });
}

// ---- toggle looks ----

ui::Color WatchVC::toggleOnColor() { return ui::Color::white(1, 0.9); }

ui::Color WatchVC::toggleOffColor() { return ui::Color::clear(); }

std::shared_ptr<ui::Image> WatchVC::templateImageNamed(const std::string& name) {
    auto image = ui::Image::named(name);
    // A missing image gives nullptr rather than a templated image.
    return image ? image->withRenderingMode(ui::ImageRenderingMode::alwaysTemplate) : nullptr;
}

void WatchVC::applyToggleState(bool on, ui::Button& button) {
    // On: a nearly opaque white background with black ink. Off: a clear background with white ink.
    button.setBackgroundColor(on ? toggleOnColor() : toggleOffColor());
    const auto ink = on ? ui::Color::black() : ui::Color::white();
    button.setTintColor(ink);
    button.setTitleColor(ink);
}

void WatchVC::qzApplyTorchAvailability() {
    if (!torchModeButton_) return;
    // While the front camera is in use the torch button is dimmed to 35% and shown off.
    if (camera_->frontCameraInUse()) {
        torchModeButton_->setAlpha(0.35);
        applyToggleState(false, *torchModeButton_);
    } else {
        torchModeButton_->setAlpha(1.0);
    }
}

void WatchVC::applyHDButtonState(bool on) {
    // With WebRTC the button shows the quality level, and `on` is not used.
    if (qzUseWebRtc_) {
        qzApplyQualityLevelButton();
        return;
    }
    // On shows "SD" and off shows "HD".
    hdButton_->setTitle(on ? "SD" : "HD");
    applyToggleState(on, *hdButton_);
}

void WatchVC::qzApplyQualityLevelButton() {
    const int32_t level = camera_->qualityLevel();
    // A level of 0 or below shows "FHD", 1 shows "HD" and anything higher "SD". The button looks
    // on below 2, so level 1 is "HD" and on, while level 2 is "SD" and off.
    hdButton_->setTitle(level <= 0 ? "FHD" : level == 1 ? "HD" : "SD");
    applyToggleState(level < 2, *hdButton_);
}

// ---- appearance ----

void WatchVC::loadPlayer() {
    // Player audio is enabled again each time before the transport starts.
    np_->setAudioEnabled(true);
    qzStartVideoTransport();
}

void WatchVC::viewWillAppear(bool animated) {
    // A torn-down or refused screen ignores appearance.
    if (tornDown_) return;
    // The device stays awake while watching; viewWillDisappear lets it sleep again.
    ui::Application::shared().setIdleTimerDisabled(true);
    qzEnsurePlaybackAudioSession();
    qzAssertPushTag();
    loadPlayer();
    qzEnsureScreenState();
    // The record button's action toggles: a later appearance must not stop a recording it started.
    // A screen that left or is covered by then would record the next screen's picture.
    if (isNeedToStartRecording_) {
        // The delayed step holds the screen strongly until it runs, then re-checks that it is
        // still live and in a window.
        base::RunLoop::main().postAfter(kStartRecordingDelay, [self = strongSelf(this)] {
            if (self->tornDown_ || !self->isViewInWindow()) return;
            if (!RVScreenRecorder::sharedInstance()->isRecording()) self->startRec();
        });
    }
}

void WatchVC::viewDidAppear(bool animated) {
    if (tornDown_) return;
    // A picture in picture still running when the screen returns is stopped, and that fact goes
    // into the journal event.
    const bool pipStopped = qzPipRuns();
    if (pipStopped) QZPip::shared()->stop();
    qzEnsurePipButton();
    qzLayoutBottomChrome();
    qzRestoreLayerOrder();
    qzEnsureScreenState();
    const auto panel = bottomView_->frame();
    char event[96];
    // The event records being in the window, the stopped PiP and the panel's y and height rounded
    // to whole points. snprintf truncates anything past the 96-byte buffer.
    std::snprintf(event, sizeof event, "mon_screen_ready_w%d_p%d_y%.0f_h%.0f", isViewInWindow() ? 1 : 0, pipStopped ? 1 : 0,
                  panel.origin.y, panel.size.height);
    QZDiagnostics::journal(event);
    qzMaybeArmMonPushPrimer();
}

void WatchVC::viewWillDisappear(bool animated) {
    // A refused screen started nothing, so there is nothing to stop.
    if (codeRefused_) return;
    qzCancelStallRecovery();
    qzTalkTeardown();
    // The talk press ends before the video transport stops.
    backButtonPressedTest();
    ui::Application::shared().setIdleTimerDisabled(false);
}

void WatchVC::backButtonPressedTest() { qzStopVideoTransport(); }

// ---- leaving ----

void WatchVC::backButtonPressed() {
    // Teardown runs before the pop. The later didMoveToParent(nullptr) calls qzTeardown again, and
    // the tornDown_ guard makes that call return at once.
    qzTeardown();
    if (auto navigation = navigationController()) navigation->popViewController(true);
}

void WatchVC::didMoveToParent(ui::ViewController* parent) {
    // Leaving the parent any other way also tears the screen down.
    if (!parent) qzTeardown();
}

void WatchVC::qzTeardown() {
    // Each step below runs at most once per screen.
    if (tornDown_) return;
    tornDown_ = true;
    qzTalkTeardown();
    // Player audio is disabled before the player stops.
    np_->setAudioEnabled(false);
    np_->stop(true);
    qzWhepStop();
    qzHlsValveStop();
    if (disableNightModeTimer_) disableNightModeTimer_->invalidate();
    qzCancelStallRecovery();
    camera_->stopPoll();
    base::NotificationCenter::defaultCenter().removeObserver(this);
    ui::Device::current().endGeneratingDeviceOrientationNotifications();
    if (reachability_) reachability_->stopNotifier();
    auto mqtt = QZMqttSync::shared();
    // The client stops only while this screen still owns it, it serves this code and it is not in
    // camera mode. If screen A opens code X and screen B then opens X, B owns the client, so when
    // A leaves the client keeps running.
    if (sameScreen(mqttOwner(), weakSelf(this)) && mqtt->code() == codeValue_ && !mqtt->isCamera()) {
        mqtt->stop();
        mqttOwner().reset();
    }
    QZHUD::hideIn(view());
}
