/*
 * Implements the overlay view and the helpers that place it. ProgressOverlay builds a dimming view
 * that covers its host and a rounded bezel that holds a spinner, a ring, two labels and a button.
 * Every content setter lays out at once, and layoutSubviews stacks whatever is visible. hide()
 * marks the overlay finished, so forView skips it while it fades out. QZHUD picks a host, replaces
 * the host's live overlay, remembers the host weakly, styles the new overlay and hands it to
 * QZHUDReaper with the requesting view. updateProgress and hideIn find overlays again only through
 * forView.
 */
#include "QZHUD.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "QZHUDReaper.h"
#include "platform/base/RunLoop.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace {

// Pads the bezel on every side; four of these are taken from the host width to bound the text
// width.
constexpr double kMargin = 20;
constexpr double kSpacing = 4;
constexpr double kBezelCornerRadius = 5;
constexpr double kRoundProgressSide = 37;
constexpr double kRoundProgressLineWidth = 2;
constexpr double kButtonPadding = 8;

// Styled look of every overlay that QZHUD shows.
const ui::Color kStyledContent = ui::Color::white();
const ui::Color kStyledBezel = ui::Color::black(0.78);
const ui::Color kStyledBackground = ui::Color::black(0.22);
// The bezel centre sits this fraction of the height below the middle: a height of 800 gives
// round(96) = 96 points.
constexpr double kBezelDrop = 0.12;

}  // namespace

// A ring that fills clockwise from the top as the progress grows.
class RoundProgressView : public ui::View {
public:
    // Fixed at 37 by 37 and not interactive, so touches fall through to the overlay.
    RoundProgressView() : ui::View({0, 0, kRoundProgressSide, kRoundProgressSide}) { setUserInteractionEnabled(false); }

    double progress() const { return progress_; }
    void setProgress(double progress) { changeDrawn(progress_, progress); }
    void setColor(const ui::Color& color) { changeDrawn(color_, color); }

    ui::Size sizeThatFits(ui::Size) const override { return {kRoundProgressSide, kRoundProgressSide}; }

    void draw(ui::Canvas& canvas) const override {
        ui::Rect box = bounds();
        ui::Point centre = box.center();
        // The radius is inset by half the line width so the stroke stays inside the bounds: (37 -
        // 2) / 2 = 17.5.
        double radius = (std::min(box.width(), box.height()) - kRoundProgressLineWidth) / 2;
        constexpr double top = -std::numbers::pi / 2;
        // A full circle at 10% alpha draws the track under the progress arc.
        canvas.stroke(ui::Path().addArc(centre, radius, 0, 2 * std::numbers::pi), color_.withAlpha(0.1),
                      kRoundProgressLineWidth);
        if (progress_ <= 0) return;
        // The arc runs from -π/2 to -π/2 + 2π·progress; at 0.25 it ends at angle 0.
        canvas.stroke(ui::Path().addArc(centre, radius, top, top + 2 * std::numbers::pi * progress_),
                      color_, kRoundProgressLineWidth);
    }

private:
    double progress_ = 0;
    ui::Color color_ = ui::Color::white();
};

// ---------------------------------------------------------------------------------------------
// ProgressOverlay

ProgressOverlay::ProgressOverlay()
    : contentColor_(ui::Color::black(0.7)),
      background_(std::make_shared<ui::View>()),
      bezel_(std::make_shared<ui::View>()),
      spinner_(std::make_shared<ui::ActivityIndicator>(ui::ActivityIndicatorStyle::large)),
      roundProgress_(std::make_shared<RoundProgressView>()),
      label_(std::make_shared<ui::Label>()),
      details_(std::make_shared<ui::Label>()),
      button_(std::make_shared<ui::Button>()) {
    // The overlay and its dimming view both track the host's size.
    setAutoresizingMask(ui::Autoresizing::flexibleWidth | ui::Autoresizing::flexibleHeight);
    background_->setAutoresizingMask(ui::Autoresizing::flexibleWidth | ui::Autoresizing::flexibleHeight);
    addSubview(background_);

    // This is the default look; QZHUD::style replaces these colours.
    bezel_->setBackgroundColor(ui::Color::white(0.8, 0.6));
    bezel_->layer().setCornerRadius(kBezelCornerRadius);
    // Clipping lets the corner radius trim the children as well.
    bezel_->setClipsToBounds(true);
    addSubview(bezel_);

    label_->setFont(ui::Font::boldSystem(16));
    label_->setTextAlignment(ui::TextAlignment::center);
    details_->setFont(ui::Font::boldSystem(12));
    details_->setTextAlignment(ui::TextAlignment::center);
    details_->setNumberOfLines(0);
    button_->titleLabel()->setFont(ui::Font::boldSystem(12));
    button_->layer().setBorderWidth(1);
    button_->layer().setCornerRadius(4);
    // The spinner keeps animating throughout; other modes only hide it.
    spinner_->startAnimating();
    for (const std::shared_ptr<ui::View>& part : std::vector<std::shared_ptr<ui::View>>{
             spinner_, roundProgress_, label_, details_, button_}) {
        bezel_->addSubview(part);
    }
    // The overlay starts in indeterminate mode, so the ring starts hidden.
    roundProgress_->setHidden(true);
    applyContentColor();
}

