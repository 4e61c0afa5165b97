#pragma once
// The monitor's detection settings for one camera: motion detection and sound detection on or
// off, automatic recording on each, and the length of such recordings (10, 30 or 60 s). Every
// change goes to the service at once as a remote command; the camera phone picks it up from its
// record. Switching a detection on first makes sure push notifications are allowed, because
// detection alerts reach the monitor as pushes. The screen keeps no state beyond its inputs and
// controls: a failed request changes nothing, and the controls keep what the person set.
// WatchVC opens it with `what` "motion" or "audio", which only selects the texts.
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/ViewController.h"

namespace ui {
class Button;
class Label;
class SegmentedControl;
class Switch;
}  // namespace ui

class MotionSettings : public ui::ViewController {
public:
    // User defaults: the recording length last chosen on this phone, shared by all cameras.
    static constexpr const char* kSelectedSegmentVideoKey = "selectedSegmentVideo";
    static constexpr const char* kSelectedSegmentAudioKey = "selectedSegmentAudio";
    static constexpr double kHudDuration = 2.0;
    static constexpr double kDndHintDelay = 2.3;
    static constexpr double kDndHintDuration = 5.0;

    // Inputs, set while WatchVC prepares the segue.
    const std::string& translationCode() const { return translationCode_; }
    void setTranslationCode(std::string value) { translationCode_ = std::move(value); }
    const std::string& what() const { return what_; }
    void setWhat(std::string value) { what_ = std::move(value); }
    bool videoMotion() const { return videoMotion_; }
    void setVideoMotion(bool value) { videoMotion_ = value; }
    bool audioMotion() const { return audioMotion_; }
    void setAudioMotion(bool value) { audioMotion_ = value; }
    bool autoVideoOnServer() const { return autoVideoOnServer_; }
    void setAutoVideoOnServer(bool value) { autoVideoOnServer_ = value; }
    bool autoAudioOnServer() const { return autoAudioOnServer_; }
    void setAutoAudioOnServer(bool value) { autoAudioOnServer_ = value; }

    // Controls.
    const std::shared_ptr<ui::Button>& backArrow() const { return backArrow_; }
    const std::shared_ptr<ui::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<ui::Label>& mainLabel() const { return mainLabel_; }
    const std::shared_ptr<ui::Label>& secLabel() const { return secLabel_; }
    const std::shared_ptr<ui::Label>& defLabel() const { return defLabel_; }
    const std::shared_ptr<ui::Switch>& videoMotionSwitch() const { return videoMotionSwitch_; }
    const std::shared_ptr<ui::Switch>& audioMotionSwitch() const { return audioMotionSwitch_; }
    const std::shared_ptr<ui::Switch>& saveSwitch() const { return saveSwitch_; }
    const std::shared_ptr<ui::Switch>& saveSwitchAudio() const { return saveSwitchAudio_; }
    const std::shared_ptr<ui::SegmentedControl>& segmentControl() const { return segmentControl_; }
    const std::shared_ptr<ui::SegmentedControl>& segmentControlAudio() const { return segmentControlAudio_; }

    void loadView() override;
    void viewWillAppear(bool animated) override;

    // Actions of the controls.
    void videoSwitch();
    void audioSwitch();
    void saveVideos();
    void saveVideosAudio();
    void selectSegmentVideo(const ui::SegmentedControl& sender);
    void selectSegmentAudio(const ui::SegmentedControl& sender);
    void backButton();

    // Operations behind them.
    void enableVideoMotion();
    void disableVideoMotion();
    void enableAudioMotion();
    void disableAudioMotion();
    // showText: the person flipped the recording switch, so its success text is shown.
    void saveVideosMethod(bool showText);
    void saveAudiosMethod(bool showText);
    // Runs proceed (main thread) once notifications are allowed; else the switch goes back off.
    void ensurePushPermissionForSwitch(const std::shared_ptr<ui::Switch>& detectionSwitch,
                                       std::function<void()> proceed);
    // The do-not-disturb hint: once per run of the application, 2.3 s after the first call.
    void qzShowDndHintDelayed();
    void showHUDWithText(const std::string& text);

    // A new run of the application as far as the do-not-disturb hint knows.
    static void resetDndHintForTesting();

private:
    std::string translationCode_;
    std::string what_;
    bool videoMotion_ = false;
    bool audioMotion_ = false;
    bool autoVideoOnServer_ = false;
    bool autoAudioOnServer_ = false;
    std::shared_ptr<ui::Button> backArrow_;
    std::shared_ptr<ui::Label> titleLabel_;
    std::shared_ptr<ui::Label> mainLabel_;
    std::shared_ptr<ui::Label> secLabel_;
    std::shared_ptr<ui::Label> defLabel_;
    std::shared_ptr<ui::Switch> videoMotionSwitch_;
    std::shared_ptr<ui::Switch> audioMotionSwitch_;
    std::shared_ptr<ui::Switch> saveSwitch_;
    std::shared_ptr<ui::Switch> saveSwitchAudio_;
    std::shared_ptr<ui::SegmentedControl> segmentControl_;
    std::shared_ptr<ui::SegmentedControl> segmentControlAudio_;
    // Holds the controls of the kind the screen is not about, hidden.
    std::shared_ptr<ui::View> otherKindControls_;

    enum class Kind { motion, sound };
    struct Names;
    static const Names& namesOf(Kind kind);
    std::shared_ptr<ui::Switch> detectionSwitchOf(Kind kind) const;
    std::shared_ptr<ui::Switch> recordingSwitchOf(Kind kind) const;
    std::shared_ptr<ui::SegmentedControl> segmentOf(Kind kind) const;

    void showControlsOfOneKind();
    void showTexts();
    void showDetectionSwitches();
    void showRecordingSwitches();
    void allowOneKindOfRecording();
    void showStoredSegments();

    void detectionSwitched(Kind kind);
    void setDetection(Kind kind, bool on);
    void sendAutomaticRecording(Kind kind, bool showText);
    void sendRecordingLength(Kind kind, int segment);
    void askForPushPermission(const std::shared_ptr<ui::Switch>& detectionSwitch, std::function<void()> proceed);
    void presentAllowInSettings();
};
