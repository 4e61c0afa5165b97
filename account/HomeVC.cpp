/*
 * Builds the home screen's views in code, sizes the two role cards to fit their translated text,
 * and runs the checks and permission steps that start from this screen. viewDidLoad registers the
 * notification observers. viewWillAppear refreshes the text and decides what the first start
 * needs. viewDidAppear checks for an opened push and a waiting connect code. The camera road goes
 * from goToStream through the primer to goToStreamCore (camera permission), then requestAudio
 * (microphone), then the camera segue; any refusal ends on the allow-settings screen. The steps
 * share their state through keys in the standard user defaults, not through fields.
 */
#include "account/HomeVC.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "account/AccountStoryboard.h"
#include "account/AdPopupCounter.h"
#include "account/FirstStart.h"
#include "account/Login.h"
#include "account/LiveViewInputs.h"
#include "core/AppKeys.h"
#include "core/DefaultsKeys.h"
#include "core/QZDiagnostics.h"
#include "core/QZLocalizationSystem.h"
#include "core/QZUserSettingsManager.h"
#include "core/widgets/AllowSettings.h"
#include "core/Palette.h"
#include "core/widgets/QZPermissionPrimer.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/media/AudioSession.h"
#include "platform/system/CameraPermission.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"

namespace {

// Sets the line spacing on the attributed text itself, so the height that sizeThatFits measures in
// layOutRoleCards already includes it.
ui::AttributedString centredWithSpacing(const std::string& text) {
    ui::AttributedString attributed(text);
    attributed.paragraph().lineSpacing = 4;
    attributed.paragraph().alignment = ui::TextAlignment::center;
    return attributed;
}

// A line count of 0 lets the label wrap to as many lines as it needs; the card heights depend on
// this.
std::shared_ptr<ui::Label> whiteLabel(const ui::Rect& frame) {
    auto label = std::make_shared<ui::Label>(frame);
    label->setTextColor(ui::Color::white());
    label->setTextAlignment(ui::TextAlignment::center);
    label->setNumberOfLines(0);
    return label;
}

// The role cards: where the first starts, the space around and between them.
constexpr double kFirstCardTop = 170;
// A card is never shorter than this, however short its text.
constexpr double kSmallestCardHeight = 120;
constexpr double kCardPadding = 20;
constexpr double kTitleGap = 8;
constexpr double kCardGap = 30;

// Compares the byte count, not the character count; an absent value gives false.
bool isEightLong(const std::optional<std::string>& text) { return text && text->size() == 8; }

}  // namespace

HomeVC::HomeVC() = default;

// Drops the observations that viewDidLoad registered.
HomeVC::~HomeVC() { base::NotificationCenter::defaultCenter().removeObserver(this); }


QZUserSettingsManager& HomeVC::userSettings() const { return QZUserSettingsManager::sharedInstance(); }

// The storyboard's scene: the subtitle and the two role cards, each covered by its control.
void HomeVC::loadView() {
    // The frame is only a starting size; the flexible-width mask lets the subtitle and cards
    // stretch when the real frame is set. Cards at x 20 with width 350 leave 20 points on each
    // side.
    auto root = std::make_shared<ui::View>(ui::Rect{0, 0, 390, 844});
    root->setBackgroundColor(Palette::darkSurface());
    const unsigned width = ui::Autoresizing::flexibleWidth;
    subtitleLabel_ = whiteLabel({20, 80, 350, 60});
    subtitleLabel_->setAutoresizingMask(width);
    root->addSubview(subtitleLabel_);

    // The tuples hold pointers to the members, so the loop fills the fields for both cards. Each
    // button fills its card and is added last, so it lies above the labels and takes the touches.
    for (auto [card, title, explanation, button] :
         {std::tuple{&firstView_, &streamLabel_, &firstLabel_, &streamButton_},
          std::tuple{&secondView_, &watchLabel_, &secondLabel_, &watchButton_}}) {
        *card = std::make_shared<ui::View>(ui::Rect{20, kFirstCardTop, 350, kSmallestCardHeight});
        (*card)->setAutoresizingMask(width);
        *title = whiteLabel({kCardPadding, kCardPadding, 350 - 2 * kCardPadding, 30});
        (*title)->setFont(ui::Font::system(22, ui::FontWeight::semibold));
        *explanation = whiteLabel({kCardPadding, kCardPadding + 30, 350 - 2 * kCardPadding, 60});
        *button = std::make_shared<ui::Button>((*card)->bounds());
        (*button)->setAutoresizingMask(ui::Autoresizing::flexibleWidth | ui::Autoresizing::flexibleHeight);
        (*card)->addSubview(*title);
        (*card)->addSubview(*explanation);
        (*card)->addSubview(*button);
        root->addSubview(*card);
    }
    // The targets are wired after the loop because each card leads somewhere different.
    onAction(*streamButton_, ui::ControlEvent::touchUpInside, &HomeVC::goToStream);
    onAction(*watchButton_, ui::ControlEvent::touchUpInside, &HomeVC::openMonitoring);
    // The flexible left margin keeps the menu button against the right edge as the width changes.
    menuButton_ = std::make_shared<ui::Button>(ui::Rect{330, 40, 44, 36});
    menuButton_->setAutoresizingMask(ui::Autoresizing::flexibleLeftMargin);
    menuButton_->setImage(ui::Image::named("menu_icon"));
    onAction(*menuButton_, ui::ControlEvent::touchUpInside, &HomeVC::showMenu);
    root->addSubview(menuButton_);
    setView(root);
}

