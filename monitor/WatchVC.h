#pragma once
// The monitor's live screen for one camera code. It builds its header, picture and bottom panel,
// links the code to the user on the service, starts the shared MQTT client in the monitor role,
// plays the camera over RTMP, recovers from stalls (two restarts, then a Reconnect button), and
// stops its video whenever it leaves the screen or the application goes to the background.
// A concern with a state machine of its own is a base of the screen, under the names the screen is
// known by: stall recovery (WatchStallRecovery), WHEP playback (WatchWhepPlayer), the HLS valve
// (WatchHlsValve), push-to-talk (WatchTalk) and the plates (WatchStatusPlates). Each reaches what
// it needs of the screen through its Host, which the screen implements privately, and lives as
// long as the screen: its later steps hold the screen weakly (ui::ScreenPart). The camera's
// last known state is a member (WatchCameraState). What the screen itself decides is spread over
// files by concern: construction and life cycle (WatchVC.cpp), transport and player events
// (WatchVCTransport.cpp), the screen-state arbiter (WatchVCStall.cpp), chrome and gestures
// (WatchVCChrome.cpp), camera state, header, sound, push registration, commands, recording, voice
// messages and the concerns' hosts (the other WatchVC*.cpp). Members nothing outside calls are
// private; scripts/public-members checks the rest, the bases' included.
//
// Main thread only, except the player's event callback: it sets `didStartPlaying`,
// `didGetVideoSize` and the stall recovery's alive mark on the player's thread, so those three
// are atomic.
// Times ("absolute time") are wall-clock seconds from base::Clock. The screen keeps its state to
// itself: the values it is known by are read through accessors of their names, and only the inputs
// that the opening screens hand over have setters.
#include <any>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/media/RtmpPlayer.h"
#include "platform/ui/Color.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ViewController.h"
#include "monitor/LatestPresses.h"
#include "monitor/WatchCameraState.h"
#include "monitor/WatchHlsValve.h"
#include "monitor/WatchStallRecovery.h"
#include "monitor/WatchStatusLine.h"
#include "monitor/WatchStatusPlates.h"
#include "monitor/WatchTalk.h"
#include "monitor/WatchWhepPlayer.h"

namespace base {
class Timer;
struct Notification;
}  // namespace base
namespace net {
class Reachability;
}
namespace ui {
class ActivityIndicator;
class Button;
class Image;
class ImageView;
class Label;
class StackView;
}  // namespace ui
class QZUserSettingsManager;
// Voice messages.
class PXAudioRecorderViewControllerDelegate;

// What the screen plays and talks with; empty: the installed kinds. Tests hand in fakes.
struct WatchVCServices {
    std::shared_ptr<media::RtmpPlayer> player;
    // Makes the audio-only RTMP talk publisher.
    WatchTalk::SessionMaker talkSession;
};

