/*
 * Plain value types for plane geometry. Rect derives its edges with fmin and fmax, so a rectangle
 * with a negative width or height still reports correct extremes, and the containment and
 * intersection tests compare those derived edges.
 */
#pragma once
// Plane geometry shared by the screen toolkit (points) and the media code (pixels): points, sizes,
// rectangles and edge insets. Plain values with the few helpers layout code keeps reaching for.
#include <cmath>

namespace base {

struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
    Point operator+(const Point& other) const { return {x + other.x, y + other.y}; }
    Point operator-(const Point& other) const { return {x - other.x, y - other.y}; }
};

struct Size {
    double width = 0;
    double height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct EdgeInsets {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;
    friend bool operator==(const EdgeInsets&, const EdgeInsets&) = default;
};

struct Rect {
    Point origin;
    Size size;

    Rect() = default;
    Rect(Point origin, Size size) : origin(origin), size(size) {}
    Rect(double x, double y, double width, double height) : origin{x, y}, size{width, height} {}
    friend bool operator==(const Rect&, const Rect&) = default;

    double x() const { return origin.x; }
    double y() const { return origin.y; }
    double width() const { return size.width; }
    double height() const { return size.height; }
    // Rect(10, 0, -4, 5) gives minX 6 and maxX 10.
    double minX() const { return std::fmin(origin.x, origin.x + size.width); }
    double minY() const { return std::fmin(origin.y, origin.y + size.height); }
    double maxX() const { return std::fmax(origin.x, origin.x + size.width); }
    double maxY() const { return std::fmax(origin.y, origin.y + size.height); }
    // Uses the raw origin and size, which still gives the middle for negative sizes: that rect's
    // midX is 8.
    double midX() const { return origin.x + size.width / 2; }
    double midY() const { return origin.y + size.height / 2; }
    Point center() const { return {midX(), midY()}; }
    // A negative width or height counts as empty here, even though the edge helpers accept it.
    bool isEmpty() const { return size.width <= 0 || size.height <= 0; }

    // Half-open on the far edges, as a touch on the boundary belongs to the next view.
    bool contains(Point point) const {
        return point.x >= minX() && point.x < maxX() && point.y >= minY() && point.y < maxY();
    }
    // Edges are inclusive here, so a rectangle contains itself.
    bool contains(const Rect& other) const {
        return other.minX() >= minX() && other.maxX() <= maxX() && other.minY() >= minY() && other.maxY() <= maxY();
    }
    // Strict comparisons: Rect(0, 0, 10, 10) and Rect(10, 0, 5, 5) only touch and do not
    // intersect.
    bool intersects(const Rect& other) const {
        return other.minX() < maxX() && other.maxX() > minX() && other.minY() < maxY() && other.maxY() > minY();
    }
    Rect offsetBy(double dx, double dy) const { return {origin.x + dx, origin.y + dy, size.width, size.height}; }
    // Shrinks each side by dx and dy. Negative values grow the rectangle, and values that are too
    // large give a negative size, which isEmpty reports.
    Rect insetBy(double dx, double dy) const {
        return {origin.x + dx, origin.y + dy, size.width - 2 * dx, size.height - 2 * dy};
    }
    Rect inset(const EdgeInsets& insets) const {
        // Insets larger than the size leave a negative width or height in the same way.
        return {origin.x + insets.left, origin.y + insets.top, size.width - insets.left - insets.right,
                size.height - insets.top - insets.bottom};
    }
};

}  // namespace base
