#pragma once
// The camera role's one screen and the driver of everything the camera phone does while it
// serves as a camera. On load it keeps the display awake, connects the MQTT client in the camera
// role, builds the live session and publishes the camera and microphone over RTMP under the
// phone's connect code, and starts the timers that poll the camera's state, restart the stream
// and dim the display. It applies the state record that monitors change (from MQTT or its own
// poll), reports battery, network and brightness, offers its own controls and lock overlay,
// keeps publishing in the background, registers the phone for pushes and shows its QR header.
// The back button is the only way out; it stops everything the screen started.
//
// One class spread over several files: StreamVC.cpp (screen, session, start, restarts,
// teardown, the hand-overs to its concerns), StreamVCPushAndQR.cpp (push registration, QR
// header), StreamVCState.cpp, StreamVCReports.cpp and StreamVCControls.cpp (state application,
// reports, controls). Talk-back playback (StreamTalkPlayer), WHIP publishing
// (StreamWhipPublisher) and the background notice (StreamBackgroundNotice) are bases of their
// own, each driven by the screen's events.
//
// Main thread only. Delayed steps check that the screen is still shown (the visit's generation),
// so nothing starts on a screen that was left; session() builds nothing once it was left.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "camera/StreamBackgroundNotice.h"
#include "camera/StreamTalkPlayer.h"
#include "camera/StreamWhipPublisher.h"
#include "camera/publish/YMLiveSession.h"
#include "core/widgets/ZTSlideContainerView.h"
#include "platform/media/RtmpPlayer.h"
#include "platform/ui/ViewController.h"

namespace base {
struct Notification;
class Queue;
class Timer;
}  // namespace base
namespace net {
class HttpClient;
class QueryBuilder;
class Reachability;
}  // namespace net
namespace ui {
class ActivityIndicator;
class Button;
class Label;
class Layer;
class View;
}  // namespace ui
class QZMqttSync;
class QZRtcSession;
class QZUserSettingsManager;

// What the screen talks to beyond the platform: how its live session makes its parts, and the
// MQTT client (null: the process's shared one). Tests hand in fakes.
struct StreamVCServices {
    LiveSessionFactories sessionFactories = LiveSessionFactories::standard();
    std::shared_ptr<QZMqttSync> mqtt;
    // ---- Talk-back ----
    // Makes the RTMP player that plays the monitor's talk-back.
    std::function<std::shared_ptr<media::RtmpPlayer>()> talkPlayer = [] { return media::RtmpPlayer::create(); };
    // ---- end talk-back ----
};

