#pragma once
// The knob of the slide-to-act control: a square with three optional labels stacked in it (top,
// centre, bottom), each a third of its height. Its look (corners, shadow, border, labels) is set
// by the track, ZTSlideContainerView, which forwards its configuration calls here.
#include <memory>
#include <string>

#include "platform/ui/View.h"

namespace ui {
class Label;
struct Font;
}  // namespace ui

class ZTSlideView : public ui::View {
public:
    explicit ZTSlideView(const ui::Rect& frame);

    // Round (corner radius half the width) or square.
    void shouldBeRounded(bool rounded);
    void createShadowWithOpacity(float opacity, ui::Size offset);
    void createBorderWithColor(const ui::Color& color, int width);

    void setTopLabelVisible(bool visible);
    void setCenterLabelVisible(bool visible);
    void setBottomLabelVisible(bool visible);
    void setTextForTopLabel(const std::string& text, const ui::Color& color, const ui::Font& font);
    void setTextForCenterLabel(const std::string& text, const ui::Color& color, const ui::Font& font);
    void setTextForBottomLabel(const std::string& text, const ui::Color& color, const ui::Font& font);

    const std::shared_ptr<ui::Label>& topLabel() const { return topLabel_; }
    const std::shared_ptr<ui::Label>& centerLabel() const { return centerLabel_; }
    const std::shared_ptr<ui::Label>& bottomLabel() const { return bottomLabel_; }

protected:
    void layoutSubviews() override;

private:
    static std::shared_ptr<ui::Label> makeLabel();
    static void setText(ui::Label& label, const std::string& text, const ui::Color& color, const ui::Font& font);

    std::shared_ptr<ui::Label> topLabel_;
    std::shared_ptr<ui::Label> centerLabel_;
    std::shared_ptr<ui::Label> bottomLabel_;
};
