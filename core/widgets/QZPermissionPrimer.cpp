/*
 * Shows full-screen permission primers and runs the flows behind them for adding photos, for the
 * camera and microphone, and for the microphone used to talk. Each flow reads the current status.
 * It finishes at once when the status is already settled, shows a primer whose Continue button
 * leads to the system request when nothing was asked yet, or shows a refused screen that leads to
 * Settings. presentScreenFrom builds a QZPrimerScreen on the main queue. That screen lays itself
 * out from the bottom up and runs the chosen button's block only after its own dismissal. Every
 * completion is wrapped in OnceOnMain, so whichever path ends a flow, the caller hears at most
 * once and always on the main queue.
 */
#include "QZPermissionPrimer.h"

#include <atomic>

#include "core/QZLocalizationSystem.h"
#include "core/Palette.h"
#include "platform/base/Queue.h"
#include "platform/media/AudioSession.h"
#include "platform/system/CameraPermission.h"
#include "platform/system/PhotoLibrary.h"
#include "platform/system/SettingsOpener.h"
#include "platform/ui/text/AttributedString.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/StackView.h"
#include "platform/ui/SwipeView.h"
#include "platform/ui/View.h"

namespace {

constexpr double kPrimerSideMargin = 24;
constexpr double kIconSize = 64;
constexpr double kIconSpacing = 20;
constexpr double kIconRowGap = 28;
constexpr double kTitleGap = 12;
// How far the body's centre sits above the middle of the safe area.
constexpr double kBodyRaise = 40;
constexpr double kPrimaryHeight = 50;
constexpr double kSecondaryHeight = 44;
constexpr double kButtonGap = 8;
// The primary button's distance from the safe-area bottom when there is no secondary button.
constexpr double kPrimaryBottomAlone = 24;
constexpr double kSecondaryBottom = 12;


// Wraps a completion so that it runs at most once, always later on the main queue.
template <typename... Args>
class OnceOnMain {
public:
    // The completion and its fired flag live in shared state, so every copy of the wrapper
    // captured by the flows' lambdas shares one flag.
    explicit OnceOnMain(std::function<void(Args...)> completion)
        : state_(std::make_shared<State>(std::move(completion))) {}

    void operator()(Args... args) const {
        // The exchange returns the earlier value, so only the first call, across all copies and
        // threads, gets through; later calls and their arguments are dropped.
        if (state_->fired.exchange(true)) return;
        // The arguments are captured by copy, and the completion runs on a later pass of the main
        // queue even when the call is already made on the main thread.
        base::Queue::main()->async([state = state_, args...] {
            // Taken out here so that what it holds is released on the main thread.
            auto completion = std::move(state->completion);
            // The moved-from function is left in an unspecified state, so it is cleared
            // explicitly.
            state->completion = nullptr;
            if (completion) completion(args...);
        });
    }

private:
    struct State {
        explicit State(std::function<void(Args...)> completion) : completion(std::move(completion)) {}
        std::function<void(Args...)> completion;
        std::atomic<bool> fired{false};
    };
    std::shared_ptr<State> state_;
};

void openApplicationSettings() { sys::SettingsOpener::shared().openApplicationSettings(); }

// The screen after a refusal: it can only lead to the system Settings; the answer is no either way.
void presentRefusedScreen(const QZPermissionPrimer::Presenter& presenter, const std::vector<std::string>& icons,
                          const std::string& title, const std::string& body, OnceOnMain<bool> finish) {
    // The refused screen always has a "Not now" button, so it is not modal. Its primary button
    // opens Settings and then answers no; the secondary button just answers no.
    QZPermissionPrimer::presentScreenFrom(
        presenter, icons, title, body, localized("perm.settings", "Open Settings"), localized("perm.later", "Not now"),
        [finish] {
            openApplicationSettings();
            finish(false);
        },
        [finish] { finish(false); });
}

}  // namespace

// ---- The primer screen ----