class StreamVC : public ui::ViewController,
                 public YMLiveSessionDelegate,
                 public ZTSlideContainerViewDelegate,
                 public StreamTalkPlayer,
                 public StreamWhipPublisher,
                 public StreamBackgroundNotice {
protected:
    // The screen's own weak calls, where its parts bring theirs.
    using ui::ViewController::afterDelay;
    using ui::ViewController::observe;
    using ui::ViewController::onMainThread;
    using ui::ViewController::onNextTurn;
    using ui::ViewController::scheduleTimer;
    using ui::ViewController::strongSelf;
    using ui::ViewController::weakly;
    using ui::ViewController::weaklyOnMain;
    using ui::ViewController::weakSelf;

public:
    static constexpr const char* kStoryboardIdentifier = "StreamVC";
    static constexpr const char* kSegueIdentifier = "goToTranslation";
    // The action by which the QR header finds the layout's share icon in the top bar.
    static constexpr const char* kShareCodeAction = "shareCode:";

    // Timings of the screen (seconds).
    static constexpr double kClockInterval = 0.1;
    static constexpr double kDimDelay = 600;
    static constexpr double kReconnectCheckInterval = 20;
    static constexpr double kHdOffDelay = 300;
    static constexpr double kPreviewSpinnerTimeout = 8;
    static constexpr double kStartDelay = 1.0;
    static constexpr double kTorchReapplyDelay = 1.2;
    static constexpr double kNetworkRestartDelay = 3;
    static constexpr double kRestartPulseDelay = 2;
    static constexpr double kQRIntroDelay = 0.8;
    static constexpr double kPushPrimerDelay = 2;
    // The minute of the hour in which the reconnect check restarts publishing.
    static constexpr int kHourlyRestartMinute = 55;
    // Publishing.
    static constexpr int64_t kRtmpPort = 1935;
    static constexpr uint64_t kReconnectInterval = 4;
    static constexpr uint64_t kReconnectCount = 10000;
    // The shared audio session's options while WebRTC or talk-back plays: mix with others,
    // interrupt spoken audio and mix, default to speaker (category play-and-record, default mode).
    static constexpr uint32_t kCallAudioOptions = 25;
    // Reports.
    static constexpr double kLowBatteryPercent = 25;
    static constexpr double kBaselineRetryDelay = 5;
    static constexpr double kBaselineSlowRetryDelay = 30;
    static constexpr int64_t kBaselineFastRetries = 10;
    // Controls.
    static constexpr double kHdButtonBlock = 1.0;
    static constexpr double kButtonRotationDuration = 0.2;
    static constexpr double kWelcomeHintShowFor = 4;

    explicit StreamVC(StreamVCServices services = {});
    ~StreamVC() override;

    // ---- Screen life cycle ----
    // The layout that the storyboard scene supplies: top and bottom bars, code button, clock,
    // share icon, back button, lock overlay with its slide control.
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;

    // ---- Publishing: the live session's delegate ----
    void liveStateDidChange(YMLiveSession* session, uint64_t state) override;
    void debugInfo(YMLiveSession* session, const std::shared_ptr<YMLiveDebug>& debugInfo) override;
    void errorCode(YMLiveSession* session, uint64_t errorCode) override;

    // ---- Controls and lock screen (StreamVCControls.cpp) ----
    void dragViewWasPulledToTheBottom() override;

    // ---- Outlets of the layout ----
    const std::shared_ptr<ui::View>& lockView() const { return lockView_; }
    const std::shared_ptr<ZTSlideContainerView>& dragContainerView() const { return dragContainerView_; }
    const std::shared_ptr<ui::Button>& lockButton() const { return lockButton_; }

private:
    // The back button: it stops everything the screen started.
    void backButtonPressed();
    // The session, built on first use; null once the screen was left.
    std::shared_ptr<YMLiveSession> session();
    // The info poll's tick.
    void updateInfo();
    void restartForHD();
    // The first record of `records` (none: the all-off values); `applyBright` lets it set the
    // screen brightness.
    void updateStreamInfoWithDataArray(const nlohmann::json& records, bool applyBright);
    // ---- Publishing (StreamVC.cpp) ----
    void showPreviewSpinner();
    // The camera's record asked for a restart: the request is cleared and the same session restarts.
    void restartBtn();
    void startLiveButtonAction() override;
    void reconnectMethod();
    void handleNetworkChange(const base::Notification& notification);
    void previewFirstFrameArrived(const base::Notification& notification);
    QZUserSettingsManager& userSettings() const;
    void sendPushInfoToServer();
    // GET on the service's API base; the reply is raw and failures are ignored unless `success`
    // or `failure` says otherwise. Both run on the main queue.
    void sendServiceRequest(const std::string& endpoint, const net::QueryBuilder& query,
                            std::function<void(const std::string& reply)> success = {},
                            std::function<void()> failure = {});
    // The phone's own connect code as stored, when it is a valid code; else empty.
    static std::string storedCode();
    // Runs `step` after `delay` on the main queue while this visit of the screen lasts. The screen
    // is held strongly until then, or weakly when `holdWeakly`.
    void afterDelayThisVisit(double delay, std::function<void(StreamVC&)> step, bool holdWeakly = false);
    // Once what a torn-down session or probe freed on its own threads has been freed, that memory
    // goes back to the system instead of staying resident in malloc's arenas.
    static void releaseFreedMemorySoon();
    static constexpr double kFreedMemorySettleDelay = 3;

    // Steps of the screen build.
    void pinTopBar();
    void buildStateViews();
    void startInfoPollIfWanted();
    bool infoPollWanted() const;
    void startScreenTimers();
    void startReachability();
    void readWhipQualityLevel();
    // The level last chosen on this camera, 2 (the highest) before any.
    static int32_t storedWhipQualityLevel();
    std::shared_ptr<YMLiveSession> buildSession();
    void installPreviewLayer(const std::shared_ptr<YMLiveSession>& session);
    void startPublishing(const std::shared_ptr<YMLiveStreamInfo>& streamInfo);
    void sendRestartPulse();
    void stopSession();
    void showState(const std::string& text, bool connected);

    // ---- Talk-back, WHIP and background: the screen's events and its side of each ----
    void qzOnMqttTalk(const base::Notification& notification);
    void qzOnMqttTalkWhipMute(const base::Notification& notification);
    void qzOnThermalChange(const base::Notification& notification);
    // What the screen's state says to the WHIP publisher, told on every change.
    void tellWhipSettings();
    // Tells the service of a WHIP failure in the camera's info query and applies its reply.
    void qzWhipNotifyServerNow() override;
    YMLiveSession* whipLiveSession() override { return session_.get(); }
    std::string whipCode() const override { return storedCode(); }
    bool whipTalkPlaying() const override { return isPlaying(); }
    void whipShowOnline() override { showState("Online", true); }
    void whipProbeFinished() override { releaseFreedMemorySoon(); }
    std::string talkCode() const override { return storedCode(); }
    void talkPlayingChanged(bool playing, const std::string& proto) override;
    YMLiveSession* talkLiveSession() override { return session_.get(); }
    QZMqttSync& backgroundMqtt() override { return *mqtt_; }

    // ---- Push registration, QR header (StreamVCPushAndQR.cpp) ----
    void setPushTranslation();
    void deleteTranslations();
    void qzMaybeArmPushPrimer();
    void qzInstallQRWatermark();
    void qzLayoutHeaderQR();
    void shareCode();
    void qzPresentQRIntro();

    // ---- State application (StreamVCState.cpp), its steps in their order ----
    void onMqttInfo(const base::Notification& notification);
    void applyPollReply(const std::string& reply);
    void applyQualityLevel(const struct CameraInfoRecord& record);
    void applyRtmpBase(const CameraInfoRecord& record);
    void restartOnAddressMismatch();
    void applyAutoRecording(const CameraInfoRecord& record);
    void applyHd(const CameraInfoRecord& record);
    void applyLock(const CameraInfoRecord& record);
    void applyNightMode(const CameraInfoRecord& record);
    void applyCameraPosition(const CameraInfoRecord& record);
    void applyDetection(const CameraInfoRecord& record);

    // ---- Reports (StreamVCReports.cpp) ----
    std::string getNetworkType() const;
    void sendBatLevel();
    // Switches battery monitoring on and observes the battery and radio-technology notices.
    void observeBatteryAndNetworkReports();
    void deviceBatteryStateDidChangeNotification(const base::Notification& notification);
    void deviceBatteryLevelDidChangeNotification(const base::Notification& notification);
    void serviceRadioAccessTechnologyDidChangeNotification(const base::Notification& notification);
    // "app_role=cam" and the WHIP side's capability and distress suffixes, as the camera's
    // info poll and battery report end.
    void appendCameraRoleQuery(net::QueryBuilder& query);
    void sendLowBatteryAlert();
    // The phone's system version is `version` or later (dotted components compared as numbers).
    static bool systemVersionAtLeast(const std::string& version);
    // The radio's name for the network type report ("UNKNOWN" when unknown).
    static std::string cellularType();
    void qzSendBrightBaselineWithAttempt(int64_t attempt);
    void zeroBrightness();
    void recordingTimerTick();

    // ---- Controls and lock screen (StreamVCControls.cpp) ----
    void buildRoundButtons();
    std::shared_ptr<ui::Button> makeRoundButton(double x, void (StreamVC::*action)());
    static void applyToggleState(bool on, ui::Button& button);
    void disablemic();
    void lockScreen();
    void qzHdButtonTapped();
    void qzCycleWhipQualityLevel();
    void enableHDVideo();
    void applyHDButtonState(bool on);
    void qzApplyQualityLevelButton();
    void changeCameraMethod();
    void setTorchEnabled(bool enabled);
    void qzOnCaptureSwitchSettled(const base::Notification& notification);
    void qzApplyTorchNow();
    void orientationChanged(const base::Notification& notification);
    void showWelcomeHintBelowTopBar();

    // Outlets of the layout.
    std::shared_ptr<ui::View> topView_;
    std::shared_ptr<ui::View> bottomView_;
    std::shared_ptr<ui::Button> shareCodeButton_;
    std::shared_ptr<ui::Label> timerLabel_;
    std::shared_ptr<ui::View> lockView_;
    std::shared_ptr<ZTSlideContainerView> dragContainerView_;
    std::shared_ptr<ui::Button> backButton_;
    // State of the screen.
    std::string codeString_;
    std::atomic<bool> hdEnabled_{false};
    bool qzSessionBuiltHd_ = false;
    int32_t qzWhipQualityLevel_ = 2;
    double qzWhipLevelTouchedAt_ = 0;  // wall-clock seconds
    bool qzThermalHot_ = false;
    bool qzTorchDesired_ = false;
    double recordingStartDate_ = 0;  // wall-clock seconds
    std::shared_ptr<base::Timer> recordingTimer_;
    std::shared_ptr<base::Timer> updateInfoTimer_;
    std::shared_ptr<base::Timer> zeroBright_;
    std::shared_ptr<base::Timer> reconnectTimer_;
    std::shared_ptr<base::Timer> hdTimer_;
    std::shared_ptr<net::Reachability> reachability_;
    std::shared_ptr<ui::View> containerView_;
    std::shared_ptr<ui::Label> stateLabel_;
    std::shared_ptr<ui::ActivityIndicator> previewSpinner_;
    std::shared_ptr<ui::Button> disableAudioButton_;
    std::shared_ptr<ui::Button> lockButton_;
    std::shared_ptr<ui::Button> cameraModeButton_;
    std::shared_ptr<ui::Button> hdButton_;
    std::shared_ptr<ui::Button> qzHeaderQRButton_;
    std::weak_ptr<ui::Button> qzShareIconButton_;
    bool qzBrightBaselineSent_ = false;
    bool isLowBatteryPushSended_ = false;
    bool didSetPushTranslations_ = false;
    bool qzPushPrimerArmed_ = false;

    StreamVCServices services_;
    std::shared_ptr<QZMqttSync> mqtt_;
    std::shared_ptr<net::HttpClient> httpClient_;
    std::shared_ptr<YMLiveSession> session_;
    std::weak_ptr<ui::Layer> previewLayer_;
    uint64_t generation_ = 0;
    bool left_ = false;
    // An info poll is under way: later ticks send nothing until it has answered.
    bool infoPollInFlight_ = false;
};
