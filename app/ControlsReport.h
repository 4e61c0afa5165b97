#pragma once
// Where a person finds things on the screen, for whoever drives the process from outside (the
// tests that click in its desktop window): every view a finger at its centre would land on and
// that acts there (controls, table rows, views with gesture recognisers, tagged views), front screen
// and all, as a JSON array of {"type", "frame": [x, y, width, height] in window points, and
// "image", "title", "text", "tag", "id" where it has them}.
#include <nlohmann/json.hpp>

namespace ui {
class Window;
}

nlohmann::json reachableControls(ui::Window& window);
