// Detection settings: each control sends its remote command at once; switching a detection on
// or off always leaves that detection's automatic recording off.
#include "monitor/MotionSettings.h"

#include <array>

#include <nlohmann/json.hpp>

#include "core/QZHUD.h"
#include "core/QZLocalizationSystem.h"
#include "core/QZToast.h"
#include "core/widgets/AllowSettings.h"
#include "core/Palette.h"
#include "monitor/RemoteCommand.h"
#include "monitor/SettingsScreenTop.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/system/NotificationPermission.h"
#include "platform/system/PushService.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Switch.h"

// The members and texts of one kind of detection.
struct MotionSettings::Names {
    // The remote command that switches the detection itself, sent with enabled 1 or 0.
    const char* detectionEndpoint;
    // The remote command for automatic recording on a detection, sent with enabled 1 or 0.
    const char* recordingEndpoint;
    // The remote command for the recording length, which carries the seconds in its enabled field.
    const char* lengthEndpoint;
    // Localization keys for the HUD shown after a successful detection or recording command.
    const char* detectionOnText;
    const char* detectionOffText;
    const char* recordingOnText;
    const char* recordingOffText;
    // The user-defaults key that keeps this kind's selected length segment.
    const char* segmentKey;
};

namespace {

// Segment index 0, 1 and 2 maps to 10, 30 and 60 seconds, in the same order as the labels in
// makeLengthControl.
constexpr std::array<int, 3> kRecordingSeconds = {10, 30, 60};
constexpr double kSwitchRowHeight = 44;

// Process-wide: the hint shows once per run of the application.
bool dndHintUsed = false;

int secondsForSegment(int segment) {
    // An index outside 0..2, such as -1 when no segment is selected, sends 0 seconds.
    if (segment < 0 || segment >= static_cast<int>(kRecordingSeconds.size())) return 0;
    return kRecordingSeconds[static_cast<size_t>(segment)];
}

std::shared_ptr<ui::Label> makeLabel(double y, double width, double height, const ui::Font& font,
                                     const ui::Color& color) {
    auto label = std::make_shared<ui::Label>(ui::Rect{SettingsScreenTop::kSideMargin, y, width, height});
    label->setFont(font);
    label->setTextColor(color);
    label->setNumberOfLines(0);
    return label;
}

std::shared_ptr<ui::Switch> makeSwitch(double y, double width) {
    // The switch is right-aligned: its x is the margin plus the content width minus the switch
    // width, so its right edge meets the content edge.
    return std::make_shared<ui::Switch>(
        ui::Rect{SettingsScreenTop::kSideMargin + width - ui::Switch::kSize.width, y, ui::Switch::kSize.width, ui::Switch::kSize.height});
}

std::shared_ptr<ui::SegmentedControl> makeLengthControl(double y, double width) {
    // The order of the labels must match kRecordingSeconds, because the selected index is looked
    // up there.
    auto control = std::make_shared<ui::SegmentedControl>(std::vector<std::string>{"10 s", "30 s", "60 s"});
    control->setFrame({SettingsScreenTop::kSideMargin, y, width, 32});
    return control;
}

}  // namespace

// The tables are function statics built once, so the returned references live for the whole
// program. This is why the command callbacks can capture &names.
const MotionSettings::Names& MotionSettings::namesOf(Kind kind) {
    static const Names motion{"send_videomotion.php",
                              "send_auto_video.php",
                              "send_auto_video_time.php",
                              "monitoring.motion_alert_title_on",
                              "monitoring.motion_alert_title_off",
                              "monitoring.motion_alert_title_on_save",
                              "monitoring.motion_alert_title_off_save",
                              kSelectedSegmentVideoKey};
    static const Names sound{"send_audiomotion.php",
                             "send_auto_audio.php",
                             "send_auto_audio_time.php",
                             "monitoring.audiomotion_alert_title_on",
                             "monitoring.audiomotion_alert_title_off",
                             "monitoring.audiomotion_alert_title_on_save",
                             "monitoring.audiomotion_alert_title_off_save",
                             kSelectedSegmentAudioKey};
    // Any kind other than motion reads as sound.
    return kind == Kind::motion ? motion : sound;
}