std::shared_ptr<ProgressOverlay> ProgressOverlay::showAddedTo(const std::shared_ptr<ui::View>& host, bool animated) {
    auto overlay = std::make_shared<ProgressOverlay>();
    // Covering the host's bounds and being added last puts the overlay over everything in the
    // host.
    overlay->setFrame(host->bounds());
    host->addSubview(overlay);
    // Lays out before the fade, so the bezel already has its size on the first frame.
    overlay->relayout();
    if (animated) {
        overlay->setAlpha(0);
        ui::animate(kFadeDuration, [&overlay] { overlay->setAlpha(1); });
    }
    return overlay;
}

std::shared_ptr<ProgressOverlay> ProgressOverlay::forView(const ui::View& host) {
    const auto& subviews = host.subviews();
    // The search runs from the front-most subview backwards and skips overlays that are already
    // fading out.
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) {
        auto overlay = std::dynamic_pointer_cast<ProgressOverlay>(*it);
        if (overlay && !overlay->isFinished()) return overlay;
    }
    return nullptr;
}

std::shared_ptr<ProgressOverlay> ProgressOverlay::self() {
    // Works only while the overlay is owned by a shared_ptr, as showAddedTo ensures.
    return std::static_pointer_cast<ProgressOverlay>(shared_from_this());
}

void ProgressOverlay::hide(bool animated) {
    // Setting the flag first makes repeated calls do nothing and hides the overlay from forView;
    // any pending delayed hide is cancelled.
    if (finished_) return;
    finished_ = true;
    base::Timer::cancel(hideTimer_);
    if (!animated) {
        removeFromSuperview();
        return;
    }
    auto overlay = self();
    // The completion holds a strong reference, so the overlay lives until the fade ends and then
    // leaves its host.
    ui::animate(kFadeDuration, [&overlay] { overlay->setAlpha(0); },
                [overlay](bool) { overlay->removeFromSuperview(); });
}

void ProgressOverlay::hide(bool animated, double afterDelay) {
    if (finished_) return;
    // A newer delayed hide replaces a pending one. When it fires, hide(animated) does nothing if
    // the overlay is already finished.
    if (hideTimer_) hideTimer_->invalidate();
    hideTimer_ = scheduleTimer(afterDelay, false, [animated](ProgressOverlay& overlay) { overlay.hide(animated); });
}

void ProgressOverlay::setMode(Mode mode) {
    mode_ = mode;
    // The text mode hides both indicators.
    spinner_->setHidden(mode != Mode::indeterminate);
    roundProgress_->setHidden(mode != Mode::roundProgress);
    relayout();
}

void ProgressOverlay::setContentColor(const ui::Color& color) {
    contentColor_ = color;
    applyContentColor();
}

void ProgressOverlay::applyContentColor() {
    spinner_->setColor(contentColor_);
    roundProgress_->setColor(contentColor_);
    label_->setTextColor(contentColor_);
    details_->setTextColor(contentColor_);
    button_->setTitleColor(contentColor_);
    button_->layer().setBorderColor(contentColor_);
}

void ProgressOverlay::setOffset(ui::Point offset) {
    offset_ = offset;
    relayout();
}

