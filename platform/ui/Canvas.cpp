/*
 * Turns Canvas calls into cairo operations on one context. Paths are rebuilt by addPath before
 * each fill, stroke or clip, so no path outlives a call. Rounded-rect borders can be copied from
 * rasters kept per thread, and text reuses a line's shaping on the thread that shaped it. Pixel
 * rows and planar pictures try blitScaledPicture before cairo scaling. save/restore and
 * beginGroup/endGroup must be paired, as cairo's own stacks require.
 */
#include "Canvas.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <thread>

#include "GlyphDrawing.h"
#include "Image.h"
#include "platform/ui/text/PangoText.h"
#include "PictureBlit.h"
#include "platform/media/PixelBuffer.h"
#include "platform/ui/text/TextLayout.h"

namespace ui {
namespace {

void setColor(cairo_t* context, const Color& color) {
    cairo_set_source_rgba(context, color.r, color.g, color.b, color.a);
}

// Clears the current path first so nothing left by an earlier call is drawn with this one;
// clockwise arcs use cairo_arc, whose angles increase, and the others use cairo_arc_negative.
void addPath(cairo_t* context, const Path& path) {
    cairo_new_path(context);
    for (const auto& element : path.elements()) {
        switch (element.kind) {
        case Path::Kind::move: cairo_move_to(context, element.point.x, element.point.y); break;
        case Path::Kind::line: cairo_line_to(context, element.point.x, element.point.y); break;
        case Path::Kind::arc:
            if (element.clockwise) {
                cairo_arc(context, element.point.x, element.point.y, element.radius, element.startAngle,
                          element.endAngle);
            } else {
                cairo_arc_negative(context, element.point.x, element.point.y, element.radius, element.startAngle,
                                   element.endAngle);
            }
            break;
        case Path::Kind::close: cairo_close_path(context); break;
        }
    }
}

// Everything that changes a kept outline's pixels except where it lands: size, radius, line width,
// scale, colour and the sub-pixel phase of its corner. Equality compares the doubles exactly, so
// only an identical request reuses a raster.
struct OutlineKey {
    double width, height, radius, lineWidth, scale, phaseX, phaseY;
    Color color;
    bool operator==(const OutlineKey&) const = default;
};

struct KeptOutline {
    OutlineKey key;
    cairo_surface_t* raster;
};

// Few outlines show at once; past that many the oldest goes.
constexpr size_t kMostKeptOutlines = 32;

// Owns its rasters and destroys them when evicted or dropped. find never reorders entries, so
// eviction removes the earliest added outline, not the least used one.
struct KeptOutlines {
    std::deque<KeptOutline> outlines;
    ~KeptOutlines() {
        for (auto& kept : outlines) cairo_surface_destroy(kept.raster);
    }
    cairo_surface_t* find(const OutlineKey& key) const {
        for (const auto& kept : outlines) {
            if (kept.key == key) return kept.raster;
        }
        return nullptr;
    }
    void keep(const OutlineKey& key, cairo_surface_t* raster) {
        if (outlines.size() >= kMostKeptOutlines) {
            cairo_surface_destroy(outlines.front().raster);
            outlines.pop_front();
        }
        outlines.push_back({key, raster});
    }
};

}  // namespace

void Canvas::save() { cairo_save(context_); }

void Canvas::restore() { cairo_restore(context_); }

void Canvas::concat(const AffineTransform& t) {
    cairo_matrix_t matrix;
    cairo_matrix_init(&matrix, t.a, t.b, t.c, t.d, t.tx, t.ty);
    cairo_transform(context_, &matrix);
}

void Canvas::translate(double dx, double dy) { cairo_translate(context_, dx, dy); }

void Canvas::clip(const Path& path) {
    addPath(context_, path);
    cairo_clip(context_);
}

void Canvas::fill(const Path& path, const Color& color) {
    if (color.isClear() || path.empty()) return;
    addPath(context_, path);
    setColor(context_, color);
    cairo_fill(context_);
}

void Canvas::stroke(const Path& path, const Color& color, double width, LineCap cap, LineJoin join) {
    if (color.isClear() || width <= 0 || path.empty()) return;
    addPath(context_, path);
    setColor(context_, color);
    cairo_set_line_width(context_, width);
    cairo_set_line_cap(context_, cap == LineCap::round    ? CAIRO_LINE_CAP_ROUND
                                 : cap == LineCap::square ? CAIRO_LINE_CAP_SQUARE
                                                          : CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(context_, join == LineJoin::round   ? CAIRO_LINE_JOIN_ROUND
                                  : join == LineJoin::bevel ? CAIRO_LINE_JOIN_BEVEL
                                                            : CAIRO_LINE_JOIN_MITER);
    cairo_stroke(context_);
}

void Canvas::strokeRoundedRect(const Rect& rect, double radius, const Color& color, double width) {
    const Path path = Path::roundedRect(rect, radius);
    if (color.isClear() || width <= 0 || path.empty()) return;
    cairo_matrix_t matrix;
    cairo_get_matrix(context_, &matrix);
    // Only a matrix without rotation or skew and with the same positive scale on both axes can
    // reuse a raster by a plain pixel copy; any other matrix strokes the path normally.
    const bool even = matrix.xy == 0 && matrix.yx == 0 && matrix.xx > 0 && matrix.xx == matrix.yy;
    // A group draws into a surface of its own, placed where cairo alone knows.
    if (!even || cairo_get_group_target(context_) != cairo_get_target(context_)) return stroke(path, color, width);
    const double scale = matrix.xx;
    // The stroke's extent with a pixel to spare for its smoothed edge, in device pixels.
    double left = rect.minX() - width / 2, top = rect.minY() - width / 2;
    cairo_user_to_device(context_, &left, &top);
    // One spare pixel on each side covers the smoothed edge. A stroke starting at device x 10.3
    // gives pixelLeft 9 and phaseX 1.3, so the raster's drawing is shifted 1.3 in and lands back
    // on 10.3 when copied at 9.
    const int pixelLeft = static_cast<int>(std::floor(left)) - 1;
    const int pixelTop = static_cast<int>(std::floor(top)) - 1;
    const OutlineKey key{rect.width(), rect.height(), radius, width, scale, left - pixelLeft, top - pixelTop, color};
    // Each thread keeps its own outlines, so no locking is needed, and they are destroyed when the
    // thread ends.
    thread_local KeptOutlines kept;
    cairo_surface_t* raster = kept.find(key);
    if (!raster) {
        // Covers the scaled stroke plus its phase and two spare pixels: a 100-wide rect with a
        // 2-wide line at scale 2 and phaseX 1.3 needs ceil(204 + 1.3) + 2 = 208 pixels.
        const int pixelsWide = static_cast<int>(std::ceil((rect.width() + width) * scale + key.phaseX)) + 2;
        const int pixelsHigh = static_cast<int>(std::ceil((rect.height() + width) * scale + key.phaseY)) + 2;
        raster = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixelsWide, pixelsHigh);
        cairo_t* drawing = cairo_create(raster);
        cairo_translate(drawing, key.phaseX, key.phaseY);
        cairo_scale(drawing, scale, scale);
        // After the phase offset and scale, this moves the stroke's outer top-left corner to the
        // raster's origin, so the raster depends only on the key and not on the rect's position.
        cairo_translate(drawing, -(rect.minX() - width / 2), -(rect.minY() - width / 2));
        Canvas(drawing).stroke(path, color, width);
        cairo_destroy(drawing);
        cairo_surface_flush(raster);
        kept.keep(key, raster);
    }
    cairo_save(context_);
    // The raster is already in device pixels, so it is painted under the identity matrix at the
    // whole-pixel corner; save and restore bring back the caller's matrix.
    cairo_identity_matrix(context_);
    cairo_set_source_surface(context_, raster, pixelLeft, pixelTop);
    cairo_paint(context_);
    cairo_restore(context_);
}

void Canvas::fillRect(const Rect& rect, const Color& color) { fill(Path::rect(rect), color); }

void Canvas::drawText(const TextLayout& layout, const Rect& box) {
    for (const auto& line : layout.lines) {
        const double x = box.minX() + layout.lineX(line, box.width());
        const double baseline = box.minY() + line.y + line.ascent;
        // A line's shaped form is reused only on the thread that shaped it; any other thread
        // rebuilds the whole line below.
        if (line.shaped && line.shaped->thread == std::this_thread::get_id()) {
            detail::drawLine(context_, *line.shaped, x, baseline);
            continue;
        }
        // Laid out on another thread: shaped again here as one text, exactly as it was measured.
        std::string text;
        std::vector<detail::StyledSpan> spans;
        for (const auto& fragment : line.fragments) {
            // Spans are byte ranges into the joined text, each with its fragment's font and
            // colour: fragments "Hi" and " there" give 0 to 2 and 2 to 8.
            spans.push_back({text.size(), text.size() + fragment.text.size(), fragment.font, fragment.color});
            text += fragment.text;
        }
        detail::drawLine(context_, text, spans, x, baseline, layout.rightToLeft);
    }
}

void Canvas::drawImage(const Image& image, const Rect& rect, std::optional<Color> tint) {
    if (rect.isEmpty()) return;
    if (const auto& glyph = image.glyph()) {
        detail::drawGlyph(context_, *glyph, rect, tint.value_or(glyph->color));
        return;
    }
    // Wraps the image's pixels in place rather than copying them, with rows pixelWidth times 4
    // bytes apart.
    auto* surface = cairo_image_surface_create_for_data(const_cast<unsigned char*>(image.pixels().data()),
                                                        CAIRO_FORMAT_ARGB32, image.pixelWidth(), image.pixelHeight(),
                                                        image.pixelWidth() * 4);
    cairo_save(context_);
    cairo_translate(context_, rect.minX(), rect.minY());
    // Scales so that the image's pixel grid spans the rectangle exactly.
    cairo_scale(context_, rect.width() / image.pixelWidth(), rect.height() / image.pixelHeight());
    auto* pattern = cairo_pattern_create_for_surface(surface);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);
    if (tint) {
        setColor(context_, *tint);
        // With a tint, the image's opacity masks a solid fill of the tint colour, so only its
        // shape shows.
        cairo_mask(context_, pattern);
    } else {
        cairo_set_source(context_, pattern);
        cairo_paint(context_);
    }
    cairo_pattern_destroy(pattern);
    cairo_restore(context_);
    cairo_surface_destroy(surface);
}