std::shared_ptr<ui::Switch> MotionSettings::detectionSwitchOf(Kind kind) const {
    return kind == Kind::motion ? videoMotionSwitch_ : audioMotionSwitch_;
}

std::shared_ptr<ui::Switch> MotionSettings::recordingSwitchOf(Kind kind) const {
    return kind == Kind::motion ? saveSwitch_ : saveSwitchAudio_;
}

std::shared_ptr<ui::SegmentedControl> MotionSettings::segmentOf(Kind kind) const {
    return kind == Kind::motion ? segmentControl_ : segmentControlAudio_;
}

// ---- views ----

void MotionSettings::loadView() {
    const double width = ui::Screen::main().bounds().width() - 2 * SettingsScreenTop::kSideMargin;
    auto top = SettingsScreenTop::build(weakly(&MotionSettings::backButton));
    auto root = top.root;
    backArrow_ = top.backArrow;
    titleLabel_ = top.titleLabel;
    // The title may wrap because the detection titles can be long.
    titleLabel_->setNumberOfLines(0);
    // Each kind's switches and length stand in the same rows, beside the two labels; only the
    // kind the screen is about shows.
    mainLabel_ = makeLabel(120, width - 60, kSwitchRowHeight, ui::Font::system(16), ui::Color::white());
    videoMotionSwitch_ = makeSwitch(126, width);
    audioMotionSwitch_ = makeSwitch(126, width);
    secLabel_ = makeLabel(120 + kSwitchRowHeight, width - 60, kSwitchRowHeight, ui::Font::system(16), ui::Color::white());
    saveSwitch_ = makeSwitch(126 + kSwitchRowHeight, width);
    saveSwitchAudio_ = makeSwitch(126 + kSwitchRowHeight, width);
    segmentControl_ = makeLengthControl(130 + 2 * kSwitchRowHeight, width);
    segmentControlAudio_ = makeLengthControl(130 + 2 * kSwitchRowHeight, width);
    defLabel_ = makeLabel(130 + 3 * kSwitchRowHeight, width, 80, ui::Font::system(14), Palette::secondaryGrey());
    // A hidden container as large as the root; the controls of the kind not shown are moved into
    // it, so they keep their state and actions but stay unseen.
    otherKindControls_ = std::make_shared<ui::View>(root->bounds());
    otherKindControls_->setHidden(true);

    onAction(*videoMotionSwitch_, ui::ControlEvent::valueChanged, &MotionSettings::videoSwitch);
    onAction(*audioMotionSwitch_, ui::ControlEvent::valueChanged, &MotionSettings::audioSwitch);
    onAction(*saveSwitch_, ui::ControlEvent::valueChanged, &MotionSettings::saveVideos);
    onAction(*saveSwitchAudio_, ui::ControlEvent::valueChanged, &MotionSettings::saveVideosAudio);
    // Only segmented controls are bound to these handlers, so the static_cast of sender holds; the
    // handlers need its selected index.
    onAction(*segmentControl_, ui::ControlEvent::valueChanged, [](MotionSettings& self, ui::Control& sender) {
        self.selectSegmentVideo(static_cast<ui::SegmentedControl&>(sender));
    });
    onAction(*segmentControlAudio_, ui::ControlEvent::valueChanged, [](MotionSettings& self, ui::Control& sender) {
        self.selectSegmentAudio(static_cast<ui::SegmentedControl&>(sender));
    });

    for (const std::shared_ptr<ui::View>& view :
         std::initializer_list<std::shared_ptr<ui::View>>{mainLabel_, videoMotionSwitch_,
                                                           audioMotionSwitch_, secLabel_, saveSwitch_, saveSwitchAudio_,
                                                           segmentControl_, segmentControlAudio_, defLabel_,
                                                           otherKindControls_}) {
        // Views are added in list order, so otherKindControls_ ends up above the rest.
        root->addSubview(view);
    }
    setView(root);
}

