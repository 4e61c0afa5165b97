#pragma once
// Sizes and rectangles in pixels (the process's one geometry), and the aspect-fit helper the media
// code needs to fit one picture inside another.
#include "platform/base/Geometry.h"

namespace media {

using base::Rect;
using base::Size;

// The largest rectangle with the aspect ratio of `aspectRatio` that fits inside `bounds`,
// centred in it. An empty aspect ratio or bounds gives an empty rectangle at the bounds' centre.
Rect makeRectWithAspectRatioInsideRect(Size aspectRatio, Rect bounds);

}  // namespace media