void Canvas::drawPixels(const uint8_t* rows, int width, int height, size_t bytesPerRow, const Rect& rect) {
    if (rect.isEmpty() || width <= 0 || height <= 0 || !rows) return;
    if (blitScaledPicture(context_, rows, width, height, bytesPerRow, rect)) return;
    auto* surface = cairo_image_surface_create_for_data(const_cast<unsigned char*>(rows), CAIRO_FORMAT_ARGB32, width,
                                                        height, int(bytesPerRow));
    cairo_save(context_);
    cairo_translate(context_, rect.minX(), rect.minY());
    cairo_scale(context_, rect.width() / width, rect.height() / height);
    auto* pattern = cairo_pattern_create_for_surface(surface);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);
    cairo_set_source(context_, pattern);
    cairo_paint(context_);
    cairo_pattern_destroy(pattern);
    cairo_restore(context_);
    cairo_surface_destroy(surface);
}

void Canvas::drawPicture(const media::PixelBuffer& picture, const Rect& rect) {
    if (picture.format() == media::PixelFormat::BGRA) {
        drawPixels(picture.baseAddressOfPlane(0), picture.width(), picture.height(), picture.bytesPerRowOfPlane(0), rect);
        return;
    }
    if (rect.isEmpty()) return;
    // NV12 keeps its chroma interleaved in plane 1, so the third plane is passed as null with
    // stride 0; the other planar format reads chroma from planes 1 and 2.
    const bool interleaved = picture.format() == media::PixelFormat::NV12;
    const PlanarPicture planes{interleaved,
                               picture.baseAddressOfPlane(0),
                               picture.bytesPerRowOfPlane(0),
                               picture.baseAddressOfPlane(1),
                               picture.bytesPerRowOfPlane(1),
                               interleaved ? nullptr : picture.baseAddressOfPlane(2),
                               interleaved ? 0 : picture.bytesPerRowOfPlane(2),
                               picture.width(),
                               picture.height()};
    if (blitScaledPicture(context_, planes, rect)) return;
    // The fallback converts the whole picture into tightly packed BGRA, 4 bytes per pixel; a 1920
    // by 1080 picture needs 8,294,400 bytes before it is drawn as pixels.
    std::vector<uint8_t> rows(size_t(picture.width()) * size_t(picture.height()) * 4);
    convertPicture(planes, rows.data(), size_t(picture.width()) * 4);
    drawPixels(rows.data(), picture.width(), picture.height(), size_t(picture.width()) * 4, rect);
}