void ProgressOverlay::setProgress(double progress) {
    // Out-of-range input is clamped, so 1.4 shows as 1 and -0.2 as 0.
    progress_ = std::clamp(progress, 0.0, 1.0);
    roundProgress_->setProgress(progress_);
}

void ProgressOverlay::setLabelText(const std::string& text) {
    label_->setText(text);
    relayout();
}

void ProgressOverlay::setDetailsText(const std::string& text) {
    details_->setText(text);
    relayout();
}

void ProgressOverlay::setButton(const std::string& title, std::function<void()> action) {
    button_->setTitle(title);
    // Old actions are dropped so that repeated calls don't stack handlers; a null action leaves a
    // button that has a title but does nothing.
    button_->removeActions(ui::ControlEvent::touchUpInside);
    if (action) button_->addAction(ui::ControlEvent::touchUpInside, std::move(action));
    relayout();
}

std::shared_ptr<ui::View> ProgressOverlay::indicatorView() const {
    switch (mode_) {
        case Mode::indeterminate: return spinner_;
        case Mode::roundProgress: return roundProgress_;
        case Mode::text: return nullptr;
    }
    return nullptr;
}

void ProgressOverlay::relayout() {
    // Forces layout now, so the bezel frame is current as soon as any setter returns.
    setNeedsLayout();
    layoutIfNeeded();
}

// The bezel stacks its visible parts top to bottom, each centred, and wraps them with a margin.
void ProgressOverlay::layoutSubviews() {
    background_->setFrame(bounds());
    // Subtracts 80 from the width, so a host 375 wide gives 295; a narrower host is clamped to 0.
    double maxWidth = std::max(0.0, bounds().width() - 4 * kMargin);

    struct Part {
        std::shared_ptr<ui::View> view;
        ui::Size size;
    };
    std::vector<Part> parts;
    auto addLabel = [&](const std::shared_ptr<ui::Label>& label) {
        // An empty text hides the label, which then takes no room in the stack.
        label->setHidden(label->text().empty());
        if (label->isHidden()) return;
        auto size = label->sizeThatFits({maxWidth, 0});
        parts.push_back({label, {std::min(size.width, maxWidth), size.height}});
    };
    if (auto indicator = indicatorView()) parts.push_back({indicator, indicator->sizeThatFits({})});
    addLabel(label_);
    addLabel(details_);
    button_->setHidden(button_->title().empty());
    if (!button_->isHidden()) {
        auto size = button_->sizeThatFits({});
        // The button gets 8 points of padding on each side and 8 more in height, with its width
        // still capped.
        parts.push_back({button_, {std::min(size.width + 2 * kButtonPadding, maxWidth), size.height + kButtonPadding}});
    }

    double contentWidth = 0;
    double contentHeight = 0;
    for (const auto& part : parts) {
        contentWidth = std::max(contentWidth, part.size.width);
        contentHeight += part.size.height;
    }
    // Spacing goes only between parts: a 37-high spinner over a 20-high label gives 61, so the
    // bezel is 101 high.
    if (parts.size() > 1) contentHeight += kSpacing * static_cast<double>(parts.size() - 1);

    ui::Size bezelSize{contentWidth + 2 * kMargin, contentHeight + 2 * kMargin};
    ui::Point centre = bounds().center() + offset_;
    bezel_->setFrame({centre.x - bezelSize.width / 2, centre.y - bezelSize.height / 2, bezelSize.width,
                      bezelSize.height});
    double y = kMargin;
    for (const auto& part : parts) {
        // Each part is centred horizontally in the bezel, stacked from the top margin down.
        part.view->setFrame({(bezelSize.width - part.size.width) / 2, y, part.size.width, part.size.height});
        y += part.size.height + kSpacing;
    }
}

// ---------------------------------------------------------------------------------------------
// QZHUD

std::weak_ptr<ui::View>& QZHUD::lastHost() {
    // Held weakly so a host that goes away is not kept alive; updateProgress and hideIn fall back
    // to it.
    static std::weak_ptr<ui::View> host;
    return host;
}

std::shared_ptr<ui::Window> QZHUD::appWindow() {
    auto& application = ui::Application::shared();
    if (auto delegate = application.delegate()) {
        if (auto window = delegate->window()) return window;
    }
    return application.keyWindow();
}

