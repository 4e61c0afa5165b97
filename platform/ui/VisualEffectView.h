#pragma once
// A frosted panel: content placed in contentView() sits on a blurred, tinted backdrop. Without an
// effect the panel is see-through and only its content shows. The renderer paints the tint only;
// the blur itself is left out.
#include <memory>
#include <optional>

#include "View.h"

namespace ui {

enum class BlurStyle { extraLight, light, dark, regular, prominent };

class VisualEffectView : public View {
public:
    explicit VisualEffectView(std::optional<BlurStyle> effect, const Rect& frame = {});

    // None: no effect, the backdrop shows through.
    std::optional<BlurStyle> effect() const { return effect_; }
    void setEffect(std::optional<BlurStyle> effect) { changeDrawn(effect_, effect); }
    const std::shared_ptr<View>& contentView() const { return contentView_; }

    void draw(Canvas& canvas) const override;

private:
    std::optional<BlurStyle> effect_;
    std::shared_ptr<View> contentView_;
};

}  // namespace ui
