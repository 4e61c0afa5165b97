/*
 * Builds images from pixels, colour fills, decoded files or bytes and icon-font glyphs, and
 * resolves names through one process-wide library guarded by a mutex. A name lookup tries each
 * search directory with a list of suffixes, then the main bundle's catalogue, caching hits per
 * name or per catalogue path and name and logging each missing name once. Clearing the search
 * directories also empties every cache. Pixels stay premultiplied BGRA, so filled premultiplies
 * and pixelAt divides alpha back out.
 */
#include "Image.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include "GlyphDrawing.h"
#include "ImageCatalogue.h"
#include "ImageCodec.h"
#include "Screen.h"
#include "platform/base/Bundle.h"
#include "platform/base/Log.h"

namespace ui {
namespace {

struct Library {
    std::mutex mutex;
    std::vector<std::string> directories;
    std::map<std::string, std::shared_ptr<Image>> named;
    // By catalogue path, as tests switch bundles: the catalogue (nothing when unreadable) and the
    // images made from it.
    std::map<std::string, std::optional<ImageCatalogue>> catalogues;
    // Keyed by catalogue path and name, so an image made from one bundle's catalogue is not
    // returned after the bundle changes.
    std::map<std::pair<std::string, std::string>, std::shared_ptr<Image>> catalogued;
    // Names already logged as missing, so each is reported once until the library is cleared.
    std::set<std::string> reportedMissing;
};

Library& library() {
    static Library shared;
    return shared;
}

// Only the base name is searched, so an "@2x" in a folder name does not count; "@3x" is checked
// first.
double scaleFromFileName(const std::string& path) {
    auto slash = path.find_last_of('/');
    auto base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (base.find("@3x") != std::string::npos) return 3;
    if (base.find("@2x") != std::string::npos) return 2;
    return 1;
}

// Sets path to the catalogue file and returns its parsed catalogue; a failed load is cached as
// nothing, so an unreadable catalogue is logged and read once per path. The caller holds the
// library mutex.
const ImageCatalogue* mainCatalogue(Library& shared, std::string& path) {
    path = base::Bundle::main()->pathForResource("Images", "json");
    if (path.empty()) return nullptr;
    auto found = shared.catalogues.find(path);
    if (found == shared.catalogues.end()) {
        std::string error;
        found = shared.catalogues.emplace(path, ImageCatalogue::load(path, &error)).first;
        if (!found->second) base::Log::log("image catalogue unreadable: " + error);
    }
    return found->second ? &*found->second : nullptr;
}

// Clamps to 0..1 and rounds to a byte: 0.5 gives lround(127.5), which is 128.
uint8_t channel(double value) { return static_cast<uint8_t>(std::lround(std::clamp(value, 0.0, 1.0) * 255)); }

}  // namespace

Image::Image(int width, int height, std::vector<uint8_t> pixels, double scale)
    : width_(width), height_(height), scale_(scale > 0 ? scale : 1), pixels_(std::move(pixels)) {}

std::shared_ptr<Image> Image::fromPixels(int width, int height, std::vector<uint8_t> pixels, double scale) {
    // Exactly width * height * 4 bytes are required: 2 x 3 pixels need 24.
    if (width <= 0 || height <= 0 || pixels.size() != static_cast<size_t>(width) * height * 4) return nullptr;
    return std::make_shared<Image>(width, height, std::move(pixels), scale);
}

std::shared_ptr<Image> Image::filled(Size points, const Color& color, double scale) {
    int width = static_cast<int>(std::lround(points.width * scale));
    int height = static_cast<int>(std::lround(points.height * scale));
    if (width <= 0 || height <= 0) return nullptr;
    // Premultiplied BGRA: red 1 at alpha 0.5 gives the bytes 0, 0, 128, 128.
    uint8_t pixel[4] = {channel(color.b * color.a), channel(color.g * color.a),
                        channel(color.r * color.a), channel(color.a)};
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) std::copy(pixel, pixel + 4, pixels.begin() + i);
    return std::make_shared<Image>(width, height, std::move(pixels), scale);
}

std::shared_ptr<Image> Image::fromFile(const std::string& path) {
    auto decoded = detail::readImageFile(path);
    if (!decoded.ok()) return nullptr;
    return std::make_shared<Image>(decoded.width, decoded.height, std::move(decoded.pixels), scaleFromFileName(path));
}

std::shared_ptr<Image> Image::fromData(std::string_view bytes, Size shownAt) {
    return fromData(bytes, shownAt, Screen::main().scale());
}

std::shared_ptr<Image> Image::fromData(std::string_view bytes, Size shownAt, double screenScale) {
    // The box in pixels is rounded up: 100.2 points at scale 3 asks for 301 pixels.
    const detail::PixelBox box{static_cast<int>(std::ceil(shownAt.width * screenScale)),
                               static_cast<int>(std::ceil(shownAt.height * screenScale))};
    auto decoded = detail::decodeImage({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()}, box);
    if (!decoded.ok()) return nullptr;
    // The scale records how far the decoder reduced the picture: a 4000-pixel-wide file decoded to
    // 1000 gives 0.25, so size() still reports 4000 points.
    const double scale = static_cast<double>(decoded.width) / decoded.fullWidth;
    return std::make_shared<Image>(decoded.width, decoded.height, std::move(decoded.pixels), scale);
}