// ---- appearance ----

void MotionSettings::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    // The order matters. Controls are placed before texts. showDetectionSwitches disables
    // recording switches and showRecordingSwitches may enable them again. allowOneKindOfRecording
    // then disables after those enablings, and the stored segments come last.
    showControlsOfOneKind();
    showTexts();
    showDetectionSwitches();
    showRecordingSwitches();
    allowOneKindOfRecording();
    showStoredSegments();
}

// The labels name one kind; the other kind's controls keep working unseen, off the screen.
void MotionSettings::showControlsOfOneKind() {
    // Only "audio" shows the sound controls; any other value of what_, including an empty one,
    // shows motion.
    const Kind shown = what_ == "audio" ? Kind::sound : Kind::motion;
    for (const Kind kind : {Kind::motion, Kind::sound}) {
        const auto& holder = kind == shown ? view() : otherKindControls_;
        for (const std::shared_ptr<ui::View>& control : std::initializer_list<std::shared_ptr<ui::View>>{
                 detectionSwitchOf(kind), recordingSwitchOf(kind), segmentOf(kind)}) {
            // A control already in the right holder is not added again.
            if (control->superview() != holder) holder->addSubview(control);
        }
    }
}

void MotionSettings::showTexts() {
    const char* titleKey;
    const char* secondaryKey;
    if (what_ == "motion") {
        titleKey = "monitoring.motion_title";
        secondaryKey = "monitoring.motion_save";
    } else if (what_ == "audio") {
        titleKey = "monitoring.audiomotion_title";
        secondaryKey = "monitoring.audiomotion_save";
    } else {
        // For any what_ other than "motion" or "audio", every label keeps its current text.
        return;
    }
    titleLabel_->setText(localized(titleKey));
    mainLabel_->setText(localized(titleKey));
    secLabel_->setText(localized(secondaryKey));
    // Both kinds share one subtitle key.
    defLabel_->setText(localized("monitoring.motion_subtitle"));
}

void MotionSettings::showDetectionSwitches() {
    audioMotionSwitch_->setOn(audioMotion_);
    // This step only disables; enabling a recording switch is left to showRecordingSwitches.
    if (!audioMotion_) saveSwitchAudio_->setEnabled(false);
    videoMotionSwitch_->setOn(videoMotion_);
    if (!videoMotion_) saveSwitch_->setEnabled(false);
}

void MotionSettings::showRecordingSwitches() {
    // Recording shows as on only when the detection is on and the server reports automatic video.
    // Otherwise the switch is off and the length control hidden.
    const bool recordsOnMotion = videoMotion_ && autoVideoOnServer_;
    saveSwitch_->setOn(recordsOnMotion);
    if (recordsOnMotion) saveSwitch_->setEnabled(true);
    segmentControl_->setHidden(!recordsOnMotion);

    const bool recordsOnSound = audioMotion_ && autoAudioOnServer_;
    saveSwitchAudio_->setOn(recordsOnSound);
    if (recordsOnSound) saveSwitchAudio_->setEnabled(true);
    segmentControlAudio_->setHidden(!recordsOnSound);
}

void MotionSettings::allowOneKindOfRecording() {
    // Whichever recording switch is on disables the other; when both are on, both end up disabled.
    if (saveSwitch_->isOn()) saveSwitchAudio_->setEnabled(false);
    if (saveSwitchAudio_->isOn()) saveSwitch_->setEnabled(false);
}

void MotionSettings::showStoredSegments() {
    auto& defaults = base::UserDefaults::standard();
    // The index is the one sendRecordingLength stored for each kind.
    segmentControl_->setSelectedSegmentIndex(static_cast<int>(defaults.integerForKey(kSelectedSegmentVideoKey)));
    segmentControlAudio_->setSelectedSegmentIndex(static_cast<int>(defaults.integerForKey(kSelectedSegmentAudioKey)));
}

// ---- actions ----

void MotionSettings::videoSwitch() { detectionSwitched(Kind::motion); }

