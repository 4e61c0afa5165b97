/*
 * Holds a path as a flat list of elements. moveTo, lineTo, addArc and close each append one
 * element and return the path for chaining, and the shape factories are built from them. Arcs are
 * kept as centre, radius and angles rather than flattened into lines, and bounds reads the list
 * back.
 */
#include "Path.h"

#include <algorithm>
#include <cmath>

namespace ui {

Path Path::rect(const Rect& r) {
    Path path;
    path.moveTo({r.minX(), r.minY()}).lineTo({r.maxX(), r.minY()}).lineTo({r.maxX(), r.maxY()});
    path.lineTo({r.minX(), r.maxY()}).close();
    return path;
}

Path Path::roundedRect(const Rect& r, double cornerRadius) {
    // The radius is clamped to half the shorter side. For example, 40×20 with radius 15 uses 10,
    // making the short ends semicircles. Zero or a negative radius gives a plain rectangle.
    double radius = std::clamp(cornerRadius, 0.0, std::min(r.width(), r.height()) / 2);
    if (radius <= 0) return rect(r);
    Path path;
    path.moveTo({r.minX() + radius, r.minY()});
    // The corners go clockwise in y-down coordinates from the top right, and each arc starts at
    // the angle where the previous one ended.
    path.addArc({r.maxX() - radius, r.minY() + radius}, radius, -M_PI / 2, 0);
    path.addArc({r.maxX() - radius, r.maxY() - radius}, radius, 0, M_PI / 2);
    path.addArc({r.minX() + radius, r.maxY() - radius}, radius, M_PI / 2, M_PI);
    path.addArc({r.minX() + radius, r.minY() + radius}, radius, M_PI, 3 * M_PI / 2);
    path.close();
    return path;
}

Path Path::ellipse(const Rect& r) {
    // Line segments fine enough that no corner shows at screen sizes, for any aspect ratio.
    Path path;
    constexpr int kSegments = 64;
    // The loop includes kSegments, so the last point repeats the first at angle 2π before the path
    // is closed.
    for (int i = 0; i <= kSegments; ++i) {
        double angle = 2 * M_PI * i / kSegments;
        Point point{r.midX() + std::cos(angle) * r.width() / 2, r.midY() + std::sin(angle) * r.height() / 2};
        if (i == 0) {
            path.moveTo(point);
        } else {
            path.lineTo(point);
        }
    }
    path.close();
    return path;
}

Path Path::line(Point from, Point to) {
    Path path;
    path.moveTo(from).lineTo(to);
    return path;
}

Path& Path::moveTo(Point point) {
    elements_.push_back({Kind::move, point});
    return *this;
}

Path& Path::lineTo(Point point) {
    elements_.push_back({Kind::line, point});
    return *this;
}

Path& Path::addArc(Point centre, double radius, double startAngle, double endAngle, bool clockwise) {
    elements_.push_back({Kind::arc, centre, radius, startAngle, endAngle, clockwise});
    return *this;
}

Path& Path::close() {
    elements_.push_back({Kind::close, {}});
    return *this;
}

Path& Path::append(const Path& other) {
    elements_.insert(elements_.end(), other.elements_.begin(), other.elements_.end());
    return *this;
}

Rect Path::bounds() const {
    bool first = true;
    double left = 0, top = 0, right = 0, bottom = 0;
    // The first point seeds the box, so a path that is empty or holds only close elements gives
    // Rect{}.
    auto include = [&](double x, double y) {
        if (first) {
            left = right = x;
            top = bottom = y;
            first = false;
            return;
        }
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    };
    for (const auto& element : elements_) {
        if (element.kind == Kind::arc) {
            // An arc adds its whole circle's box, not just the swept part. For example, centre
            // (10,10) with radius 5 adds (5,5) and (15,15).
            include(element.point.x - element.radius, element.point.y - element.radius);
            include(element.point.x + element.radius, element.point.y + element.radius);
        } else if (element.kind != Kind::close) {
            include(element.point.x, element.point.y);
        }
    }
    return first ? Rect{} : Rect{left, top, right - left, bottom - top};
}

}  // namespace ui
