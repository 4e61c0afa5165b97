#pragma once
// What the voice-message recorder and its crop screen share as sheets: a see-through root that
// fades a blur in on its first appearance (or lays a plain background), bars it keeps in bars() and
// draws over its content with barsView(), item tints that follow the bar style unless set, the
// audio session category and idle timer it restores, and how it closes and is presented as the
// root of its own navigation stack. Main thread.
#include <functional>
#include <memory>
#include <optional>

#include "platform/media/AudioSession.h"
#include "platform/ui/Color.h"
#include "platform/ui/ViewController.h"
#include "recordings/recorder/BarButtonItem.h"
#include "recordings/recorder/BarsView.h"

namespace ui {
class VisualEffectView;
enum class BlurStyle;
}  // namespace ui

class RecorderSheetViewController : public ui::ViewController {
public:
    static constexpr double kBlurAnimation = 0.3;

    bool blurrEnabled() const { return blurrEnabled_; }
    PXBarStyle barStyle() const { return barStyle_; }
    void setBarStyle(PXBarStyle style);
    void setNormalTintColor(std::optional<ui::Color> color);
    void setHighlightedTintColor(std::optional<ui::Color> color);
    // The tints in use: the set colour, else the bar style's default.
    ui::Color effectiveNormalTint() const;
    ui::Color effectiveHighlightedTint() const;

    Bars& bars() { return *bars_; }
    const std::shared_ptr<BarsView>& barsView() const { return barsView_; }
    // The root's blur: none, or the style it fades to.
    std::optional<ui::BlurStyle> rootEffect() const;
    const std::shared_ptr<ui::VisualEffectView>& visualEffectView() const { return visualEffectView_; }

    void loadView() override;

    // Presents `sheet` over `presenter` as the root of its own navigation stack with its toolbar;
    // `blurred`: see-through, the sheet fading its blur in.
    static void presentSheet(ui::ViewController& presenter, const std::shared_ptr<RecorderSheetViewController>& sheet,
                             bool blurred);

protected:
    // The tints set; none: the bar style's.
    const std::optional<ui::Color>& normalTintColor() const { return normalTint_; }
    const std::optional<ui::Color>& highlightedTintColor() const { return highlightedTint_; }
    // Gives the items drawn in the normal (highlighted) tint the one in use.
    virtual void retintNormalItems() = 0;
    virtual void retintHighlightedItems() = 0;
    // What else of the sheet follows the bar style, `dark` for any but the default.
    virtual void restyle(bool dark) {}

    // Fades the blur in (or lays the plain background) the first time the sheet appears.
    void appearFirstTime();
    // Lays the bars over the content built so far.
    void addBarsView();
    void setToolbarItems(PXBarItems items);
    void saveSessionCategory();
    void noteIdleTimer();
    void restoreIdleTimer();
    void restoreSessionAndIdleTimer();
    // How the sheet ends: a blurred one first hides its bars and `fade`s its blur; then `handOver`
    // gives the ending to whoever takes it (the delegate), and when no one does (it returns false)
    // the sheet dismisses itself, animated. Without blur all this runs at once.
    void closeHandingOver(const std::function<void()>& fade, std::function<bool()> handOver);

    // The sheet's content goes into the root's content view; the bars lie over it.
    std::shared_ptr<Bars> bars_ = std::make_shared<Bars>();
    std::shared_ptr<ui::VisualEffectView> visualEffectView_;

private:
    bool blurrEnabled_ = false;
    PXBarStyle barStyle_ = PXBarStyle::defaultStyle;
    std::optional<ui::Color> normalTint_;
    std::optional<ui::Color> highlightedTint_;
    bool isFirstTime_ = true;
    std::optional<media::AudioSessionCategory> oldSessionCategory_;
    bool wasIdleTimerDisabled_ = false;
    std::shared_ptr<BarsView> barsView_;
};