void Canvas::drawLinearGradient(const Rect& rect, const std::vector<Color>& colors,
                                const std::vector<double>& locations, Point start, Point end) {
    if (colors.empty() || rect.isEmpty()) return;
    auto* pattern = cairo_pattern_create_linear(rect.minX() + start.x * rect.width(), rect.minY() + start.y * rect.height(),
                                                rect.minX() + end.x * rect.width(), rect.minY() + end.y * rect.height());
    for (size_t i = 0; i < colors.size(); ++i) {
        // Colours without a location are spread evenly by index: three colours and no locations
        // give 0, 0.5 and 1, and a single colour sits at 0.
        double offset = i < locations.size() ? locations[i]
                                             : (colors.size() == 1 ? 0.0 : double(i) / double(colors.size() - 1));
        cairo_pattern_add_color_stop_rgba(pattern, offset, colors[i].r, colors[i].g, colors[i].b,
                                          colors[i].a);
    }
    cairo_save(context_);
    addPath(context_, Path::rect(rect));
    cairo_set_source(context_, pattern);
    cairo_fill(context_);
    cairo_restore(context_);
    cairo_pattern_destroy(pattern);
}

bool Canvas::isVisible(const Rect& rect) const {
    double left = 0, top = 0, right = 0, bottom = 0;
    // Clip extents are a bounding box in user coordinates, so a rectangle that meets only an empty
    // corner of a non-rectangular clip still counts as visible.
    cairo_clip_extents(context_, &left, &top, &right, &bottom);
    return rect.intersects({left, top, right - left, bottom - top});
}

