/*
 * Aspect-fits one rectangle inside another, centred.
 */
#include "platform/media/Geometry.h"

#include <algorithm>

namespace media {

Rect makeRectWithAspectRatioInsideRect(Size aspectRatio, Rect bounds) {
    double centreX = bounds.midX();
    double centreY = bounds.midY();
    if (aspectRatio.width <= 0 || aspectRatio.height <= 0 || bounds.width() <= 0 || bounds.height() <= 0) {
        return Rect{centreX, centreY, 0, 0};
    }
    // The smaller ratio makes it fit both ways, e.g. 16x9 in 100x100 at the origin gives scale
    // 6.25, a 100x56.25 rectangle at y 21.875.
    double scale = std::min(bounds.width() / aspectRatio.width, bounds.height() / aspectRatio.height);
    double width = aspectRatio.width * scale;
    double height = aspectRatio.height * scale;
    return Rect{centreX - width / 2, centreY - height / 2, width, height};
}

}  // namespace media
