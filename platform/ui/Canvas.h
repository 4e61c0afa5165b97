#pragma once
// The drawing surface handed to views and layers while the Renderer paints a tree: fills and
// strokes of paths, text laid out by TextLayout, images (tinted when they are templates) and
// gradients, in the current coordinates. A thin layer over a cairo context; views draw through
// it and never see cairo.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "Color.h"
#include "Geometry.h"
#include "Path.h"

typedef struct _cairo cairo_t;

namespace media {
class PixelBuffer;
}

namespace ui {

class Image;
struct TextLayout;

class Canvas {
public:
    explicit Canvas(cairo_t* context) : context_(context) {}
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    void save();
    void restore();
    void concat(const AffineTransform& transform);
    void translate(double dx, double dy);
    void clip(const Path& path);

    void fill(const Path& path, const Color& color);
    void stroke(const Path& path, const Color& color, double width, LineCap cap = LineCap::butt,
                LineJoin join = LineJoin::miter);
    void fillRect(const Rect& rect, const Color& color);
    // stroke(Path::roundedRect(rect, radius), ...) as it looks, copied from a raster kept per
    // size, look and pixel phase where the drawing is only moved and scaled evenly: a border
    // drawn again with every picture beneath it costs a copy.
    void strokeRoundedRect(const Rect& rect, double radius, const Color& color, double width);
    // The layout's lines from the top of the box, each placed in the box's width by alignment.
    void drawText(const TextLayout& layout, const Rect& box);
    // The image scaled into the rectangle; a tint paints its shape in that colour instead. A glyph
    // image is drawn as its glyph's shape at the rectangle's size, so it stays sharp.
    void drawImage(const Image& image, const Rect& rect, std::optional<Color> tint = std::nullopt);
    // Opaque BGRA rows (each `bytesPerRow` apart, a multiple of 4) scaled into the rectangle,
    // read in place: the caller keeps them alive and unchanged while this runs.
    void drawPixels(const uint8_t* rows, int width, int height, size_t bytesPerRow, const Rect& rect);
    // A BGRA, NV12 or I420 picture scaled into the rectangle. A planar one is scaled on its planes
    // to the pixels it covers and converted at that size; where the drawing needs cairo (a group, a turn other
    // than a quarter, a clip of many rectangles) it is converted whole first.
    void drawPicture(const media::PixelBuffer& picture, const Rect& rect);
    // Start and end points in units of the rectangle (0,0 top left, 1,1 bottom right).
    void drawLinearGradient(const Rect& rect, const std::vector<Color>& colors, const std::vector<double>& locations,
                            Point start, Point end);
    // Whether anything drawn in the rectangle (current coordinates) can show through the clip.
    bool isVisible(const Rect& rect) const;
    // Whether the rectangle (current coordinates), upright or turned a quarter, holds the whole clip.
    bool covers(const Rect& rect) const;
    // Everything drawn until endGroup() is composited once with the opacity.
    void beginGroup();
    void endGroup(double opacity);

private:
    cairo_t* context_;
};

}  // namespace ui
