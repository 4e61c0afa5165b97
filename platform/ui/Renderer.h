#pragma once
// Paints a view tree with cairo, the way the phone would composite it: each layer's
// background, corner radius, border and shadow, its contents, its own drawing (text, images,
// shapes, gradients) and its sublayers in z order, under its transform and opacity, clipped
// where it clips; hidden layers are skipped. The view itself is drawn at its bounds, whatever
// its frame in a superview. Results are premultiplied BGRA, for screenshots, the screen
// recorder and a PNG anyone can look at; a window repaints only the regions that changed.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Geometry.h"

namespace ui {

class Image;
class View;

// A rectangle of whole pixels.
struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

class Renderer {
public:
    // Where a view lies on a screen of pixels: `scale` pixels a point, its top-left corner at
    // `origin` (pixels).
    struct Placement {
        double scale = 1;
        Point origin;
    };

    // The view at `scale` pixels per point, on a transparent background.
    static std::shared_ptr<Image> render(const View& view, double scale = 1);
    // The view stretched over a width x height buffer (rows `stride` bytes apart), on black, as
    // a screen shows it. False when the sizes are not positive or the stride is too small.
    static bool renderInto(const View& view, uint8_t* pixels, int width, int height, int stride);
    // Paints again the parts `region` (the view's points) of the view placed on pixels kept between
    // calls (32-bit XRGB, rows `stride` apart), on black, leaving every other pixel as it was: what
    // a window does with the regions its views marked. The pixel rectangles painted.
    static std::vector<PixelRect> renderRegion(const View& view, uint8_t* pixels, int width, int height, int stride,
                                               const Placement& placement, const std::vector<Rect>& region);
    static bool renderToPNG(const View& view, const std::string& path, double scale = 1);
};

}  // namespace ui
