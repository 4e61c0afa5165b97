#pragma once
// A person's click at a point of a window, as the desktop window hands a mouse button on: the
// finger goes down and up through the window's hit-testing to the view there, and the gesture
// recognisers above that view see the tap. Header only: its users link the desktop library.
#include <memory>

#include "platform/desktop/TouchRouter.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/View.h"

inline void clickAt(const std::shared_ptr<ui::View>& window, ui::Point point) {
    desktop::TouchRouter mouse(window);
    mouse.fingerDown(1, point);
    mouse.fingerUp(1, point);
}