void MotionSettings::audioSwitch() { detectionSwitched(Kind::sound); }

void MotionSettings::saveVideos() { saveVideosMethod(true); }

void MotionSettings::saveVideosAudio() { saveAudiosMethod(true); }

void MotionSettings::selectSegmentVideo(const ui::SegmentedControl& sender) {
    sendRecordingLength(Kind::motion, sender.selectedSegmentIndex());
}

void MotionSettings::selectSegmentAudio(const ui::SegmentedControl& sender) {
    sendRecordingLength(Kind::sound, sender.selectedSegmentIndex());
}

void MotionSettings::backButton() {
    if (auto navigation = navigationController()) navigation->popViewController(true);
}

void MotionSettings::detectionSwitched(Kind kind) {
    const auto detectionSwitch = detectionSwitchOf(kind);
    // Switching off sends at once without a permission check; switching on must first pass the
    // push permission check.
    if (!detectionSwitch->isOn()) {
        setDetection(kind, false);
        return;
    }
    // proceed holds the screen strongly, so the command is still sent if the person leaves during
    // the permission prompt.
    ensurePushPermissionForSwitch(detectionSwitch, [self = strongSelf(this), kind] { self->setDetection(kind, true); });
}

// ---- operations ----

void MotionSettings::enableVideoMotion() { setDetection(Kind::motion, true); }

void MotionSettings::disableVideoMotion() { setDetection(Kind::motion, false); }

void MotionSettings::enableAudioMotion() { setDetection(Kind::sound, true); }

void MotionSettings::disableAudioMotion() { setDetection(Kind::sound, false); }

// Both commands go out at once and do not wait for each other: the detection command and an
// automatic-recording-off command. The recording switch is reset before either reply comes back.
void MotionSettings::setDetection(Kind kind, bool on) {
    const Names& names = namesOf(kind);
    RemoteCommand::send(
        names.detectionEndpoint, translationCode_, "enabled", on ? 1 : 0,
        [self = strongSelf(this), on, &names] {
            self->showHUDWithText(localized(on ? names.detectionOnText : names.detectionOffText));
            // The do-not-disturb hint follows only a successful switch-on.
            if (on) self->qzShowDndHintDelayed();
        },
        // The camera never heard of it: the switch must not claim a detection that is not running
        // (or hide one that is); recording can be switched only while the detection is on.
        [self = strongSelf(this), kind, on] {
            // On failure the switch goes back to its earlier state, and the recording switch's
            // enabling follows it. A failed switch-on leaves the detection off and recording
            // disabled.
            self->detectionSwitchOf(kind)->setOn(!on, true);
            self->recordingSwitchOf(kind)->setEnabled(!on);
        });
    // A detection switched either way starts without automatic recording; the person can then
    // turn recording on only while the detection is on.
    const auto recordingSwitch = recordingSwitchOf(kind);
    recordingSwitch->setOn(false, true);
    recordingSwitch->setEnabled(on);
    // showText false: the reply shows no HUD, and a failure does not turn the switch back.
    sendAutomaticRecording(kind, false);
}

void MotionSettings::saveVideosMethod(bool showText) { sendAutomaticRecording(Kind::motion, showText); }

void MotionSettings::saveAudiosMethod(bool showText) { sendAutomaticRecording(Kind::sound, showText); }

void MotionSettings::sendAutomaticRecording(Kind kind, bool showText) {
    const Names& names = namesOf(kind);
    // The command follows what the switch now shows, so setDetection's reset to off is what gets
    // sent.
    const bool on = recordingSwitchOf(kind)->isOn();
    // The length control is visible only while recording is on, and this is set before any reply.
    segmentOf(kind)->setHidden(!on);
    RemoteCommand::send(
        names.recordingEndpoint, translationCode_, "enabled", on ? 1 : 0,
        [self = strongSelf(this), on, showText, &names] {
            if (showText) self->showHUDWithText(localized(on ? names.recordingOnText : names.recordingOffText));
        },
        // A switch the person flipped goes back when the camera never heard of it.
        [self = strongSelf(this), kind, on, showText] {
            // A silent send, as from setDetection, leaves the switch alone on failure.
            if (!showText) return;
            self->recordingSwitchOf(kind)->setOn(!on, true);
            // The length control's hidden state is turned back to match the reverted switch.
            self->segmentOf(kind)->setHidden(on);
        });
}