// A swipe down anywhere on the sheet is a person's way to put it away.
void QZPrimerScreen::loadView() {
    // Only downward swipes reach swipeDown; the handler gets the screen through weakly.
    auto root = std::make_shared<ui::SwipeView>(ui::Screen::main().bounds());
    root->onSwipe(weakly([](QZPrimerScreen& self, ui::SwipeDirection direction) {
        if (direction == ui::SwipeDirection::down) self.swipeDown();
    }));
    setView(root);
}

// The subviews are only created and added here, in this order; viewDidLayoutSubviews gives them
// their frames.
void QZPrimerScreen::viewDidLoad() {
    view()->setBackgroundColor(Palette::darkSurface());
    addIconRow();
    addTitleLabel();
    addBodyLabel();
    addButtons();
}

void QZPrimerScreen::addIconRow() {
    iconRow_ = std::make_shared<ui::StackView>();
    iconRow_->setAxis(ui::StackAxis::horizontal);
    iconRow_->setSpacing(kIconSpacing);
    iconRow_->setAlignment(ui::StackAlignment::center);
    // Names with no image are skipped, so the row can hold fewer icons than names, or none; the
    // layout counts arranged subviews, not names.
    for (const auto& name : content_.iconNames) {
        auto image = ui::Image::named(name);
        if (!image) continue;
        auto icon = std::make_shared<ui::ImageView>(image->withRenderingMode(ui::ImageRenderingMode::alwaysTemplate));
        icon->setTintColor(ui::Color::white());
        icon->setContentMode(ui::ContentMode::scaleAspectFit);
        icon->setFixedSize(ui::Size{kIconSize, kIconSize});
        iconRow_->addArrangedSubview(icon);
    }
    view()->addSubview(iconRow_);
}

void QZPrimerScreen::addTitleLabel() {
    titleLabel_ = std::make_shared<ui::Label>();
    titleLabel_->setText(content_.titleText);
    titleLabel_->setFont(ui::Font::boldSystem(22));
    titleLabel_->setTextColor(ui::Color::white());
    titleLabel_->setTextAlignment(ui::TextAlignment::center);
    titleLabel_->setNumberOfLines(0);
    view()->addSubview(titleLabel_);
}

void QZPrimerScreen::addBodyLabel() {
    ui::AttributedString body(content_.bodyText, ui::Font::system(16), ui::Color::white(1, 0.85));
    body.paragraph().lineSpacing = 4;
    body.paragraph().alignment = ui::TextAlignment::center;
    bodyLabel_ = std::make_shared<ui::Label>();
    bodyLabel_->setNumberOfLines(0);
    bodyLabel_->setAttributedText(body);
    view()->addSubview(bodyLabel_);
}

void QZPrimerScreen::addButtons() {
    primaryButton_ = std::make_shared<ui::Button>();
    primaryButton_->setTitle(content_.primaryTitle);
    primaryButton_->setTitleColor(ui::Color::white());
    primaryButton_->titleLabel()->setFont(ui::Font::boldSystem(17));
    primaryButton_->setBackgroundColor(Palette::accentGreen());
    primaryButton_->layer().setCornerRadius(12);
    primaryButton_->setClipsToBounds(true);
    onAction(*primaryButton_, ui::ControlEvent::touchUpInside, &QZPrimerScreen::primaryTap);
    view()->addSubview(primaryButton_);

    // Without a secondary button, secondaryButton_ stays null, and viewDidLayoutSubviews tests it
    // to place the primary button lower.
    if (!hasSecondaryButton()) return;
    secondaryButton_ = std::make_shared<ui::Button>();
    secondaryButton_->setTitle(content_.secondaryTitle);
    secondaryButton_->setTitleColor(Palette::secondaryGrey());
    secondaryButton_->titleLabel()->setFont(ui::Font::system(16));
    onAction(*secondaryButton_, ui::ControlEvent::touchUpInside, &QZPrimerScreen::secondaryTap);
    view()->addSubview(secondaryButton_);
}

