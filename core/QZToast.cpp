/*
 * Builds a label sized to the text and wraps it in a pill-shaped plate, centered near the top of
 * the view. It then chains a fade-in, a wait of the given duration on the main run loop, and a
 * fade-out that removes the plate.
 */
#include "QZToast.h"

#include <algorithm>

#include "Fonts.h"
#include "core/Palette.h"
#include "platform/base/RunLoop.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"

namespace {

constexpr double kPlateOpacity = 0.94;
constexpr double kSideRoom = 80;   // the text keeps this much of the view's width free
constexpr double kMaxTextHeight = 120;
constexpr double kPaddingX = 18;
constexpr double kPaddingY = 10;
constexpr double kToastMinTopInset = 20;
constexpr double kBelowTopInset = 96;
constexpr int kMaxLines = 4;

std::shared_ptr<ui::Label> messageLabel(const std::string& text, double viewWidth) {
    auto label = std::make_shared<ui::Label>();
    label->setText(text);
    label->setFont(qz_semibold_font(14));
    label->setTextColor(ui::Color::white());
    label->setTextAlignment(ui::TextAlignment::center);
    label->setNumberOfLines(kMaxLines);
    // Clamped at zero, so a view narrower than the side room gives no negative width.
    double maxWidth = std::max(0.0, viewWidth - kSideRoom);
    auto size = label->sizeThatFits({maxWidth, kMaxTextHeight});
    label->setFrame({kPaddingX, kPaddingY, std::min(size.width, maxWidth), std::min(size.height, kMaxTextHeight)});
    return label;
}

void fadeOutAndRemove(const std::shared_ptr<ui::View>& toast) {
    ui::animate(QZToast::kFadeOutDuration, [&toast] { toast->setAlpha(0); },
                [toast](bool) { toast->removeFromSuperview(); });
}

}  // namespace

void QZToast::show(const std::string& text, const std::shared_ptr<ui::View>& view, double duration) {
    if (!view || text.empty()) return;
    auto label = messageLabel(text, view->bounds().width());
    ui::Size plate{label->frame().width() + 2 * kPaddingX, label->frame().height() + 2 * kPaddingY};
    // For example, a view 375 wide and a label fitting 200 by 17 give a plate of 236 by 37 at x
    // (375 − 236) / 2 = 69.5. With a top inset of 47, the plate sits at y 143.
    double top = std::max(view->safeAreaInsets().top, kToastMinTopInset) + kBelowTopInset;

    auto toast = std::make_shared<ui::View>(
        ui::Rect{(view->bounds().width() - plate.width) / 2, top, plate.width, plate.height});
    toast->setBackgroundColor(Palette::plate(kPlateOpacity));
    // Half the height rounds the ends fully, so the plate is a pill at any text length.
    toast->layer().setCornerRadius(plate.height / 2);
    toast->layer().setZPosition(kZPosition);
    // Touches pass through to the screen below.
    toast->setUserInteractionEnabled(false);
    toast->addSubview(label);
    toast->setAlpha(0);
    view->addSubview(toast);

    ui::animate(kFadeInDuration, [&toast] { toast->setAlpha(1); }, [toast, duration](bool) {
        base::RunLoop::main().postAfter(duration, [toast] { fadeOutAndRemove(toast); });
    });
}
