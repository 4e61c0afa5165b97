#pragma once
// The application's rounded, coloured push button: a title of up to three lines that wraps and
// shrinks to fit instead of ending in an ellipsis. Its look (corner radius, background, title
// colour) is given as plain values, as the storyboard gives them, and is applied on every layout
// pass, so a change shows on the next layout rather than at once. Screens set the title through
// setTitleText(); whoever builds the button calls awakeFromNib() once it is configured.
#include <string>

#include "platform/ui/Button.h"

class QZButton : public ui::Button {
public:
    explicit QZButton(const ui::Rect& frame = {});

    // Sets up the title label: clipped, centred, at most three lines, shrunk to the width.
    void awakeFromNib();

    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double radius);
    ui::Color backColor() const { return backColor_; }
    void setBackColor(const ui::Color& color);
    ui::Color txtColor() const { return txtColor_; }
    void setTxtColor(const ui::Color& color);
    const std::string& titleText() const { return titleText_; }
    void setTitleText(const std::string& text);

protected:
    void layoutSubviews() override;

private:
    void applyLook();
    void fitTitleToContentWidth();

    double cornerRadius_ = 0;
    ui::Color backColor_ = ui::Color::clear();
    ui::Color txtColor_ = ui::Color::white();
    std::string titleText_;
};