std::shared_ptr<ui::View> QZHUD::hostForView(const std::shared_ptr<ui::View>& view) {
    if (view) {
        // The window is preferred, so the overlay covers the whole screen rather than only the
        // view.
        if (auto window = view->window()) return window;
    }
    if (auto window = appWindow()) return window;
    // Used only when no window exists at all; a null view then yields null, and showIn returns
    // null.
    return view;
}

std::shared_ptr<ProgressOverlay> QZHUD::showIn(const std::shared_ptr<ui::View>& view) {
    auto host = hostForView(view);
    if (!host) return nullptr;
    // Keeps one live overlay per host by removing the existing one at once, without a fade.
    if (auto previous = ProgressOverlay::forView(*host)) previous->hide(false);
    auto overlay = ProgressOverlay::showAddedTo(host, true);
    lastHost() = host;
    style(*overlay);
    // Without a requesting view, nothing is attached to QZHUDReaper.
    if (view) QZHUDReaper::attach(overlay, *view);
    return overlay;
}

void QZHUD::style(ProgressOverlay& overlay) {
    overlay.setContentColor(kStyledContent);
    overlay.bezelView()->setBackgroundColor(kStyledBezel);
    overlay.backgroundView()->setBackgroundColor(kStyledBackground);
    // The drop is measured against the overlay's own height, else its superview's, else the main
    // screen's.
    double height = overlay.bounds().height();
    if (height <= 0) {
        auto superview = overlay.superview();
        height = superview ? superview->bounds().height() : 0;
    }
    if (height <= 0) height = ui::Screen::main().bounds().height();
    overlay.setOffset({0, std::round(kBezelDrop * height)});
}

void QZHUD::showText(const std::string& text, const std::shared_ptr<ui::View>& view, double duration) {
    if (text.empty()) return;
    auto overlay = showIn(view);
    if (!overlay) return;
    overlay->setMode(ProgressOverlay::Mode::text);
    overlay->label()->setNumberOfLines(0);
    overlay->setLabelText(text);
    overlay->setDetailsText("");
    // Touches pass through and the dimming is cleared, so the screen behind stays usable.
    overlay->setUserInteractionEnabled(false);
    overlay->backgroundView()->setBackgroundColor(ui::Color::clear());
    overlay->hide(true, duration);
}

std::shared_ptr<ProgressOverlay> QZHUD::showProgressIn(const std::shared_ptr<ui::View>& view, const std::string& label,
                                                       const std::string& cancelTitle,
                                                       std::function<void()> cancelAction) {
    auto overlay = showIn(view);
    if (!overlay) return nullptr;
    overlay->setMode(ProgressOverlay::Mode::roundProgress);
    overlay->setProgress(0);
    overlay->setLabelText(label);
    // The button is set only when both a title and an action are given.
    if (!cancelTitle.empty() && cancelAction) overlay->setButton(cancelTitle, std::move(cancelAction));
    return overlay;
}

void QZHUD::updateProgress(double fraction, const std::string& label, const std::shared_ptr<ui::View>& view) {
    std::shared_ptr<ProgressOverlay> overlay;
    // The view's host is searched first and the remembered host second.
    if (auto host = hostForView(view)) overlay = ProgressOverlay::forView(*host);
    if (!overlay) {
        if (auto host = lastHost().lock()) overlay = ProgressOverlay::forView(*host);
    }
    if (!overlay) return;
    overlay->setProgress(fraction);
    // An empty label keeps the current text.
    if (!label.empty()) overlay->setLabelText(label);
}

void QZHUD::hideIn(const std::shared_ptr<ui::View>& view) {
    // These are candidates in priority order; a null entry is skipped, and a host listed twice,
    // such as a view's window that is also appWindow(), is searched only once.
    std::vector<std::shared_ptr<ui::View>> hosts = {lastHost().lock(), view ? view->window() : nullptr, appWindow(),
                                                    view};
    std::vector<const ui::View*> visited;
    for (const auto& host : hosts) {
        if (!host || std::find(visited.begin(), visited.end(), host.get()) != visited.end()) continue;
        visited.push_back(host.get());
        if (auto overlay = ProgressOverlay::forView(*host)) overlay->hide(true);
    }
    // Clearing this stops a later updateProgress without a view from finding the old host.
    lastHost().reset();
}
