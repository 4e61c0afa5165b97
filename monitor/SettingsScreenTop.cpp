/*
 * Builds the header every monitor settings screen shares: a dark root view the size of the screen,
 * a back arrow at the top left that runs the given callback, and a semibold white title. The title
 * is centred and stays clear of the arrow.
 */
#include "monitor/SettingsScreenTop.h"

#include "core/Palette.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"

SettingsScreenTop SettingsScreenTop::build(std::function<void()> back) {
    const ui::Rect bounds = ui::Screen::main().bounds();
    SettingsScreenTop top;
    top.root = std::make_shared<ui::View>(bounds);
    top.root->setBackgroundColor(Palette::darkSurface());
    top.backArrow = std::make_shared<ui::Button>(ui::Rect{8, 52, 40, 40});
    top.backArrow->setImage(ui::Image::named("back"));
    top.backArrow->addAction(ui::ControlEvent::touchUpInside, std::move(back));
    // The title starts at x 56 and is 112 points narrower than the screen, which leaves 56 on each
    // side. That keeps it centred and past the 40-wide arrow at x 8.
    top.titleLabel = std::make_shared<ui::Label>(ui::Rect{56, 52, bounds.width() - 112, 40});
    top.titleLabel->setFont(ui::Font::system(17, ui::FontWeight::semibold));
    top.titleLabel->setTextColor(ui::Color::white());
    top.titleLabel->setTextAlignment(ui::TextAlignment::center);
    top.root->addSubview(top.backArrow);
    top.root->addSubview(top.titleLabel);
    return top;
}