class WatchVC : public ui::ViewController,
                public media::RtmpPlayerDelegate,
                public ui::GestureRecognizerDelegate,
                public WatchStallRecovery,
                private WatchStallRecovery::Host,
                public WatchWhepPlayer,
                private WatchWhepPlayer::Host,
                public WatchHlsValve,
                private WatchHlsValve::Host,
                public WatchStatusPlates,
                private WatchStatusPlates::Host,
                public WatchTalk,
                private WatchTalk::Host {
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
    static constexpr const char* kStoryboardIdentifier = "WatchVC";
    // The screen recorder finds the picture by this tag.
    static constexpr int kPlayerViewTag = 234;
    static constexpr double kStallDeadline = 6;
    static constexpr double kRtmpRestartWait = 1;
    static constexpr double kPanelHeight = 110;
    static constexpr double kPanelRaise = 130;
    static constexpr double kFillerHeight = 100;
    static constexpr double kHeaderMinHeight = 102;
    static constexpr double kStartRecordingDelay = 2;
    static constexpr double kPanelAnimation = 0.2;
    static constexpr double kRotationAnimation = 0.2;
    static constexpr double kToastDuration = 1.8;

    explicit WatchVC(WatchVCServices services = {});
    ~WatchVC() override;

    // ---- inputs, set while the opening segue is prepared (before the view loads) ----
    // The watched camera's connect code; the view-loading step normalizes it, or clears it when refused.
    void setCodeValue(std::string code) { codeValue_ = std::move(code); }
    // Online state from the camera list; nullopt = unknown (opens waiting), false opens offline.
    void setQzKnownOnline(std::optional<bool> online) { qzKnownOnline_ = online; }
    void setQzKnownAgo(int64_t seconds) { qzKnownAgo_ = seconds; }
    void setQzKnownNetwork(std::string network) { qzKnownNetwork_ = std::move(network); }
    void setQzKnownBattery(std::optional<double> percent) { qzKnownBattery_ = percent; }
    void setQzKnownName(std::string name) { qzKnownName_ = std::move(name); }
    void setIsNeedToStartRecording(bool start) { isNeedToStartRecording_ = start; }

private:
    std::string codeValue_;
    std::optional<bool> qzKnownOnline_;
    // Seconds since the camera was last seen; -1 when unknown.
    int64_t qzKnownAgo_ = -1;
    std::string qzKnownNetwork_;
    std::optional<double> qzKnownBattery_;
    std::string qzKnownName_;
    bool isNeedToStartRecording_ = false;

public:
    // ---- playback ----
    // Created by the view-loading step unless the services hand one in.
    const std::shared_ptr<media::RtmpPlayer>& np() const { return np_; }
    const std::shared_ptr<ui::View>& playerView() const { return playerView_; }
    // The picture comes over WHEP; decided at every transport start.
    bool qzUseWebRtc() const { return qzUseWebRtc_; }
    // Some transport showed a picture since the screen was built; never set back.
    bool didStartPlaying() const { return didStartPlaying_; }

private:
    std::shared_ptr<media::RtmpPlayer> np_;
    std::shared_ptr<ui::View> playerView_;
    bool qzUseWebRtc_ = false;
    bool playerStoppedByBackground_ = false;
    bool audioDisabled_ = false;
    std::atomic<bool> didStartPlaying_{false};
    std::atomic<bool> didGetVideoSize_{false};

public:
    // ---- header, plates and waiting state ----
    const std::shared_ptr<ui::Label>& streamCode() const { return streamCode_; }
    // The status line, kept by WatchStatusLine.
    const std::shared_ptr<ui::Label>& batteryValue() const { return statusLine_.text(); }
    const std::shared_ptr<ui::Button>& reconnectBtn() const { return reconnectBtn_; }

private:
    std::shared_ptr<ui::View> topView_;
    std::shared_ptr<ui::Label> streamCode_;
    std::shared_ptr<ui::Label> recordingTimerLabel_;
    std::shared_ptr<ui::View> recordingDot_;
    std::shared_ptr<ui::Label> translationNotAvailable_;
    std::shared_ptr<ui::ActivityIndicator> actIndicator_;
    std::shared_ptr<ui::Button> reconnectBtn_;
    std::shared_ptr<ui::StackView> qzPanelReconnectRow_;
    std::shared_ptr<ui::View> bannerView_;

public:
    // ---- chrome and controls ----
    const std::shared_ptr<ui::Button>& moveBottomViewButton() const { return moveBottomViewButton_; }
    const std::shared_ptr<ui::Button>& backButton() const { return backButton_; }
    const std::shared_ptr<ui::Button>& lockButton() const { return lockButton_; }
    const std::shared_ptr<ui::Button>& motionButton() const { return motionButton_; }
    const std::shared_ptr<ui::Button>& soundDetectorButton() const { return soundDetectorButton_; }
    // Also the settings (brightness) button of the rotation list.
    const std::shared_ptr<ui::Button>& brightButton() const { return brightButton_; }
    const std::shared_ptr<ui::Button>& selectSoundButton() const { return selectSoundButton_; }
    // Push-to-talk.
    const std::shared_ptr<ui::Button>& recordVoiceButton() const { return recordVoiceButton_; }

private:
    std::shared_ptr<ui::View> bottomView_;
    std::shared_ptr<ui::View> qzBottomFiller_;
    std::shared_ptr<ui::Button> moveBottomViewButton_;
    bool bottomViewMovedUp_ = false;
    std::shared_ptr<ui::Button> backButton_;
    std::shared_ptr<ui::Button> enableNightModeButton_;
    std::shared_ptr<ui::Button> cameraModeButton_;
    std::shared_ptr<ui::Button> torchModeButton_;
    std::shared_ptr<ui::Button> hdButton_;
    std::shared_ptr<ui::Button> lockButton_;
    std::shared_ptr<ui::Button> motionButton_;
    std::shared_ptr<ui::Button> soundDetectorButton_;
    std::shared_ptr<ui::Button> brightButton_;
    std::shared_ptr<ui::Button> selectSoundButton_;
    std::shared_ptr<ui::Button> recordVoiceButton_;
    std::shared_ptr<ui::Button> voiceMessageButton_;
    std::shared_ptr<ui::Button> startRecordingButton_;
    std::shared_ptr<ui::Button> screenShotButton_;
    std::shared_ptr<ui::Button> disableAudioButton_;
    std::shared_ptr<ui::Button> panelReconnectButton_;
    std::shared_ptr<net::Reachability> reachability_;

public:
    // ---- construction and life cycle ----
    // The storyboard scene: root view, header panel, waiting text, spinner, Reconnect button.
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;
    // Leaving the navigation stack, whatever removed the screen, tears it down.
    void didMoveToParent(ui::ViewController* parent) override;

    // Player thread.
    void onEventCallback(media::RtmpPlayer& player, int event, const std::string& message) override;

private:
    // Transport.
    // The transport chosen; the HD button shows what it steps under it.
    void useTransport(bool webRtc);
    void qzStartVideoTransport();
    void qzStopVideoTransport();
    void qzHideWaitingUI();
    // Stall recovery and screen state.
    void qzEnsureScreenState();
    void qzShowWaitingUIWithReconnect(bool reconnect);
    void qzSetReconnectVisible(bool visible);
    void qzRestoreLayerOrder();
    void qzLayoutBottomChrome();
    static ui::Color toggleOnColor();
    static ui::Color toggleOffColor();
    bool qzWebRtcWanted() const;
    void qzPlayerSetMuted(bool muted);
    // The back button: leaves the screen.
    void backButtonPressed();
    QZUserSettingsManager& userSettings() const;
    void applyToggleState(bool on, ui::Button& button);
    void qzApplyTorchAvailability();
    void applyHDButtonState(bool on);
    void qzApplyQualityLevelButton();

    // Stops the video only.
    void backButtonPressedTest();
    void loadPlayer();
    void reassertCameraLink();
    static std::shared_ptr<ui::Image> templateImageNamed(const std::string& name);
    void qzShowLiveUI();

    bool stallRecoveryFrozen() const override;
    // Idempotent: timers, observers, the player and (while it still serves this screen) MQTT.
    void qzTeardown();
    // The camera's RTMP address, the base resolved afresh.
    std::string qzRtmpAddress() const;
    // Playback may start on its own (restart, kick, transport switch): the screen is not torn
    // down, its view is in a window (no other screen covers it), the video is not stopped for the
    // background and no picture-in-picture window plays.
    bool qzMayStartPlayback() const;
    // The same, with RTMP the transport in use.
    bool qzMayRestartRtmp() const;
    // Picture hidden, waiting state with the Reconnect buttons, and an online check.
    void qzGiveUpPlayback();
    bool isViewInWindow() const;
    bool stallHasPlayed() const override { return didStartPlaying_; }
    void stallRestart() override;
    void stallGiveUp() override { qzGiveUpPlayback(); }

public:
    // ---- chrome, gestures, background ----
    // Hands the settings screens the camera's code and its current values.
    void prepareForSegue(ui::StoryboardSegue& segue, const std::any& sender) override;

    // ---- remote commands ----
    // Each command sets one field of the camera's record on the service; the next record redraws
    // the buttons from it. A toggle's button stays disabled this long after a press.
    static constexpr double kCommandButtonHold = 1.0;
    static constexpr double kNightModeAutoOff = 300;
    static constexpr double kNightHintDuration = 6.0;
    static constexpr double kTorchMainOnlyDuration = 5.0;

    void lock();
    // Asks the camera to stop its current recording; no button of the screen offers it yet.
    void stopRecording();

private:
    // Chrome, gestures, background.
    void showHUDWithText(const std::string& text);
    void handlePanGesture(ui::PanGestureRecognizer& gesture);
    void moveBottomView();
    void twoFingerPinch(ui::PinchGestureRecognizer& gesture);
    void orientationChanged(const base::Notification& notification);
    // The buttons that turn with the device's orientation.
    std::vector<std::shared_ptr<ui::Button>> rotatingButtons() const;
    void handleEnteredBackground();
    void handleResignActive();
    void handleNetworkChange(const base::Notification& notification);
    void motionSettings();
    void audioMotionSettings();
    void brightnessSettings();
    void sendSound();

    // Remote commands.
    void qzCycleQualityLevel();
    // Button actions. The night-mode button toggles both ways despite its name; the HD button
    // steps the quality level instead while the picture comes over WHEP.
    void disableNightMode();
    void enableHD();
    void changeCamera();
    void changeTorch();

    // The push-permission gate, then `body` on a later turn of the main loop unless the gate
    // showed the allow-in-Settings screen.
    void runPastPushGate(std::function<void(WatchVC&)> body);
    void holdCommandButton(const std::shared_ptr<ui::Button>& button);
    // A command's failure step: `redraw` runs unless the person pressed `button` again since.
    std::function<void()> redrawOnFailure(const std::shared_ptr<ui::Button>& button, std::function<void(WatchVC&)> redraw);
    // The quality level as it stands now, stored and on the button.
    void showQualityLevel();
    void toggleNightMode();
    void toggleHD();
    void switchCamera();
    void toggleTorch();
    void toggleScreenLock();
    void nightModeDidSwitchOn();
    void nightModeAutoOffFired();

    // The pending night-mode auto-off.
    std::shared_ptr<base::Timer> disableNightModeTimer_;

public:
    // ---- end remote commands ----

    // ---- camera state, header and plates, sound, push registration ----
    static constexpr double kRestartKickDelay = 2;
    // The camera's last will shows the offline plate only when the picture is older than this.
    static constexpr double kLastWillAliveWindow = 3;
    static constexpr double kSoundHintDelay = 1.2;
    static constexpr double kSoundHintDuration = 7.0;
    static constexpr double kPushPrimerDelay = 9.0;

private:
    void updateInfo();
    void qzFetchInfoNow();
    // Marks the distress report of the failure run as sent when it returns it.
    std::string qzDistressQuery();
    void qzCheckOnlineNow();

    // network: only a non-empty text counts; battery: only above 0; neither clears a known value.
    void qzApplyHeaderNetwork(const std::optional<std::string>& network, std::optional<double> battery,
                              const std::string& source);
    void qzSetHeaderInfoHidden(bool hidden);

    std::string qzSoundOffKey() const;
    std::string qzCameraSeenKey() const;

    void updateStreamInfoWithDataArray(const nlohmann::json& data);
    // The sound button: toggles mute both ways.
    void disableAudio();
    std::string qzCapabilityQuery() const;

    // Camera state: the record (info query, poll tick, MQTT) and the camera's MQTT state.
    void onMqttInfo(const base::Notification& notification);
    void qzOnMqttState(const base::Notification& notification);
    // online: a non-empty text or nothing; agoSeconds: -1 when unknown.
    void qzApplyOnlineFlag(const std::optional<std::string>& online, int64_t agoSeconds);
    // Header line and plates.
    std::string qzHeaderTitle();
    void qzLayoutHeaderInfo();
    // Sound.
    void qzEnsurePlaybackAudioSession();
    void qzOnAudioInterruption(const base::Notification& notification);
    void qzApplyStartupAudioState();
    void qzApplySoundButtonLook();
    // Push registration.
    void qzAssertPushTag();
    void qzRegisterPushTranslation();
    void qzMaybeArmMonPushPrimer();

    // The info query with the code, the monitor's role and both suffixes.
    std::string infoQueryAddress();
    // The push service's subscription observer.
    void pushSubscriptionDidChange(const std::string& subscriptionId);
    void applyRecordToButtons(const struct MonitorCameraRecord& record);
    void applyIdleCamera();
    void applyBaseOverrides(const struct MonitorCameraRecord& record);
    void applyQualityLevel(std::optional<int32_t> level);
    void applyRecordingMark(bool recording);
    void applyChargingMark(bool charging);
    void kickRestart();
    void restartRtmpAtCurrentBase();
    void sendPushTranslation(const std::string& subscriptionId);
    void showSoundPairHint();
    void presentMonitorPushPrimer();
    ui::View& platesView() override { return *view(); }
    void offlinePlateWillShow() override { qzHideWaitingUI(); }
    void cameraBackgroundPlateWillShow() override;
    void offlinePlateHidden() override { qzEnsureScreenState(); }
    void cameraReturnedFromBackground() override;

    const std::shared_ptr<WatchCameraState> camera_ = std::make_shared<WatchCameraState>();
    LatestPresses commandPresses_;
    WatchStatusLine statusLine_;
    bool qzCamTalkWhep_ = false;
    std::optional<double> qzCamVolume_;
    // The sound button's border as first found, restored on unmute.
    std::optional<ui::Color> qzSoundBorderNormal_;
    bool qzDidSetPushTranslation_ = false;
    bool qzMonPushPrimerArmed_ = false;

    // Removes the push subscription observation when the screen goes.
    std::shared_ptr<const void> qzPushObservation;

public:
    // ---- end camera state, header and plates, sound, push registration ----

    // ---- local recording, screenshots and melodies ----
    static constexpr double kRecordingTick = 0.1;
    static constexpr double kScreenshotFlashDuration = 0.2;
    static constexpr double kScreenshotFontSize = 40;
    static constexpr ui::Point kScreenshotTextOrigin{100, 100};

private:
    void recordingTimerTick();
    // A new image of the image's size (scale 1) with the text drawn on it in white bold.
    static std::shared_ptr<ui::Image> drawText(const std::string& text, const ui::Image& image, ui::Point point);

    // The record button: stops the process's screen recording when one runs, else asks for
    // add-to-Photos access and starts one.
    void startRec();
    void beginScreenRecording();
    // The screenshot button: asks for add-to-Photos access, then saves the picture.
    void takeScreenShot();
    void saveScreenShotToPhotosAlbum();

    void showRecordingState(bool recording);
    // The melody screen gets the camera's code.
    void prepareSendSoundSegue(ui::StoryboardSegue& segue);
    void recordingDidStop(bool saved);
    std::shared_ptr<ui::Image> screenshotSource();
    void flashScreen();

    // Wall time the current recording started.
    double recordingStartDate_ = 0;
    std::shared_ptr<base::Timer> recordingTimer_;

public:
    // ---- end local recording, screenshots and melodies ----

    // ---- WHEP playback, HLS fallback valve, push-to-talk, picture in picture ----
    // (WatchVCWhep.cpp, WatchVCHlsValve.cpp, WatchVCTalk.cpp, WatchVCPip.cpp)


private:
    // Transport steering from the camera's record ("webrtc_base", "video_transport").
    void qzApplyTransportFields(const nlohmann::json& record);
    // Picture in picture and the Reconnect road.
    void qzPipTapped();
    void qzWhepStart();
    void qzWhepFail(const std::string& reason);
    void qzWhepFirstFrame();
    void qzWhepGotSize(double width, double height);
    void qzResetWaitingText();
    void qzEnsurePipButton();
    void reconnectMethd();
    void reconnectButton();
    void sendPushInfoToServer();

    void qzWhepSwitchTransport(bool wanted);
    // Picture in picture runs or starts, for any camera.
    static bool qzPipRuns();

    std::shared_ptr<ui::Button> qzPipButton_;

    void whepFirstFrame() override { qzWhepFirstFrame(); }
    void whepGotSize(double width, double height) override { qzWhepGotSize(width, height); }
    void whepFailed(const std::string& reason) override { qzWhepFail(reason); }
    bool whepWatchPaused() const override;
    void whepFrozen() override { pictureFrozen(); }
    void whepAlive(double wallTime) override { markPictureAlive(wallTime); }
    void whepRestartDue() override;
    WatchHlsValve::Host::Watch hlsWatch() const override;
    ui::View& hlsPictureView() override;
    void hlsUnavailable() override;
    void hlsTimeAdvanced(double currentTime) override;
    void hlsFrozen() override { pictureFrozen(); }
    // A picture that stood still (WHEP or HLS) is a stall signal.
    void pictureFrozen();

    void qzPipStarted(bool webRtcForm);

    const std::string& talkCode() const override { return codeValue_; }
    bool talkCameraPlaysWhep() const override { return qzCamTalkWhep_; }
    std::optional<double> talkCameraVolume() const override { return qzCamVolume_; }
    void talkAskForMicrophone() override;
    bool talkMonitorMuted() const override { return audioDisabled_; }
    void talkSetPlaybackMuted(bool muted) override { qzPlayerSetMuted(muted); }
    bool talkPictureOverWhep() const override { return qzUseWebRtc_; }
    void talkSetWhepSound(bool enabled) override;
    void talkEnablePlayerSound() override;
    bool talkPlayerMayKick() const override;
    void talkStopPlayer() override;
    void talkRestartPlayer() override;
    ui::Button& talkButton() override { return *recordVoiceButton_; }
    std::shared_ptr<ui::View> talkRootView() override { return view(); }
    double talkPanelTop() override;

public:
    // ---- end WHEP playback, HLS fallback valve, push-to-talk, picture in picture ----

    // ---- voice messages ----
    static constexpr double kVoiceMaximumDuration = 30;
    // After an upload the session goes back to play-and-record on the speaker this much later.
    static constexpr double kVoiceSessionDelay = 1.5;

private:
    // The recorder's result: uploads the file to the service, then closes the recorder.
    void audioRecorderControllerDidFinish(const std::shared_ptr<ui::ViewController>& recorder,
                                          const std::string& path);
    // The voice button: past the push-permission gate, presents a new recorder.
    void showRecorder();
    // Closes the recorder and tells how the upload went.
    void voiceUploadEnded(const std::shared_ptr<ui::ViewController>& recorder, bool uploaded);
    // Forwards the recorder's result to the screen.
    std::shared_ptr<PXAudioRecorderViewControllerDelegate> qzVoiceDelegate_;

public:
    // ---- end voice messages ----

private:
    // Construction steps, in their order.
    void pinHeaderToTop();
    void loadBannerIfWanted();
    void buildBottomPanel();
    void observeOrientation();
    void buildPlayerView();
    void startInfoPollTimer();
    void buildHeaderButtons();
    void buildHeaderTitle();
    void observeMqtt();
    void startMqtt();
    void buildRecordingIndicator();
    void buildBatteryLine();
    void buildPanelButtons();
    void tintPanelButtons();
    void buildPanelRows();
    void titleWaitingTexts();
    void configurePlayer();
    void showOpeningState();
    void observeApplicationAndNetwork();
    void buildBottomFiller();
    std::shared_ptr<ui::Button> makeRoundButton(const ui::Rect& frame, const std::string& imageName);
    void restartRtmpKeepingPicture();
    void performGatedSegue(const std::string& identifier);
    void journalPlayerEvent(const media::RtmpPlayer& player, int event, const std::string& message);

    bool tornDown_ = false;
    bool codeRefused_ = false;
};
