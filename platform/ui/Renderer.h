#pragma once
// Paints a view tree with cairo, the way the phone would composite it: each layer's
// background, corner radius, border and shadow, its contents, its own drawing (text, images,
// shapes, gradients) and its sublayers in z order, under its transform and opacity, clipped
// where it clips; hidden layers are skipped. The view itself is drawn at its bounds, whatever
// its frame in a superview. Results are premultiplied BGRA, for screenshots, the screen
// recorder and a PNG anyone can look at.
#include <cstdint>
#include <memory>
#include <string>

namespace ui {

class Image;
class View;

class Renderer {
public:
    // The view at `scale` pixels per point, on a transparent background.
    static std::shared_ptr<Image> render(const View& view, double scale = 1);
    // The view stretched over a width x height buffer (rows `stride` bytes apart), on black, as
    // a screen shows it. False when the sizes are not positive or the stride is too small.
    static bool renderInto(const View& view, uint8_t* pixels, int width, int height, int stride);
    static bool renderToPNG(const View& view, const std::string& path, double scale = 1);
};

}  // namespace ui
