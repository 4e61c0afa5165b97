#pragma once
// Plane geometry in points for the screen toolkit: the shared points, sizes, rectangles and edge
// insets, and 2-D affine transforms.
#include <algorithm>
#include <cmath>

#include "platform/base/Geometry.h"

namespace ui {

using base::EdgeInsets;
using base::Point;
using base::Rect;
using base::Size;

// The bounding box of a rectangle's four corners, each taken through `map` (a transform, a change
// of coordinate space).
template <class Map>
Rect mappedBounds(const Rect& rect, Map map) {
    const Point corners[] = {map(Point{rect.minX(), rect.minY()}), map(Point{rect.maxX(), rect.minY()}),
                             map(Point{rect.minX(), rect.maxY()}), map(Point{rect.maxX(), rect.maxY()})};
    double left = corners[0].x, right = left, top = corners[0].y, bottom = top;
    for (const auto& corner : corners) {
        left = std::min(left, corner.x);
        right = std::max(right, corner.x);
        top = std::min(top, corner.y);
        bottom = std::max(bottom, corner.y);
    }
    return {left, top, right - left, bottom - top};
}

// The smallest rectangle holding both; an empty one adds nothing.
inline Rect unionOf(const Rect& one, const Rect& other) {
    if (one.isEmpty()) return other;
    if (other.isEmpty()) return one;
    const double left = std::min(one.minX(), other.minX());
    const double top = std::min(one.minY(), other.minY());
    return {left, top, std::max(one.maxX(), other.maxX()) - left, std::max(one.maxY(), other.maxY()) - top};
}

// What the two share; empty when nothing.
inline Rect intersectionOf(const Rect& one, const Rect& other) {
    const double left = std::max(one.minX(), other.minX());
    const double top = std::max(one.minY(), other.minY());
    const double right = std::min(one.maxX(), other.maxX());
    const double bottom = std::min(one.maxY(), other.maxY());
    if (right <= left || bottom <= top) return {};
    return {left, top, right - left, bottom - top};
}

// x' = a*x + c*y + tx, y' = b*x + d*y + ty.
struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    friend bool operator==(const AffineTransform&, const AffineTransform&) = default;

    static AffineTransform identity() { return {}; }
    static AffineTransform scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    static AffineTransform rotation(double radians);
    static AffineTransform translation(double dx, double dy) { return {1, 0, 0, 1, dx, dy}; }

    bool isIdentity() const { return *this == AffineTransform{}; }
    // This transform followed by `then`.
    AffineTransform concat(const AffineTransform& then) const;
    AffineTransform scaled(double sx, double sy) const { return scale(sx, sy).concat(*this); }
    AffineTransform inverted() const;
    Point apply(Point point) const { return {a * point.x + c * point.y + tx, b * point.x + d * point.y + ty}; }
    // The bounding box of the transformed rectangle.
    Rect apply(const Rect& rect) const;
    // Rotation angle in radians and the uniform scale along x.
    double angle() const { return std::atan2(b, a); }
    double scaleX() const { return std::hypot(a, b); }
    double scaleY() const { return std::hypot(c, d); }
};

}  // namespace ui
