/*
 * Sets up the gradient layer once, under any existing sublayers, and resizes it to the view's
 * bounds on every layout pass.
 */
#include "Gradient.h"

#include "core/Palette.h"
#include "platform/ui/GradientLayer.h"

Gradient::Gradient(const ui::Rect& frame) : ui::View(frame), gradientLayer_(std::make_shared<ui::GradientLayer>()) {
    gradientLayer_->setColors({Palette::kGradientTop, Palette::kGradientBottom});
    gradientLayer_->setFrame(bounds());
    layer().insertSublayer(gradientLayer_, 0);
}

void Gradient::layoutSubviews() { gradientLayer_->setFrame(bounds()); }