void HomeVC::viewDidLoad() {
    // This observer handles a code that arrives while the screen is already showing; viewDidAppear
    // handles a code that was stored earlier.
    observe(AppNotification::kPendingConnectCode, nullptr, &HomeVC::qzHandlePendingConnect);
    // Needs the cards that loadView built, which exist by now.
    styleRoleCards();
    askForReview();
    observe(AppNotification::kRecordingPush, nullptr, &HomeVC::recordingPush);
    observe(AppNotification::kOpenEventLog, nullptr, &HomeVC::openEventLog);
    // A language change re-runs updateUI, which also re-sizes the cards for the new text.
    observe(kUpdateLanguageNotification, nullptr, &HomeVC::updateUI);
    // The push pre-prompt waits until the first sign-in screen has closed.
    if (base::UserDefaults::standard().boolForKey(kLoginShownKey)) {
        AllowSettings::presentPushPrePromptIfNeededFromViewContoller(strongSelf(this));
    } else {
        observe(kLoginDidDismissNotification, nullptr, &HomeVC::loginDidDismissNotification);
    }
}

void HomeVC::viewWillAppear(bool animated) {
    // Runs on every appearance, so text changed while the screen was covered is current before it
    // shows.
    updateUI();
    decideFirstStart();
    AdPopupCounter::countAppearance(strongSelf(this));
}

void HomeVC::viewDidAppear(bool animated) {
    // Both checks need the screen to be in its window and on top, which is only true once it has
    // appeared.
    recordingPush();
    qzHandlePendingConnect();
}

void HomeVC::updateUI() { setLocalizedStrings(); }

void HomeVC::setLocalizedStrings() {
    subtitleLabel_->setText(localized("main.subtitle"));
    streamLabel_->setText(localized("home.streaming_title"));
    watchLabel_->setText(localized("home.monitoring_title"));
    firstLabel_->setAttributedText(centredWithSpacing(localized("home.streaming_subtitle")));
    secondLabel_->setAttributedText(centredWithSpacing(localized("home.monitoring_subtitle")));
    // Must follow the text updates, because the card heights are measured from that text.
    layOutRoleCards();
}

// Each card holds its title and explanation, centred, and is as high as they need.
void HomeVC::layOutRoleCards() {
    double top = kFirstCardTop;
    for (auto [card, title, explanation] : {std::tuple{firstView_, streamLabel_, firstLabel_},
                                            std::tuple{secondView_, watchLabel_, secondLabel_}}) {
        // Example: with a 350-wide card, inner is 310. A title of 27 and an explanation of 61.2
        // (rounded up to 62) give content 27 + 8 + 62 = 97 and height max(120, 137) = 137. The
        // next card then starts at 170 + 137 + 30 = 337.
        const double inner = card->bounds().width() - 2 * kCardPadding;
        const double titleHeight = std::ceil(title->sizeThatFits({inner, 0}).height);
        const double textHeight = std::ceil(explanation->sizeThatFits({inner, 0}).height);
        const double content = titleHeight + kTitleGap + textHeight;
        const double height = std::max(kSmallestCardHeight, content + 2 * kCardPadding);
        // This gap only differs from the padding when the minimum height wins. For example,
        // content 55 gives height 120 and a top of 32.5.
        const double contentTop = (height - content) / 2;
        card->setFrame({card->frame().x(), top, card->frame().width(), height});
        title->setFrame({kCardPadding, contentTop, inner, titleHeight});
        explanation->setFrame({kCardPadding, contentTop + titleHeight + kTitleGap, inner, textHeight});
        top += height + kCardGap;
    }
}