bool Canvas::covers(const Rect& rect) const {
    cairo_matrix_t matrix;
    cairo_get_matrix(context_, &matrix);
    constexpr double kFlat = 1e-9;
    // Only axis-aligned matrices are handled, upright or turned a quarter (xx and yy zero); any
    // other rotation or skew reports false.
    const bool upright = std::fabs(matrix.xy) < kFlat && std::fabs(matrix.yx) < kFlat;
    const bool across = std::fabs(matrix.xx) < kFlat && std::fabs(matrix.yy) < kFlat;
    if (!upright && !across) return false;
    double x0 = rect.minX(), y0 = rect.minY(), x1 = rect.maxX(), y1 = rect.maxY();
    cairo_user_to_device(context_, &x0, &y0);
    cairo_user_to_device(context_, &x1, &y1);
    double left = 0, top = 0, right = 0, bottom = 0;
    cairo_save(context_);
    // Under the identity matrix the clip extents come back in device pixels, the same space as the
    // transformed corners; an empty clip gives false.
    cairo_identity_matrix(context_);
    cairo_clip_extents(context_, &left, &top, &right, &bottom);
    cairo_restore(context_);
    return right > left && bottom > top && std::min(x0, x1) <= left && std::min(y0, y1) <= top &&
           std::max(x0, x1) >= right && std::max(y0, y1) >= bottom;
}

void Canvas::beginGroup() { cairo_push_group(context_); }

void Canvas::endGroup(double opacity) {
    // Ends the group that beginGroup started and paints it once with the opacity, so overlapping
    // drawing inside the group is not faded twice.
    cairo_pop_group_to_source(context_);
    cairo_paint_with_alpha(context_, opacity);
}

}  // namespace ui