void MotionSettings::sendRecordingLength(Kind kind, int segment) {
    const Names& names = namesOf(kind);
    // The index is stored before sending and is kept whatever the reply; no callbacks are given.
    base::UserDefaults::standard().setInteger(segment, names.segmentKey);
    // The seconds go under the enabled key; segment 1, for example, sends 30.
    RemoteCommand::send(names.lengthEndpoint, translationCode_, "enabled", secondsForSegment(segment));
}

// ---- push permission ----

void MotionSettings::ensurePushPermissionForSwitch(const std::shared_ptr<ui::Switch>& detectionSwitch,
                                                   std::function<void()> proceed) {
    // The status arrives on a background thread; everything after it runs on the main queue.
    sys::NotificationPermission::getStatus(
        [self = strongSelf(this), detectionSwitch, proceed = std::move(proceed)](sys::PushPermission status) {
            // The status may arrive off the main thread, so the decision runs on the main queue,
            // where the switch and screens are touched.
            base::RunLoop::main().post([self, detectionSwitch, proceed, status] {
                switch (status) {
                case sys::PushPermission::notDetermined:
                    // Not asked yet: the person is prompted, and proceed waits for their answer.
                    self->askForPushPermission(detectionSwitch, proceed);
                    break;
                case sys::PushPermission::denied:
                    // Denied: the switch goes back off and the settings screen is shown. proceed
                    // is never called, so no command is sent.
                    detectionSwitch->setOn(false, true);
                    self->presentAllowInSettings();
                    break;
                default:
                    // Any other status goes straight on to the command.
                    proceed();
                    break;
                }
            });
        });
}

void MotionSettings::askForPushPermission(const std::shared_ptr<ui::Switch>& detectionSwitch,
                                          std::function<void()> proceed) {
    // The switch stays off while the prompt is up and is turned back on only if the person
    // accepts.
    detectionSwitch->setOn(false, true);
    sys::PushService::shared().promptForPushNotifications(
        [detectionSwitch, proceed = std::move(proceed)](bool accepted) {
            // A declined prompt leaves the switch off and sends nothing.
            if (!accepted) return;
            base::RunLoop::main().post([detectionSwitch, proceed] {
                detectionSwitch->setOn(true, true);
                proceed();
            });
        });
}

void MotionSettings::presentAllowInSettings() {
    auto allowSettings = std::dynamic_pointer_cast<AllowSettings>(
        ui::Storyboard::main()->instantiateViewController(AllowSettings::kStoryboardIdentifier));
    // When the storyboard entry is not an AllowSettings screen, nothing is shown.
    if (!allowSettings) return;
    allowSettings->setAllowSettingsForPushNotifications(true);
    present(allowSettings, true);
}

// ---- texts ----

void MotionSettings::qzShowDndHintDelayed() {
    // The flag is process-wide, so at most one hint shows per run, even across different
    // MotionSettings screens.
    if (dndHintUsed) return;
    dndHintUsed = true;
    // After kDndHintDelay the toast shows only while the view is loaded and still in a window, so
    // a screen the person has left shows nothing.
    base::RunLoop::main().postAfter(kDndHintDelay, weakly([](MotionSettings& self) {
        const auto view = self.viewIfLoaded();
        if (!view || !view->window()) return;
        QZToast::show(localized("detector.dnd_hint"), view, kDndHintDuration);
    }));
}

void MotionSettings::showHUDWithText(const std::string& text) { QZHUD::showText(text, view(), kHudDuration); }

// Clears the once-per-run flag so a test can see the hint again.
void MotionSettings::resetDndHintForTesting() { dndHintUsed = false; }

