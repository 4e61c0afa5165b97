#pragma once
// The spinning wheel shown while something loads. Starting it shows it and keeps a rotation
// animation on its layer (key "rotation"); stopping removes the animation and, by default,
// hides it.
#include "View.h"

namespace ui {

enum class ActivityIndicatorStyle { medium, large };

class ActivityIndicator : public View {
public:
    explicit ActivityIndicator(ActivityIndicatorStyle style = ActivityIndicatorStyle::medium);

    ActivityIndicatorStyle style() const { return style_; }
    Color color() const { return color_; }
    void setColor(const Color& color) { changeDrawn(color_, color); }
    bool isAnimating() const { return animating_; }
    void startAnimating();
    void stopAnimating();

    Size sizeThatFits(Size) const override;
    void draw(Canvas& canvas) const override;

private:
    ActivityIndicatorStyle style_;
    Color color_ = Color::gray();
    bool hidesWhenStopped_ = true;
    bool animating_ = false;
};

}  // namespace ui
