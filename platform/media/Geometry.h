#pragma once
// Sizes and rectangles in pixels, and the aspect-fit helper the media code needs to fit one
// picture inside another.
namespace media {

struct Size {
    double width = 0;
    double height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

// The largest rectangle with the aspect ratio of `aspectRatio` that fits inside `bounds`,
// centred in it. An empty aspect ratio or bounds gives an empty rectangle at the bounds' centre.
Rect makeRectWithAspectRatioInsideRect(Size aspectRatio, Rect bounds);

}  // namespace media
