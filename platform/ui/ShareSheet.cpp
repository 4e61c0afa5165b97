/*
 * Builds the sheet's view once from its items and exclusions, and routes the card's buttons, the
 * backdrop tap and the card pan to choose or cancel. choose runs an activity and then shows the
 * failure, finishes at once, or shows the done word under a timer that finishes later. finish
 * reports to the completion only once.
 */
#include "ShareSheet.h"

#include <algorithm>
#include <filesystem>

#include "Button.h"
#include "Label.h"
#include "Layer.h"
#include "Screen.h"
#include "ShareActivities.h"
#include "platform/base/Bundle.h"
#include "platform/base/RunLoop.h"

namespace ui {
namespace {

constexpr double kMargin = 8;
constexpr double kMaxCardWidth = 420;
constexpr double kRowHeight = 56;
constexpr double kSubjectHeight = 52;
constexpr double kCornerRadius = 14;

ShareSheet::Localizer& localizer() {
    // One localizer for every sheet, empty until an application installs one.
    static ShareSheet::Localizer installed;
    return installed;
}

std::string text(const std::string& key) {
    // An installed localizer wins; otherwise the main bundle's string for the key, with an empty
    // default.
    if (localizer()) return localizer()(key);
    return base::Bundle::main()->localizedStringForKey(key, "");
}

std::shared_ptr<View> roundedBlock(const Rect& frame) {
    auto block = std::make_shared<View>(frame);
    block->setBackgroundColor(Color::white(0.97));
    block->layer().setCornerRadius(kCornerRadius);
    block->setClipsToBounds(true);
    return block;
}

std::shared_ptr<Button> rowButton(const std::string& title, double y, double width, const Font& font) {
    auto button = std::make_shared<Button>(Rect{0, y, width, kRowHeight}, ButtonType::system);
    button->setTitle(title);
    button->titleLabel()->setFont(font);
    return button;
}

std::shared_ptr<View> separator(double y, double width) {
    auto line = std::make_shared<View>(Rect{0, y, width, 1});
    line->setBackgroundColor(Color::white(0.85));
    return line;
}

}  // namespace

ShareSheet::ShareSheet(std::vector<ShareItem> items) : items_(std::move(items)) {
    setModalPresentationStyle(PresentationStyle::overFullScreen);
    setModalTransitionStyle(TransitionStyle::crossDissolve);
}

// The pending done timer, if any, is cancelled with the sheet.
ShareSheet::~ShareSheet() { base::Timer::cancel(doneTimer_); }

void ShareSheet::setLocalizer(Localizer installed) { localizer() = std::move(installed); }

void ShareSheet::finish(const std::string& activityType, bool completed) {
    // Only the first call counts; later cancels or choices report nothing more.
    if (finished_) return;
    finished_ = true;
    base::Timer::cancel(doneTimer_);
    // Holds the sheet alive until finish returns, even if dismissing drops its last other owner.
    auto keep = shared_from_this();
    auto completion = completion_;
    auto report = [completion, activityType, completed] {
        if (completion) completion(activityType, completed);
    };
    if (presentingViewController()) {
        // When presented, the report goes to dismiss; a sheet never presented reports at once.
        dismiss(false, report);
    } else {
        report();
    }
}

bool ShareSheet::dismissAsCancelled() {
    cancel();
    return true;
}

// What is shared, as the card names it: the text or address, a file's name, or a picture.
std::string ShareSheet::subjectText() const {
    if (items_.empty()) return "";
    const auto& first = items_.front();
    // A file shows only its name: "/tmp/report.pdf" shows "report.pdf"; a picture has no value, so
    // the subject is empty.
    if (first.kind == ShareItem::Kind::file) return std::filesystem::path(first.value).filename().string();
    return first.value;
}

// A dimmed backdrop; at the bottom the card (subject, then a row per activity) and Cancel.
void ShareSheet::loadView() {
    auto backdrop = std::make_shared<View>(Screen::main().bounds());
    backdrop->setBackgroundColor(Color::black(0.4));
    const Rect screen = backdrop->bounds();
    // On a 390-point screen the card is 374 wide; wide screens stop at 420.
    const double width = std::min(screen.width() - 2 * kMargin, kMaxCardWidth);
    const auto activities = ShareActivities(items_).offered(excluded_);
    // The closures below hold the sheet weakly; the sheet's own views keep those closures, so they
    // do not keep the sheet alive.
    std::weak_ptr<ShareSheet> weak = std::static_pointer_cast<ShareSheet>(shared_from_this());

    // A subject row plus 57 points per activity (a 1-point separator and a row): three activities
    // give 223.
    const double cardHeight = kSubjectHeight + activities.size() * (kRowHeight + 1);
    auto card = roundedBlock({0, 0, width, cardHeight});
    subject_ = std::make_shared<Label>(Rect{16, 4, width - 32, kSubjectHeight - 8});
    subject_->setText(subjectText());
    subject_->setFont(Font::system(13));
    subject_->setTextColor(Color::white(0.4));
    subject_->setTextAlignment(TextAlignment::center);
    subject_->setNumberOfLines(2);
    subject_->setLineBreakMode(LineBreakMode::charWrap);
    card->addSubview(subject_);
    double y = kSubjectHeight;
    for (const auto& activity : activities) {
        card->addSubview(separator(y, width));
        // The button starts a point lower, under its separator.
        auto button = rowButton(text(ShareActivities::titleKey(activity)), y + 1, width, Font::system(20));
        button->addAction(ControlEvent::touchUpInside, [weak, activity] {
            if (auto self = weak.lock()) self->choose(activity);
        });
        card->addSubview(button);
        activityButtons_.push_back(button);
        y += kRowHeight + 1;
    }

    auto cancelBlock = roundedBlock({0, cardHeight + kMargin, width, kRowHeight});
    cancel_ = rowButton(text("share.cancel"), 0, width, Font::system(20, FontWeight::semibold));
    cancel_->addAction(ControlEvent::touchUpInside, [weak] {
        if (auto self = weak.lock()) self->cancel();
    });
    cancelBlock->addSubview(cancel_);

    const double height = cardHeight + kMargin + kRowHeight;
    // Card and Cancel with an 8-point gap: 223 + 8 + 56 = 287 high, so on an 844-high screen it
    // rests at y 549, centred.
    restingFrame_ = {screen.midX() - width / 2, screen.maxY() - kMargin - height, width, height};
    sheet_ = std::make_shared<View>(restingFrame_);
    sheet_->addSubview(card);
    sheet_->addSubview(cancelBlock);
    // Flexible side and top margins keep the sheet centred at the bottom as the backdrop resizes.
    sheet_->setAutoresizingMask(Autoresizing::flexibleLeftMargin | Autoresizing::flexibleRightMargin |
                                Autoresizing::flexibleTopMargin);
    sheet_->addGestureRecognizer(std::make_shared<PanGestureRecognizer>([weak](GestureRecognizer& recognizer) {
        auto self = weak.lock();
        auto& pan = static_cast<PanGestureRecognizer&>(recognizer);
        if (self) self->panned(pan.state(), pan.translationIn(pan.view().get()));
    }));
    backdrop->addSubview(sheet_);
    backdrop->addGestureRecognizer(std::make_shared<TapGestureRecognizer>([weak](GestureRecognizer& recognizer) {
        auto self = weak.lock();
        // The tap's location is in the backdrop's coordinates, the same ones the sheet's frame
        // uses.
        if (self) self->tappedBackdrop(recognizer.locationIn(self->view().get()));
    }));
    setView(backdrop);
}

// Above the home indicator once the sheet knows the screen it is on.
void ShareSheet::viewWillAppear(bool) {
    const Rect screen = view()->bounds();
    // A 34-point safe inset at the bottom lifts the 287-high sheet to y 523 on an 844 screen;
    // without one the 8-point margin holds.
    restingFrame_.origin.y = screen.maxY() - std::max(kMargin, view()->safeAreaInsets().bottom) - restingFrame_.height();
    sheet_->setFrame(restingFrame_);
}

void ShareSheet::tappedBackdrop(Point location) {
    if (!sheet_->frame().contains(location)) cancel();
}

// The card follows the finger down (never up); let go far enough down, the sheet goes.
void ShareSheet::panned(GestureState state, Point translation) {
    // Upward drags count as zero, so the card never rises above its resting place.
    const double down = std::max(0.0, translation.y);
    Rect frame = sheet_->frame();
    frame.origin.y = restingFrame_.origin.y + down;
    sheet_->setFrame(frame);
    // Released 70 points down, the sheet cancels; released at 45, the card springs back below.
    if (state == GestureState::ended && down >= kSwipeDistance) {
        cancel();
        return;
    }
    if (state == GestureState::ended || state == GestureState::cancelled) {
        frame.origin.y = restingFrame_.origin.y;
        sheet_->setFrame(frame);
    }
}

void ShareSheet::choose(const std::string& activityType) {
    // While the done word shows, further choices are ignored.
    if (doneTimer_) return;
    if (const auto failure = ShareActivities(items_).perform(activityType)) {
        // A failure replaces the subject with its reason in red; the sheet stays for another
        // choice.
        subject_->setText(text(*failure));
        subject_->setTextColor(Color::red());
        return;
    }
    const auto doneKey = ShareActivities::doneKey(activityType);
    if (doneKey.empty()) {
        // Open has no done word, so the sheet finishes at once.
        finish(activityType, true);
        return;
    }
    subject_->setText(text(doneKey));
    subject_->setFont(Font::system(17, FontWeight::semibold));
    subject_->setTextColor(Color::white(0.2));
    // Disabled so nothing else is chosen during the done word; Cancel stays usable.
    for (auto& button : activityButtons_) button->setEnabled(false);
    doneTimer_ = scheduleTimer(kDoneShowTime, false, [activityType](ShareSheet& self) {
        self.doneTimer_.reset();
        self.finish(activityType, true);
    });
}

}  // namespace ui
