#pragma once
// A bitmap in memory: premultiplied BGRA pixels (the byte order cairo and the camera frames
// use), a pixel size and a scale, so its size in points is pixels / scale. Images are loaded
// from PNG or JPEG files or bytes, found by name in the resource folders, or made from pixels. A
// template image is drawn as a silhouette in the tint of the view that shows it. An image may
// also be a glyph of an icon font: it still has pixels, but the renderer draws the glyph's shape
// afresh at the size, tint and scale it is shown at.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Color.h"
#include "Geometry.h"

namespace ui {

enum class ImageRenderingMode { automatic, alwaysOriginal, alwaysTemplate };

struct ImageGlyph {
    std::string family;  // the icon font's family, as fontconfig knows it
    char32_t codepoint = 0;
    Color color = Color::white();  // where it is not drawn in a tint
};

class Image {
public:
    // `pixels` holds height rows of width * 4 bytes; null when the size does not match.
    static std::shared_ptr<Image> fromPixels(int width, int height, std::vector<uint8_t> pixels, double scale = 1);
    static std::shared_ptr<Image> filled(Size points, const Color& color, double scale = 1);
    // PNG or JPEG by content; the scale comes from an "@2x"/"@3x" suffix, else 1. Null when
    // the file is missing or cannot be decoded.
    static std::shared_ptr<Image> fromFile(const std::string& path);
    // PNG or JPEG bytes (a reply's body); null when they cannot be decoded. Its size in points is
    // the picture's size in pixels. Given the size in points it is shown at, the image holds only
    // about the pixels the main screen shows there (its scale tells how many per point).
    static std::shared_ptr<Image> fromData(std::string_view bytes, Size shownAt = {});
    // The same for a screen of the given scale: off the main thread, where the main screen is not read.
    static std::shared_ptr<Image> fromData(std::string_view bytes, Size shownAt, double screenScale);
    // The glyph fitted into a square of the smaller side of `points`, centred; its pixels are that
    // picture at `scale`. Null when the font has no such glyph.
    static std::shared_ptr<Image> fromGlyph(const ImageGlyph& glyph, Size points, double scale = 3);
    // Looks in the search folders for name, name@3x.png, name@2x.png, name.png, name.jpg, then in
    // the main bundle's image catalogue ("Images.json", see ImageCatalogue.h). Null, with a log
    // line the first time, when neither has a picture of that name.
    static std::shared_ptr<Image> named(const std::string& name);
    static void addSearchDirectory(const std::string& directory);
    static void clearSearchDirectories();

    Image(int width, int height, std::vector<uint8_t> pixels, double scale);

    int pixelWidth() const { return width_; }
    int pixelHeight() const { return height_; }
    double scale() const { return scale_; }
    Size size() const { return {width_ / scale_, height_ / scale_}; }
    const std::vector<uint8_t>& pixels() const { return pixels_; }
    // Straight (not premultiplied) colour of one pixel.
    Color pixelAt(int x, int y) const;

    ImageRenderingMode renderingMode() const { return renderingMode_; }
    std::shared_ptr<Image> withRenderingMode(ImageRenderingMode mode) const;
    bool isTemplate() const { return renderingMode_ == ImageRenderingMode::alwaysTemplate; }
    const std::string& name() const { return name_; }
    const std::optional<ImageGlyph>& glyph() const { return glyph_; }

    bool writePNG(const std::string& path) const;

private:
    int width_;
    int height_;
    double scale_;
    std::vector<uint8_t> pixels_;
    ImageRenderingMode renderingMode_ = ImageRenderingMode::automatic;
    std::string name_;
    std::optional<ImageGlyph> glyph_;
};

}  // namespace ui