std::shared_ptr<Image> Image::fromGlyph(const ImageGlyph& glyph, Size points, double scale) {
    int width = static_cast<int>(std::lround(points.width * scale));
    int height = static_cast<int>(std::lround(points.height * scale));
    // Checked before any surface is made, so a missing glyph gives null rather than a blank image.
    if (width <= 0 || height <= 0 || !detail::fontHasGlyph(glyph)) return nullptr;
    auto* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    auto* context = cairo_create(surface);
    detail::drawGlyph(context, glyph, {0, 0, double(width), double(height)}, glyph.color);
    cairo_destroy(context);
    // Flushed so cairo's drawing is in the surface's memory before it is read.
    cairo_surface_flush(surface);
    int stride = cairo_image_surface_get_stride(surface);
    const uint8_t* data = cairo_image_surface_get_data(surface);
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    // Cairo rows may be padded to the stride; each row copies only width * 4 bytes into the
    // tightly packed buffer.
    for (int row = 0; row < height; ++row) {
        std::memcpy(&pixels[static_cast<size_t>(row) * width * 4], data + static_cast<size_t>(row) * stride,
                    static_cast<size_t>(width) * 4);
    }
    cairo_surface_destroy(surface);
    auto image = std::make_shared<Image>(width, height, std::move(pixels), scale);
    // Recording the glyph lets the renderer draw its shape afresh instead of these pixels.
    image->glyph_ = glyph;
    return image;
}

std::shared_ptr<Image> Image::named(const std::string& name) {
    if (name.empty()) return nullptr;
    auto& shared = library();
    std::lock_guard lock(shared.mutex);
    if (auto found = shared.named.find(name); found != shared.named.end()) return found->second;
    for (const auto& directory : shared.directories) {
        // The empty suffix comes first, so a name that already carries an extension matches its
        // file; "@3x" is tried before "@2x" and the plain file.
        for (const char* suffix : {"", "@3x.png", "@2x.png", ".png", ".jpg", ".jpeg"}) {
            auto image = fromFile(directory + "/" + name + suffix);
            if (!image) continue;
            image->name_ = name;
            shared.named[name] = image;
            return image;
        }
    }
    std::string path;
    const auto* catalogue = mainCatalogue(shared, path);
    const auto* entry = catalogue ? catalogue->find(name) : nullptr;
    if (entry) {
        auto key = std::make_pair(path, name);
        if (auto found = shared.catalogued.find(key); found != shared.catalogued.end()) return found->second;
        // Made at fromGlyph's default scale of 3.
        auto image = fromGlyph(entry->glyph, entry->points);
        if (image) {
            image->name_ = name;
            shared.catalogued[key] = image;
            return image;
        }
    }
    // insert reports false for a name already logged, which limits the message to once per name.
    if (shared.reportedMissing.insert(name).second) {
        base::Log::log("no picture for the image \"" + name + "\"" +
                       (entry ? ": the font \"" + entry->glyph.family + "\" has no glyph for it" : ""));
    }
    return nullptr;
}

void Image::addSearchDirectory(const std::string& directory) {
    auto& shared = library();
    std::lock_guard lock(shared.mutex);
    shared.directories.push_back(directory);
}

void Image::clearSearchDirectories() {
    auto& shared = library();
    std::lock_guard lock(shared.mutex);
    // The caches are emptied with the directories, so nothing found through an old folder or
    // catalogue is returned afterwards.
    shared.directories.clear();
    shared.named.clear();
    shared.catalogues.clear();
    shared.catalogued.clear();
    shared.reportedMissing.clear();
}

Color Image::pixelAt(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return Color::clear();
    const uint8_t* pixel = &pixels_[(static_cast<size_t>(y) * width_ + x) * 4];
    double alpha = pixel[3] / 255.0;
    // A fully transparent pixel is clear, which also avoids dividing by zero.
    if (alpha <= 0) return Color::clear();
    // Dividing by alpha undoes premultiplication; bytes are in B, G, R, A order.
    return {pixel[2] / 255.0 / alpha, pixel[1] / 255.0 / alpha, pixel[0] / 255.0 / alpha, alpha};
}

std::shared_ptr<Image> Image::withRenderingMode(ImageRenderingMode mode) const {
    // The copy constructor copies the pixels too, so the original keeps its own mode.
    auto copy = std::make_shared<Image>(*this);
    copy->renderingMode_ = mode;
    return copy;
}

bool Image::writePNG(const std::string& path) const {
    // The stride is width * 4 because the pixels are stored without row padding.
    return detail::writePNGFile(path, width_, height_, pixels_.data(), width_ * 4);
}

}  // namespace ui
