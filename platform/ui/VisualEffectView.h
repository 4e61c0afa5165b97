#pragma once
// A frosted panel: content placed in contentView() sits on a blurred, tinted backdrop. The
// renderer paints the tint only; the blur itself is left out.
#include <memory>

#include "View.h"

namespace ui {

enum class BlurStyle { extraLight, light, dark, regular, prominent };

class VisualEffectView : public View {
public:
    explicit VisualEffectView(BlurStyle style, const Rect& frame = {});

    BlurStyle style() const { return style_; }
    void setStyle(BlurStyle style) { style_ = style; }
    const std::shared_ptr<View>& contentView() const { return contentView_; }

    void draw(Canvas& canvas) const override;

private:
    BlurStyle style_;
    std::shared_ptr<View> contentView_;
};

}  // namespace ui
