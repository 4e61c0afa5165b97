#pragma once
// The busy, text and progress overlay that screens put over themselves. QZHUD chooses where an
// overlay goes (the view's window, else the application's window, else the view), keeps one
// overlay per host, styles it (white content on a dark bezel over a light dimming, the bezel a
// little below the middle) and ties it to the screen that asked, so that a screen which goes away
// takes its overlay with it. Every call belongs to the main thread.
//
// ProgressOverlay is the overlay view itself: a cover over its host with a centred bezel holding
// a spinner, a round progress or nothing (text only), a label, a detail label and an optional
// button. It fades in and out and removes itself from its host once hidden.
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/View.h"

namespace base {
class Timer;
}
namespace ui {
class ActivityIndicator;
class Button;
class Label;
class Window;
}  // namespace ui

class RoundProgressView;

class ProgressOverlay : public ui::View {
public:
    enum class Mode { indeterminate, text, roundProgress };
    static constexpr double kFadeDuration = 0.3;

    // A new overlay covering the host, in front of the host's other subviews.
    static std::shared_ptr<ProgressOverlay> showAddedTo(const std::shared_ptr<ui::View>& host, bool animated);
    // The front-most overlay of the host that is not already being hidden.
    static std::shared_ptr<ProgressOverlay> forView(const ui::View& host);

    ProgressOverlay();

    // Fades out (or goes at once) and leaves the host; later calls do nothing.
    void hide(bool animated);
    void hide(bool animated, double afterDelay);
    bool isFinished() const { return finished_; }

    Mode mode() const { return mode_; }
    void setMode(Mode mode);
    ui::Color contentColor() const { return contentColor_; }
    void setContentColor(const ui::Color& color);
    // Where the bezel's centre sits relative to the overlay's centre.
    ui::Point offset() const { return offset_; }
    void setOffset(ui::Point offset);
    // 0 to 1, shown in the round-progress mode.
    double progress() const { return progress_; }
    void setProgress(double progress);

    // Empty texts and titles take no room in the bezel.
    void setLabelText(const std::string& text);
    void setDetailsText(const std::string& text);
    // The button shows while it has a title; a tap runs the action.
    void setButton(const std::string& title, std::function<void()> action);

    const std::shared_ptr<ui::View>& backgroundView() const { return background_; }
    const std::shared_ptr<ui::View>& bezelView() const { return bezel_; }
    const std::shared_ptr<ui::Label>& label() const { return label_; }
    const std::shared_ptr<ui::Label>& detailsLabel() const { return details_; }
    const std::shared_ptr<ui::Button>& button() const { return button_; }
    // The spinner or the round progress of the current mode; null in the text mode.
    std::shared_ptr<ui::View> indicatorView() const;

protected:
    void layoutSubviews() override;

private:
    void applyContentColor();
    void relayout();
    std::shared_ptr<ProgressOverlay> self();

    Mode mode_ = Mode::indeterminate;
    ui::Color contentColor_;
    ui::Point offset_;
    double progress_ = 0;
    bool finished_ = false;
    std::shared_ptr<ui::View> background_;
    std::shared_ptr<ui::View> bezel_;
    std::shared_ptr<ui::ActivityIndicator> spinner_;
    std::shared_ptr<RoundProgressView> roundProgress_;
    std::shared_ptr<ui::Label> label_;
    std::shared_ptr<ui::Label> details_;
    std::shared_ptr<ui::Button> button_;
    std::shared_ptr<base::Timer> hideTimer_;
};

class QZHUD {
public:
    static constexpr double kTextDuration = 2.0;

    // The application delegate's window when it has one, else the key window.
    static std::shared_ptr<ui::Window> appWindow();
    // The view's window, else appWindow(), else the view itself.
    static std::shared_ptr<ui::View> hostForView(const std::shared_ptr<ui::View>& view);

    // The busy overlay over the view's host, replacing one already there; null without a host.
    static std::shared_ptr<ProgressOverlay> showIn(const std::shared_ptr<ui::View>& view);
    static void style(ProgressOverlay& overlay);
    // A text-only overlay that lets touches through and goes after the duration; nothing for "".
    static void showText(const std::string& text, const std::shared_ptr<ui::View>& view,
                         double duration = kTextDuration);
    // A round-progress overlay at 0 with the label; with a cancel title and an action, its button
    // carries the title and runs the action when tapped.
    static std::shared_ptr<ProgressOverlay> showProgressIn(const std::shared_ptr<ui::View>& view,
                                                           const std::string& label, const std::string& cancelTitle,
                                                           std::function<void()> cancelAction);
    // The overlay on the view's host, else on the last host an overlay was shown on.
    static void updateProgress(double fraction, const std::string& label, const std::shared_ptr<ui::View>& view);
    // Hides the front-most overlay of the last host, the view's window, appWindow() and the view.
    static void hideIn(const std::shared_ptr<ui::View>& view);

private:
    static std::weak_ptr<ui::View>& lastHost();
};