void HomeVC::styleRoleCards() {
    for (const auto& card : {firstView_, secondView_}) {
        card->layer().setBorderWidth(2);
        card->layer().setBorderColor(ui::Color::rgb255(82, 93, 114));
        card->layer().setCornerRadius(10);
        // The clear background lets the root's dark surface show through, so only the rounded
        // border outlines the card.
        card->setBackgroundColor(ui::Color::clear());
    }
}

// 50 and 100 give true and 49 gives false; a counter of 0 also gives true.
bool HomeVC::isReviewLaunch(int64_t runsToShowReview) { return runsToShowReview % kReviewEvery == 0; }

// The phone has no store review controller here, so the 50th launch asks nobody; the journal
// keeps the moment the prompt would have been asked for.
void HomeVC::askForReview() {
    // The counter is only read here; nothing in this file changes it.
    if (!isReviewLaunch(base::UserDefaults::standard().integerForKey(DefaultsKey::kRunsToShowReview))) return;
    QZDiagnostics::journal("review_prompt_due");
}

// ---- first start, sign-in and the push reminder ----

void HomeVC::decideFirstStart() {
    auto& defaults = base::UserDefaults::standard();
    // When the first start is over, the push reminder goes first; sign-in opens only if no
    // reminder was presented.
    if (FirstStart::isOver()) {
        AllowSettings::presentAllowSettingsForPushNotificationsIfNeededFromViewContoller(
            strongSelf(this), [openLogin = weaklyOnMain([](HomeVC& self) {
                                   // The flag is checked again when the callback runs, so a
                                   // sign-in that was shown in the meantime is not opened a second
                                   // time.
                                   if (!base::UserDefaults::standard().boolForKey(kLoginShownKey)) self.openLogin();
                               })](bool presented) {
                if (!presented) openLogin();
            });
        return;
    }
    // A waiting connect code ends the first start at once, without the tutorial.
    if (isEightLong(defaults.stringForKey(DefaultsKey::kPendingConnectCode))) {
        // The linked code comes first; the tutorial is skipped.
        FirstStart::markOver();
        return;
    }
    // This branch repeats on every appearance as long as FirstStart::isOver() stays false. If the
    // storyboard cannot build the screen, nothing is presented.
    if (auto tutorial = ui::Storyboard::main()->instantiateViewController(kTutorialIdentifier)) present(tutorial, true);
}

void HomeVC::openLogin() { performSegue(kFirstLoginSegue); }

void HomeVC::loginDidDismissNotification() {
    AllowSettings::presentPushPrePromptIfNeededFromViewContoller(strongSelf(this));
}

// ---- the roles ----

void HomeVC::goToStream() {
    // The primer runs before any system prompt; the permission checks continue in goToStreamCore.
    QZPermissionPrimer::primeCameraMicFrom(strongSelf(this), weakly(&HomeVC::goToStreamCore));
}

void HomeVC::goToStreamCore() {
    auto& camera = sys::CameraPermission::shared();
    switch (camera.authorizationStatus()) {
    case sys::CameraAuthorizationStatus::notDetermined:
        // Only the first request shows the system prompt; a grant continues to the microphone
        // check.
        camera.requestAccess(weaklyOnMain([](HomeVC& self, bool granted) {
            if (granted) {
                self.requestAudio();
            } else {
                self.showAllowSettings();
            }
        }));
        return;
    case sys::CameraAuthorizationStatus::restricted:
    case sys::CameraAuthorizationStatus::denied:
        showAllowSettings();
        return;
    case sys::CameraAuthorizationStatus::authorized:
        // Already allowed: the microphone step runs on a later turn rather than inline.
        onNextTurn(&HomeVC::requestAudio);
        return;
    }
}

void HomeVC::requestAudio() {
    auto& session = media::AudioSession::shared();
    // Built once, this closure is shared by the asynchronous grant path and the posted path.
    const auto openCamera = weakly([](HomeVC& self) { self.performSegue(kCameraSegue); });
    switch (session.recordPermission()) {
    case media::RecordPermission::undetermined:
        session.requestRecordPermission(weaklyOnMain([openCamera](HomeVC& self, bool granted) {
            if (granted) {
                openCamera();
            } else {
                self.showAllowSettings();
            }
        }));
        return;
    case media::RecordPermission::denied:
        showAllowSettings();
        return;
    case media::RecordPermission::granted:
        base::RunLoop::main().post(openCamera);
        return;
    }
}

// Neither flag set: the screen's camera and microphone variant.
void HomeVC::showAllowSettings() {
    if (auto screen = ui::Storyboard::main()->instantiateViewController(kAllowSettingsIdentifier)) present(screen, true);
}