// The layout runs from the bottom up: buttons, then the body around a raised centre, then the
// title above the body, then the icons above the title. For example, with a safe area from 47 to
// 810 and both buttons, the secondary button spans 754–798 and the primary 696–746. With the
// primary alone, it spans 736–786. The body is centred at 388.5.
void QZPrimerScreen::viewDidLayoutSubviews() {
    const ui::Rect bounds = view()->bounds();
    const ui::EdgeInsets insets = view()->safeAreaInsets();
    const double safeTop = bounds.minY() + insets.top;
    const double safeBottom = bounds.maxY() - insets.bottom;
    const double left = bounds.minX() + insets.left + kPrimerSideMargin;
    const double width = bounds.width() - insets.left - insets.right - 2 * kPrimerSideMargin;

    double buttonsTop = safeBottom - kPrimaryBottomAlone;
    if (secondaryButton_) {
        const double secondaryTop = safeBottom - kSecondaryBottom - kSecondaryHeight;
        secondaryButton_->setFrame({left, secondaryTop, width, kSecondaryHeight});
        buttonsTop = secondaryTop - kButtonGap;
    }
    primaryButton_->setFrame({left, buttonsTop - kPrimaryHeight, width, kPrimaryHeight});

    const double bodyHeight = bodyLabel_->sizeThatFits({width, 0}).height;
    const double bodyCentre = (safeTop + safeBottom) / 2 - kBodyRaise;
    bodyLabel_->setFrame({left, bodyCentre - bodyHeight / 2, width, bodyHeight});

    const double titleHeight = titleLabel_->sizeThatFits({width, 0}).height;
    const double titleTop = bodyLabel_->frame().minY() - kTitleGap - titleHeight;
    titleLabel_->setFrame({left, titleTop, width, titleHeight});

    const auto icons = iconRow_->arrangedSubviews().size();
    // Two icons give 2×64 + 20 = 148 points. The zero case is tested first because icons is
    // unsigned, so icons − 1 would wrap around.
    const double rowWidth = icons == 0 ? 0 : icons * kIconSize + (icons - 1) * kIconSpacing;
    // The row is centred on the full view's midpoint, not on the safe area's.
    iconRow_->setFrame({bounds.midX() - rowWidth / 2, titleTop - kIconRowGap - kIconSize, rowWidth, kIconSize});
}

void QZPrimerScreen::primaryTap() { dismissThenRun(content_.onPrimary); }

void QZPrimerScreen::secondaryTap() { dismissThenRun(content_.onSecondary); }

// The block is copied into the dismissal completion, so the next step (a system request or
// Settings) begins only after the primer has gone.
void QZPrimerScreen::dismissThenRun(const std::function<void()>& block) {
    dismiss(true, [block] {
        if (block) block();
    });
}

// With no secondary button, the cancel gesture is refused and the screen stays; otherwise it acts
// as a secondary tap.
bool QZPrimerScreen::dismissAsCancelled() {
    if (!hasSecondaryButton()) return false;
    secondaryTap();
    return true;
}

// A modal primer ignores the swipe. Any other primer is dismissed here without running either
// button's block, so the flow's completion is not called on this path.
void QZPrimerScreen::swipeDown() {
    if (isModalInPresentation()) return;
    dismiss(true);
}

// ---- The flows ----

void QZPermissionPrimer::presentScreenFrom(const Presenter& presenter, const std::vector<std::string>& icons,
                                           const std::string& title, const std::string& body,
                                           const std::string& primaryTitle, const std::string& secondaryTitle,
                                           std::function<void()> onPrimary, std::function<void()> onSecondary) {
    // Everything is captured by copy and handled on the main queue; a null presenter drops the
    // request without calling either block.
    base::Queue::main()->async([=] {
        if (!presenter) return;
        auto screen = std::make_shared<QZPrimerScreen>(QZPrimerScreen::Content{
            icons, title, body, primaryTitle, secondaryTitle, onPrimary, onSecondary});
        // An empty secondary title makes the primer modal, so a downward swipe cannot close it.
        screen->setModalInPresentation(secondaryTitle.empty());
        presenter->present(screen, true);
    });
}

