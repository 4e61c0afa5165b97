/*
 * Paints a layer tree with cairo through Canvas. drawLayer enters each layer's coordinates with
 * enterLayer, then draws its shadow, background, contents, own drawing and sublayers, and finally
 * its border. paint and render draw whole views into a fresh ARGB32 surface and copy the rows out.
 * renderRegion instead draws in place on the caller's pixels, one clipped rectangle at a time.
 * Before each rectangle it runs findOccluder, so that layers hidden beneath an opaque one are
 * skipped.
 */
#include "Renderer.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Canvas.h"
#include "Image.h"
#include "Layer.h"
#include "View.h"

namespace ui {
namespace {

// The shadow's shape is the bounds moved by the offset. With radius 3 there are 3 copies, grown by
// 3, 2 and 1 points, each at alpha color.a*opacity/3. They are drawn widest first, so the overlaps
// build up alpha toward the middle. With radius 0 there is one ungrown copy at full alpha.
void drawShadow(Canvas& canvas, const Layer& layer) {
    if (layer.shadowOpacity() <= 0 || layer.backgroundColor().isClear()) return;
    Rect box = layer.bounds();
    Size offset = layer.shadowOffset();
    Color color = layer.shadowColor();
    // A soft edge made of a few widening, fainter copies of the shape.
    int steps = std::max(1, static_cast<int>(std::ceil(layer.shadowRadius())));
    for (int step = steps; step >= 1; --step) {
        double grow = layer.shadowRadius() * step / steps;
        double alpha = color.a * layer.shadowOpacity() / steps;
        Rect spread = box.offsetBy(offset.width, offset.height).insetBy(-grow, -grow);
        canvas.fill(Path::roundedRect(spread, layer.cornerRadius() + grow), color.withAlpha(alpha));
    }
}

void drawBorder(Canvas& canvas, const Layer& layer) {
    double width = layer.borderWidth();
    if (width <= 0 || layer.borderColor().isClear()) return;
    // A stroke is centred on its path, so insetting by half the width keeps the whole border
    // inside the bounds. The corner radius shrinks by the same amount, but not below 0.
    Rect inside = layer.bounds().insetBy(width / 2, width / 2);
    canvas.strokeRoundedRect(inside, std::max(0.0, layer.cornerRadius() - width / 2), layer.borderColor(), width);
}

// Where a layer's own coordinates are, from its parent's.
void enterLayer(Canvas& canvas, const Layer& layer, bool isRoot) {
    const Rect box = layer.bounds();
    // For a sublayer, the position is where its centre lies in the parent, and the transform turns
    // about that centre. The root skips this step and is drawn at its bounds.
    if (!isRoot) {
        canvas.translate(layer.position().x, layer.position().y);
        canvas.concat(layer.affineTransform());
        canvas.translate(-box.width() / 2, -box.height() / 2);
    }
    canvas.translate(-box.minX(), -box.minY());
}

// The topmost layer whose own background paints every pixel of the clip opaquely, and the layers
// it lies in: nothing drawn before it can show, so a picture under the top bar costs the picture
// alone and not the screens beneath it.
struct Occluder {
    const Layer* layer = nullptr;
    std::vector<const Layer*> within;
};

// path holds the layers entered so far. Because later sublayers are visited after earlier ones,
// the last qualifying layer overwrites found, and so the topmost one wins.
void findOccluder(Canvas& canvas, const Layer& layer, bool isRoot, std::vector<const Layer*>& path, Occluder& found) {
    // A layer composited as a group lets what lies beneath show through.
    if (layer.isHidden() || layer.opacity() < 1) return;
    canvas.save();
    enterLayer(canvas, layer, isRoot);
    // Rounded corners leave pixels unpainted, so only square layers can occlude.
    const bool square = layer.cornerRadius() <= 0;
    const bool covers = square && canvas.covers(layer.bounds());
    if (covers && layer.backgroundColor().a >= 1) found = {&layer, path};
    // A clip that leaves part of the region out lets the layers beneath show there.
    if (!layer.masksToBounds() || covers) {
        path.push_back(&layer);
        for (const auto& sublayer : layer.sublayersInDrawingOrder()) findOccluder(canvas, *sublayer, false, path, found);
        path.pop_back();
    }
    canvas.restore();
}

// The defaults paint everything. renderRegion clears reached when an occluder exists.
struct Painting {
    const Occluder* occluder = nullptr;
    bool reached = true;
};

void drawLayer(Canvas& canvas, const Layer& layer, bool isRoot, Painting& painting) {
    if (layer.isHidden() || layer.opacity() <= 0) return;
    // Before the occluder only the way down to it is walked, painting nothing.
    bool beneath = false;
    // Until the occluder is met, layers on its path are entered only for their transforms, clips
    // and groups. All other layers are skipped, and the occluder itself switches painting on for
    // everything after it.
    if (!painting.reached) {
        const auto& within = painting.occluder->within;
        if (&layer == painting.occluder->layer) {
            painting.reached = true;
        } else if (std::find(within.begin(), within.end(), &layer) != within.end()) {
            beneath = true;
        } else {
            return;
        }
    }
    Rect box = layer.bounds();
    canvas.save();
    enterLayer(canvas, layer, isRoot);
    // What lies wholly outside the region being drawn costs nothing: a layer that clips, or one
    // composited as a group, is left out whole; any other draws only what of its sublayers shows.
    const Rect own = unionOf(box, layer.contentExtent());
    // A shadow can reach past the bounds, so with a shadow the layer's wider coverage is tested.
    const bool visible = canvas.isVisible(layer.shadowOpacity() > 0 ? layer.coverage() : own);
    bool grouped = layer.opacity() < 1;
    // A layer is skipped whole only when nothing of it shows and its sublayers cannot show either.
    // That holds when it clips, or when it is a group whose whole coverage is out of view.
    if (!visible && (layer.masksToBounds() || (grouped && !canvas.isVisible(layer.coverage())))) {
        canvas.restore();
        return;
    }
    // The group opens before the shadow, so the opacity applies to the layer and its sublayers
    // together.
    if (grouped) canvas.beginGroup();

    const bool shows = visible && !beneath;
    if (shows) drawShadow(canvas, layer);
    Path outline = Path::roundedRect(box, layer.cornerRadius());
    if (shows) canvas.fill(outline, layer.backgroundColor());
    // The inner save confines the mask to the contents and sublayers; it is lifted again before
    // the border.
    canvas.save();
    if (layer.masksToBounds()) canvas.clip(outline);
    if (shows) {
        if (auto contents = layer.contents()) canvas.drawImage(*contents, box);
        layer.drawContent(canvas);
    }
    for (const auto& sublayer : layer.sublayersInDrawingOrder()) drawLayer(canvas, *sublayer, false, painting);
    canvas.restore();
    // An ancestor's border is drawn after its sublayers and so lies above the occluder; by then
    // reached is true.
    if (visible && painting.reached) drawBorder(canvas, layer);

    if (grouped) canvas.endGroup(layer.opacity());
    canvas.restore();
}

void drawLayer(Canvas& canvas, const Layer& layer) {
    Painting everything;
    drawLayer(canvas, layer, true, everything);
}

// Paints into a fresh surface of the pixel size; the view's bounds are stretched over it.
std::vector<uint8_t> paint(const View& view, int width, int height, bool opaque, int& stride) {
    auto* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    auto* context = cairo_create(surface);
    if (opaque) {
        cairo_set_source_rgb(context, 0, 0, 0);
        cairo_paint(context);
    }
    Rect box = view.bounds();
    if (box.width() > 0 && box.height() > 0) {
        cairo_scale(context, width / box.width(), height / box.height());
        Canvas canvas(context);
        drawLayer(canvas, view.layer());
    }
    cairo_destroy(context);
    cairo_surface_flush(surface);
    stride = cairo_image_surface_get_stride(surface);
    const uint8_t* data = cairo_image_surface_get_data(surface);
    // The copy keeps cairo's row stride, which can be wider than width*4.
    std::vector<uint8_t> pixels(data, data + static_cast<size_t>(stride) * height);
    cairo_surface_destroy(surface);
    return pixels;
}

}  // namespace

std::shared_ptr<Image> Renderer::render(const View& view, double scale) {
    Size size = view.bounds().size;
    // For example, 101×51 points at scale 2.5 give 252.5 and 127.5, which lround makes 253×128.
    int width = static_cast<int>(std::lround(size.width * scale));
    int height = static_cast<int>(std::lround(size.height * scale));
    if (width <= 0 || height <= 0) return nullptr;
    int stride = 0;
    auto painted = paint(view, width, height, false, stride);
    // Rows are packed to width*4 bytes, dropping cairo's row padding.
    std::vector<uint8_t> packed(static_cast<size_t>(width) * height * 4);
    for (int row = 0; row < height; ++row) {
        std::memcpy(&packed[static_cast<size_t>(row) * width * 4], &painted[static_cast<size_t>(row) * stride],
                    static_cast<size_t>(width) * 4);
    }
    return Image::fromPixels(width, height, std::move(packed), scale);
}

bool Renderer::renderInto(const View& view, uint8_t* pixels, int width, int height, int stride) {
    if (!pixels || width <= 0 || height <= 0 || stride < width * 4) return false;
    int paintedStride = 0;
    auto painted = paint(view, width, height, true, paintedStride);
    for (int row = 0; row < height; ++row) {
        std::memcpy(pixels + static_cast<size_t>(row) * stride, &painted[static_cast<size_t>(row) * paintedStride],
                    static_cast<size_t>(width) * 4);
    }
    return true;
}

std::vector<PixelRect> Renderer::renderRegion(const View& view, uint8_t* pixels, int width, int height, int stride,
                                              const Placement& placement, const std::vector<Rect>& region) {
    std::vector<PixelRect> painted;
    const Rect box = view.bounds();
    if (!pixels || width <= 0 || height <= 0 || stride < width * 4 || stride % 4 != 0 || placement.scale <= 0 ||
        box.isEmpty()) {
        return painted;
    }
    // The surface wraps the caller's buffer, so every pixel outside the clips keeps its value.
    // RGB24 leaves the alpha byte unused.
    auto* surface = cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_RGB24, width, height, stride);
    auto* context = cairo_create(surface);
    for (const auto& rect : region) {
        // The rectangle is clipped to the view's size in points, measured from 0,0.
        const Rect shown = intersectionOf(rect, {0, 0, box.width(), box.height()});
        if (shown.isEmpty()) continue;
        // Whole pixels, so that each one painted is painted completely.
        const int left = std::max(0, static_cast<int>(std::floor(placement.origin.x + shown.minX() * placement.scale)));
        const int top = std::max(0, static_cast<int>(std::floor(placement.origin.y + shown.minY() * placement.scale)));
        const int right = std::min(width, static_cast<int>(std::ceil(placement.origin.x + shown.maxX() * placement.scale)));
        const int bottom =
            std::min(height, static_cast<int>(std::ceil(placement.origin.y + shown.maxY() * placement.scale)));
        if (right <= left || bottom <= top) continue;
        painted.push_back({left, top, right - left, bottom - top});
        cairo_save(context);
        cairo_rectangle(context, left, top, right - left, bottom - top);
        cairo_clip(context);
        cairo_translate(context, placement.origin.x, placement.origin.y);
        cairo_scale(context, placement.scale, placement.scale);
        Canvas canvas(context);
        Occluder occluder;
        std::vector<const Layer*> path;
        // The occluder is searched again for every rectangle, because whether a layer covers
        // depends on the current clip.
        findOccluder(canvas, view.layer(), true, path, occluder);
        Painting painting;
        if (occluder.layer) {
            painting = {&occluder, false};
        } else {
            // Without an occluder, black goes under everything, as in renderInto. With one, its
            // opaque background overwrites the whole clip.
            cairo_set_source_rgb(context, 0, 0, 0);
            cairo_paint(context);
        }
        drawLayer(canvas, view.layer(), true, painting);
        cairo_restore(context);
    }
    cairo_destroy(context);
    // The flush makes cairo's writes land in the buffer before returning. Destroying the surface
    // does not free the caller's pixels.
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    return painted;
}

bool Renderer::renderToPNG(const View& view, const std::string& path, double scale) {
    // render gives null for an empty size, so that case fails without writing a file.
    auto image = render(view, scale);
    return image && image->writePNG(path);
}

}  // namespace ui