void HomeVC::openMonitoring() { performSegue(kMonitorSegue); }

void HomeVC::showMenu() { performSegue(AccountStoryboard::kShowMenuSegue); }

void HomeVC::openEventLog() { performSegue(kEventLogSegue); }

void HomeVC::startRecording() { performSegue(kStartRecSegue); }

// ---- an opened push ----

void HomeVC::recordingPush() { qzOpenPushMonitorAttempt(0); }

// False when the screen is not inside a navigation controller.
bool HomeVC::isTopScreen() const {
    const auto navigation = navigationController();
    return navigation && navigation->topViewController().get() == this;
}

bool HomeVC::isSettled() const {
    // isTopScreen is checked first, so the navigation controller is known to be non-null before it
    // is dereferenced.
    return isTopScreen() && !navigationController()->isTransitionInProgress() && !presentedViewController();
}

void HomeVC::qzOpenPushMonitorAttempt(int attempt) {
    auto& defaults = base::UserDefaults::standard();
    // Without an 8-byte code, the request is dropped and both flags are cleared, so later
    // appearances do nothing.
    if (!defaults.boolForKey(DefaultsKey::kStartRecording)) return;
    const auto code = defaults.stringForKey(DefaultsKey::kTranslationCodeToRecord);
    if (!isEightLong(code)) {
        defaults.setBool(false, DefaultsKey::kStartRecording);
        defaults.setString("", DefaultsKey::kPushSelfCamCode);
        defaults.synchronize();
        return;
    }
    // Not on screen: the next appearance starts over.
    const auto root = viewIfLoaded();
    if (!root || !root->window()) return;
    // The flags stay set while retrying. Attempts are numbered 0 to 60, 0.35 s apart, so the
    // retries stop about 21 s after the first try.
    if (!isSettled()) {
        if (attempt < kLastPushAttempt) {
            afterDelay(kPushRetryInterval, [attempt](HomeVC& self) {
                self.qzOpenPushMonitorAttempt(attempt + 1);
            });
        }
        return;
    }
    const std::string selfCamCode = defaults.stringForKey(DefaultsKey::kPushSelfCamCode).value_or("");
    const std::string ownCode = defaults.stringForKey(DefaultsKey::kOneCodePerDevice).value_or("");
    // The flags are cleared before navigating, so a later call returns at the first check instead
    // of opening the screen again.
    defaults.setBool(false, DefaultsKey::kStartRecording);
    defaults.setString("", DefaultsKey::kPushSelfCamCode);
    defaults.synchronize();
    // For example, if the code, the stored self-cam code and this device's own code all read
    // "AB12CD34", the camera road opens; if the device's own code differs, the recording screen
    // opens instead.
    if (selfCamCode.size() == 8 && selfCamCode == *code && ownCode == *code) {
        QZDiagnostics::journal("mon_push_open_self_cam");
        goToStream();
        return;
    }
    // The journal entry carries the attempt number, such as "mon_push_open_3" after three retries.
    QZDiagnostics::journal("mon_push_open_" + std::to_string(attempt));
    startRecording();
}

// ---- a connect link ----

void HomeVC::qzHandlePendingConnect() {
    // The code is left in place. If the screen is not on top, the next viewDidAppear or
    // notification tries again.
    if (!isEightLong(base::UserDefaults::standard().stringForKey(DefaultsKey::kPendingConnectCode))) return;
    if (!isTopScreen()) return;
    pushEnterTranslationCodeViewController();
}

void HomeVC::pushEnterTranslationCodeViewController() {
    auto entry = ui::Storyboard::main()->instantiateViewController(kCodeEntryIdentifier);
    // Nothing is pushed if the screen has no navigation controller or the storyboard cannot build
    // the entry screen.
    if (auto navigation = navigationController(); navigation && entry) navigation->pushViewController(entry, true);
}

void HomeVC::prepareForSegue(ui::StoryboardSegue& segue, const std::any&) {
    if (segue.identifier() == kFirstLoginSegue) {
        if (auto login = std::dynamic_pointer_cast<Login>(segue.destination())) login->setIsFirstStart(true);
    } else if (segue.identifier() == kStartRecSegue) {
        LiveViewInputs inputs;
        // The push handler cleared only the start flag, so the code to record can still be read
        // here when the segue runs.
        inputs.codeValue = base::UserDefaults::standard().stringForKey(DefaultsKey::kTranslationCodeToRecord).value_or("");
        LiveViewInputs::handOver(*segue.destination(), inputs);
    }
}