// Adding photos is the level checked and asked for; limited access counts as granted, the same as
// authorized.
void QZPermissionPrimer::ensurePhotoAddAccessFrom(const Presenter& presenter, GrantCompletion completion) {
    OnceOnMain<bool> finish(std::move(completion));
    auto& library = sys::PhotoLibrary::shared();
    switch (library.authorizationStatus(sys::PhotoAccessLevel::addOnly)) {
    case sys::PhotoAuthorizationStatus::authorized:
    case sys::PhotoAuthorizationStatus::limited:
        finish(true);
        return;
    case sys::PhotoAuthorizationStatus::notDetermined:
        // This primer has no secondary button and no block for it, so Continue, which leads to the
        // system request, is its only way out.
        presentScreenFrom(
            presenter, {"camera"}, localized("perm.photos.title", "Saving to Photos"),
            localized("perm.photos.text",
                      "Snapshots and recordings are saved to your photo library. On the next step, allow adding "
                      "photos \u2014 the app never sees your existing photos."),
            localized("perm.continue", "Continue"), "",
            [finish] {
                sys::PhotoLibrary::shared().requestAuthorization(
                    sys::PhotoAccessLevel::addOnly, [finish](sys::PhotoAuthorizationStatus status) {
                        // Any answer other than authorized or limited, including a new refusal,
                        // reports no.
                        finish(status == sys::PhotoAuthorizationStatus::authorized ||
                               status == sys::PhotoAuthorizationStatus::limited);
                    });
            },
            {});
        return;
    case sys::PhotoAuthorizationStatus::denied:
    case sys::PhotoAuthorizationStatus::restricted:
        // Denied and restricted both get the refused screen, which only answers no.
        presentRefusedScreen(
            presenter, {"camera"}, localized("perm.photos.title", "Saving to Photos"),
            localized("perm.photos.denied",
                      "Photo access is disabled. To save snapshots and recordings, allow adding photos in Settings."),
            finish);
        return;
    }
}

// The completion carries no answer: it reports only that the primer step is over.
void QZPermissionPrimer::primeCameraMicFrom(const Presenter& presenter, DoneCompletion completion) {
    OnceOnMain<> finish(std::move(completion));
    const bool cameraUndetermined =
        sys::CameraPermission::shared().authorizationStatus() == sys::CameraAuthorizationStatus::notDetermined;
    const bool micUndetermined =
        media::AudioSession::shared().recordPermission() == media::RecordPermission::undetermined;
    // Both are already decided, granted or refused, so there is nothing to explain. If either one
    // is still undetermined, the primer is shown.
    if (!cameraUndetermined && !micUndetermined) {
        finish();
        return;
    }
    // Continue only finishes the flow; this flow makes no system request itself.
    presentScreenFrom(presenter, {"camera", "mic_on"}, localized("perm.cammic.title", "Camera & Microphone"),
                      localized("perm.cammic.text",
                                "To stream live video and audio from this device, the app needs the camera and the "
                                "microphone. On the next step, please allow both \u2014 they are used only while you "
                                "are streaming."),
                      localized("perm.continue", "Continue"), "", [finish] { finish(); }, {});
}

void QZPermissionPrimer::primeMicForTalkFrom(const Presenter& presenter, GrantCompletion completion) {
    OnceOnMain<bool> finish(std::move(completion));
    // Granted answers yes at once, undetermined goes through the primer to the system request, and
    // denied gets the refused screen.
    switch (media::AudioSession::shared().recordPermission()) {
    case media::RecordPermission::granted:
        finish(true);
        return;
    case media::RecordPermission::undetermined:
        // The system's answer, granted or not, becomes the flow's answer.
        presentScreenFrom(
            presenter, {"mic_on"}, localized("talk.perm_title", "Talk to the camera"),
            localized("talk.perm_text",
                      "To talk through the camera's speaker, the app needs your microphone. It is used only while "
                      "you hold the talk button."),
            localized("perm.continue", "Continue"), "",
            [finish] { media::AudioSession::shared().requestRecordPermission([finish](bool granted) { finish(granted); }); },
            {});
        return;
    // A refused microphone can only be changed in Settings, so the answer is no either way.
    case media::RecordPermission::denied:
        presentRefusedScreen(
            presenter, {"mic_on"}, localized("talk.perm_title", "Talk to the camera"),
            localized("talk.perm_denied",
                      "Microphone access is disabled. To talk to the camera, allow the microphone in Settings."),
            finish);
        return;
    }
}
