#include "platform/ui/PictureBlit.h"

#include <cairo.h>
#include <libyuv/scale_argb.h>

#include <cmath>

namespace ui {

namespace {

struct PixelBox {
    int left, top, right, bottom;
    bool isEmpty() const { return right <= left || bottom <= top; }
    bool holds(const PixelBox& other) const {
        return other.left >= left && other.top >= top && other.right <= right && other.bottom <= bottom;
    }
};

PixelBox meet(const PixelBox& one, const PixelBox& other) {
    return {std::max(one.left, other.left), std::max(one.top, other.top), std::min(one.right, other.right),
            std::min(one.bottom, other.bottom)};
}

// The one clip rectangle in device pixels; none when the clip is not a single whole-pixel box.
bool clipBox(cairo_t* context, PixelBox& box) {
    cairo_rectangle_list_t* list = cairo_copy_clip_rectangle_list(context);
    const bool single = list->status == CAIRO_STATUS_SUCCESS && list->num_rectangles == 1;
    if (single) {
        const auto& rect = list->rectangles[0];
        double x0 = rect.x, y0 = rect.y, x1 = rect.x + rect.width, y1 = rect.y + rect.height;
        cairo_user_to_device(context, &x0, &y0);
        cairo_user_to_device(context, &x1, &y1);
        box = {int(std::lround(std::min(x0, x1))), int(std::lround(std::min(y0, y1))),
               int(std::lround(std::max(x0, x1))), int(std::lround(std::max(y0, y1)))};
    }
    cairo_rectangle_list_destroy(list);
    return single;
}

}  // namespace

bool blitScaledPicture(cairo_t* context, const uint8_t* rows, int width, int height, size_t bytesPerRow,
                       const Rect& rect) {
    cairo_surface_t* target = cairo_get_group_target(context);
    if (target != cairo_get_target(context) || cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE) return false;
    const auto format = cairo_image_surface_get_format(target);
    if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) return false;
    cairo_matrix_t matrix;
    cairo_get_matrix(context, &matrix);
    if (matrix.xy != 0 || matrix.yx != 0 || matrix.xx <= 0 || matrix.yy <= 0) return false;
    double x0 = rect.minX(), y0 = rect.minY(), x1 = rect.maxX(), y1 = rect.maxY();
    cairo_user_to_device(context, &x0, &y0);
    cairo_user_to_device(context, &x1, &y1);
    const PixelBox picture{int(std::lround(x0)), int(std::lround(y0)), int(std::lround(x1)), int(std::lround(y1))};
    const PixelBox surface{0, 0, cairo_image_surface_get_width(target), cairo_image_surface_get_height(target)};
    PixelBox clip;
    // The picture lies wholly on the target: its rows' start is an address of the target's.
    if (picture.isEmpty() || !surface.holds(picture) || !clipBox(context, clip)) return false;
    const PixelBox shown = meet(picture, clip);
    if (shown.isEmpty()) return true;
    cairo_surface_flush(target);
    const int stride = cairo_image_surface_get_stride(target);
    uint8_t* origin = cairo_image_surface_get_data(target) + static_cast<size_t>(picture.top) * stride + picture.left * 4;
    libyuv::ARGBScaleClip(rows, static_cast<int>(bytesPerRow), width, height, origin, stride, picture.right - picture.left,
                          picture.bottom - picture.top, shown.left - picture.left, shown.top - picture.top,
                          shown.right - shown.left, shown.bottom - shown.top, libyuv::kFilterBilinear);
    cairo_surface_mark_dirty_rectangle(target, shown.left, shown.top, shown.right - shown.left, shown.bottom - shown.top);
    return true;
}

}  // namespace ui
