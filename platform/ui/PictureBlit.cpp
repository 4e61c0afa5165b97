#include "platform/ui/PictureBlit.h"

#include <cairo.h>
#include <libyuv/convert_argb.h>
#include <libyuv/planar_functions.h>
#include <libyuv/rotate.h>
#include <libyuv/rotate_argb.h>
#include <libyuv/scale.h>
#include <libyuv/scale_argb.h>

#include <cmath>
#include <functional>
#include <vector>

namespace ui {

namespace {

struct PixelBox {
    int left, top, right, bottom;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool isEmpty() const { return right <= left || bottom <= top; }
    bool holds(const PixelBox& other) const {
        return other.left >= left && other.top >= top && other.right <= right && other.bottom <= bottom;
    }
};

PixelBox meet(const PixelBox& one, const PixelBox& other) {
    return {std::max(one.left, other.left), std::max(one.top, other.top), std::min(one.right, other.right),
            std::min(one.bottom, other.bottom)};
}

// A rectangle in user coordinates as whole device pixels.
PixelBox deviceBox(cairo_t* context, double x0, double y0, double x1, double y1) {
    cairo_user_to_device(context, &x0, &y0);
    cairo_user_to_device(context, &x1, &y1);
    return {int(std::lround(std::min(x0, x1))), int(std::lround(std::min(y0, y1))), int(std::lround(std::max(x0, x1))),
            int(std::lround(std::max(y0, y1)))};
}

// The one clip rectangle in device pixels; none when the clip is not a single rectangle. Read
// without the current transform, which cairo cannot turn a clip through.
bool clipBox(cairo_t* context, PixelBox& box) {
    cairo_save(context);
    cairo_identity_matrix(context);
    cairo_rectangle_list_t* list = cairo_copy_clip_rectangle_list(context);
    const bool single = list->status == CAIRO_STATUS_SUCCESS && list->num_rectangles == 1;
    if (single) {
        const auto& rect = list->rectangles[0];
        box = deviceBox(context, rect.x, rect.y, rect.x + rect.width, rect.y + rect.height);
    }
    cairo_rectangle_list_destroy(list);
    cairo_restore(context);
    return single;
}

// How the drawing turns the picture: none, a quarter turn clockwise or anticlockwise (a phone's
// picture shown across the screen); nothing else is drawn here.
enum class Turn { none, clockwise, anticlockwise, other };

Turn turnOf(const cairo_matrix_t& matrix) {
    constexpr double kFlat = 1e-9;
    const bool straight = std::fabs(matrix.xy) < kFlat && std::fabs(matrix.yx) < kFlat;
    const bool across = std::fabs(matrix.xx) < kFlat && std::fabs(matrix.yy) < kFlat;
    if (straight && matrix.xx > 0 && matrix.yy > 0) return Turn::none;
    if (across && matrix.xy < 0 && matrix.yx > 0) return Turn::clockwise;
    if (across && matrix.xy > 0 && matrix.yx < 0) return Turn::anticlockwise;
    return Turn::other;
}

// Writes the picture scaled and turned onto the target: `origin` is the top left of its box of
// width x height pixels in BGRA rows `stride` apart, and only the pixels of `part` (in the box's
// coordinates) are written.
using PictureWriter =
    std::function<void(Turn turn, uint8_t* origin, int stride, int width, int height, const PixelBox& part)>;

bool blit(cairo_t* context, const Rect& rect, const PictureWriter& write) {
    cairo_surface_t* target = cairo_get_group_target(context);
    if (target != cairo_get_target(context) || cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE) return false;
    const auto format = cairo_image_surface_get_format(target);
    if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) return false;
    cairo_matrix_t matrix;
    cairo_get_matrix(context, &matrix);
    const Turn turn = turnOf(matrix);
    if (turn == Turn::other) return false;
    const PixelBox picture = deviceBox(context, rect.minX(), rect.minY(), rect.maxX(), rect.maxY());
    const PixelBox surface{0, 0, cairo_image_surface_get_width(target), cairo_image_surface_get_height(target)};
    PixelBox clip;
    if (picture.isEmpty() || !surface.holds(picture) || !clipBox(context, clip)) return false;
    const PixelBox shown = meet(picture, clip);
    if (shown.isEmpty()) return true;
    cairo_surface_flush(target);
    const int stride = cairo_image_surface_get_stride(target);
    uint8_t* origin = cairo_image_surface_get_data(target) + static_cast<size_t>(picture.top) * stride + picture.left * 4;
    write(turn, origin, stride, picture.width(), picture.height(),
          {shown.left - picture.left, shown.top - picture.top, shown.right - picture.left, shown.bottom - picture.top});
    cairo_surface_mark_dirty_rectangle(target, shown.left, shown.top, shown.width(), shown.height());
    return true;
}

libyuv::RotationMode rotationOf(Turn turn) { return turn == Turn::clockwise ? libyuv::kRotate90 : libyuv::kRotate270; }

void writeBgra(const uint8_t* rows, int rowBytes, int pictureWidth, int pictureHeight, Turn turn, uint8_t* origin,
               int stride, int width, int height, const PixelBox& part) {
    if (turn == Turn::none) {
        libyuv::ARGBScaleClip(rows, rowBytes, pictureWidth, pictureHeight, origin, stride, width, height, part.left,
                              part.top, part.width(), part.height(), libyuv::kFilterBilinear);
        return;
    }
    // Scaled upright into the box's own size, then turned onto the target: only the part that
    // shows, each time.
    const int uprightWidth = height;
    const int uprightHeight = width;
    thread_local std::vector<uint8_t> upright;
    upright.resize(static_cast<size_t>(uprightWidth) * uprightHeight * 4);
    // The shown part in upright coordinates.
    const PixelBox along = turn == Turn::clockwise
                               ? PixelBox{part.top, uprightHeight - part.right, part.bottom, uprightHeight - part.left}
                               : PixelBox{uprightWidth - part.bottom, part.left, uprightWidth - part.top, part.right};
    libyuv::ARGBScaleClip(rows, rowBytes, pictureWidth, pictureHeight, upright.data(), uprightWidth * 4, uprightWidth,
                          uprightHeight, along.left, along.top, along.width(), along.height(), libyuv::kFilterBilinear);
    libyuv::ARGBRotate(upright.data() + (static_cast<size_t>(along.top) * uprightWidth + along.left) * 4,
                       uprightWidth * 4, origin + static_cast<size_t>(part.top) * stride + part.left * 4, stride,
                       along.width(), along.height(), rotationOf(turn));
}

// Converts the part of 4:2:0 planes at the box's size into the box's rows. `convert` converts a
// rectangle that starts on an even column and row (a chroma sample serves two of each) into BGRA
// rows: a part that starts on an odd one is converted from the even one before it, aside, and
// copied from there.
void convertPart(uint8_t* origin, int stride, const PixelBox& part,
                 const std::function<void(const PixelBox& even, uint8_t* into, int intoStride)>& convert) {
    const PixelBox even{part.left & ~1, part.top & ~1, part.right, part.bottom};
    uint8_t* partOrigin = origin + static_cast<size_t>(part.top) * stride + part.left * 4;
    if (even.left == part.left && even.top == part.top) {
        convert(even, partOrigin, stride);
        return;
    }
    thread_local std::vector<uint8_t> aside;
    aside.resize(static_cast<size_t>(even.width()) * even.height() * 4);
    convert(even, aside.data(), even.width() * 4);
    libyuv::ARGBCopy(aside.data() + (static_cast<size_t>(part.top - even.top) * even.width() + part.left - even.left) * 4,
                     even.width() * 4, partOrigin, stride, part.width(), part.height());
}

int strideOf(size_t bytesPerRow) { return static_cast<int>(bytesPerRow); }

// The planes' rectangle that starts at an even column and row, as BGRA rows.
void convertRect(const PlanarPicture& picture, const PixelBox& even, uint8_t* into, int intoStride) {
    const uint8_t* luma = picture.luma + static_cast<size_t>(even.top) * picture.lumaBytesPerRow + even.left;
    const size_t chromaRow = static_cast<size_t>(even.top / 2);
    if (picture.interleaved) {
        libyuv::NV12ToARGB(luma, strideOf(picture.lumaBytesPerRow), picture.blue + chromaRow * picture.blueBytesPerRow + even.left,
                           strideOf(picture.blueBytesPerRow), into, intoStride, even.width(), even.height());
        return;
    }
    libyuv::I420ToARGB(luma, strideOf(picture.lumaBytesPerRow), picture.blue + chromaRow * picture.blueBytesPerRow + even.left / 2,
                       strideOf(picture.blueBytesPerRow), picture.red + chromaRow * picture.redBytesPerRow + even.left / 2,
                       strideOf(picture.redBytesPerRow), into, intoStride, even.width(), even.height());
}

// The planes at another size, in the same layout, tightly packed in `storage`.
PlanarPicture scaledPlanes(const PlanarPicture& picture, int width, int height, std::vector<uint8_t>& storage) {
    const size_t lumaBytes = static_cast<size_t>(width) * height;
    const int chromaHeight = (height + 1) / 2;
    const int chromaStride = picture.interleaved ? (width + 1) / 2 * 2 : (width + 1) / 2;
    const size_t chromaBytes = static_cast<size_t>(chromaStride) * chromaHeight;
    storage.resize(lumaBytes + (picture.interleaved ? 1 : 2) * chromaBytes);
    PlanarPicture scaled{picture.interleaved, storage.data(), size_t(width), storage.data() + lumaBytes, size_t(chromaStride),
                         picture.interleaved ? nullptr : storage.data() + lumaBytes + chromaBytes, size_t(chromaStride),
                         width, height};
    uint8_t* luma = storage.data();
    uint8_t* blue = luma + lumaBytes;
    if (picture.interleaved) {
        libyuv::NV12Scale(picture.luma, strideOf(picture.lumaBytesPerRow), picture.blue, strideOf(picture.blueBytesPerRow),
                          picture.width, picture.height, luma, width, blue, chromaStride, width, height,
                          libyuv::kFilterBilinear);
    } else {
        libyuv::I420Scale(picture.luma, strideOf(picture.lumaBytesPerRow), picture.blue, strideOf(picture.blueBytesPerRow),
                          picture.red, strideOf(picture.redBytesPerRow), picture.width, picture.height, luma, width, blue,
                          chromaStride, blue + chromaBytes, chromaStride, width, height, libyuv::kFilterBilinear);
    }
    return scaled;
}

// The planes turned a quarter, as I420 tightly packed in `storage`.
PlanarPicture turnedPlanes(const PlanarPicture& picture, Turn turn, std::vector<uint8_t>& storage) {
    const int width = picture.height, height = picture.width;
    const int chromaWidth = (width + 1) / 2;
    const size_t lumaBytes = static_cast<size_t>(width) * height;
    const size_t chromaBytes = static_cast<size_t>(chromaWidth) * ((height + 1) / 2);
    storage.resize(lumaBytes + 2 * chromaBytes);
    uint8_t* luma = storage.data();
    uint8_t* blue = luma + lumaBytes;
    uint8_t* red = blue + chromaBytes;
    if (picture.interleaved) {
        libyuv::NV12ToI420Rotate(picture.luma, strideOf(picture.lumaBytesPerRow), picture.blue,
                                 strideOf(picture.blueBytesPerRow), luma, width, blue, chromaWidth, red, chromaWidth,
                                 picture.width, picture.height, rotationOf(turn));
    } else {
        libyuv::I420Rotate(picture.luma, strideOf(picture.lumaBytesPerRow), picture.blue, strideOf(picture.blueBytesPerRow),
                           picture.red, strideOf(picture.redBytesPerRow), luma, width, blue, chromaWidth, red, chromaWidth,
                           picture.width, picture.height, rotationOf(turn));
    }
    return {false, luma, size_t(width), blue, size_t(chromaWidth), red, size_t(chromaWidth), width, height};
}

// Scaled on its planes to the box's size (upright), turned on its planes when the box is turned,
// and only then converted: the planes are a third of the converted pixels' bytes.
void writePlanar(const PlanarPicture& picture, Turn turn, uint8_t* origin, int stride, int width, int height,
                 const PixelBox& part) {
    const bool across = turn != Turn::none;
    const int uprightWidth = across ? height : width;
    const int uprightHeight = across ? width : height;
    thread_local std::vector<uint8_t> scaledStorage;
    thread_local std::vector<uint8_t> turnedStorage;
    PlanarPicture shown = picture;
    if (uprightWidth != picture.width || uprightHeight != picture.height) {
        shown = scaledPlanes(picture, uprightWidth, uprightHeight, scaledStorage);
    }
    if (across) shown = turnedPlanes(shown, turn, turnedStorage);
    convertPart(origin, stride, part, [&](const PixelBox& even, uint8_t* into, int intoStride) {
        convertRect(shown, even, into, intoStride);
    });
}

}  // namespace

bool blitScaledPicture(cairo_t* context, const uint8_t* rows, int width, int height, size_t bytesPerRow,
                       const Rect& rect) {
    return blit(context, rect, [&](Turn turn, uint8_t* origin, int stride, int boxWidth, int boxHeight, const PixelBox& part) {
        writeBgra(rows, static_cast<int>(bytesPerRow), width, height, turn, origin, stride, boxWidth, boxHeight, part);
    });
}

bool blitScaledPicture(cairo_t* context, const PlanarPicture& planes, const Rect& rect) {
    return blit(context, rect, [&](Turn turn, uint8_t* origin, int stride, int width, int height, const PixelBox& part) {
        writePlanar(planes, turn, origin, stride, width, height, part);
    });
}

void convertPicture(const PlanarPicture& planes, uint8_t* rows, size_t bytesPerRow) {
    convertRect(planes, {0, 0, planes.width, planes.height}, rows, strideOf(bytesPerRow));
}

}  // namespace ui
