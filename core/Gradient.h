#pragma once
// The dark background that screens place behind their content: a vertical gradient from the
// gradient top colour to the gradient bottom colour. The view keeps one gradient layer below
// everything else and sizes it to its bounds whenever it is laid out.
#include <memory>

#include "platform/ui/View.h"

namespace ui {
class GradientLayer;
}

class Gradient : public ui::View {
public:
    explicit Gradient(const ui::Rect& frame = {});

    const std::shared_ptr<ui::GradientLayer>& gradientLayer() const { return gradientLayer_; }

protected:
    void layoutSubviews() override;

private:
    std::shared_ptr<ui::GradientLayer> gradientLayer_;
};
