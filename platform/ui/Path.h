#pragma once
// A drawing path made of lines, arcs and closed figures, in the coordinates of the layer or view
// that draws it. Shape layers stroke and fill it; custom views can draw it on a Canvas.
#include <vector>

#include "Geometry.h"

namespace ui {

enum class LineCap { butt, round, square };
enum class LineJoin { miter, round, bevel };

class Path {
public:
    enum class Kind { move, line, arc, close };
    struct Element {
        Kind kind;
        Point point;          // move, line: the end point; arc: the centre
        double radius = 0;    // arc
        double startAngle = 0;
        double endAngle = 0;
        bool clockwise = true;  // in screen coordinates (y down)
    };

    static Path rect(const Rect& rect);
    static Path roundedRect(const Rect& rect, double cornerRadius);
    static Path ellipse(const Rect& rect);
    static Path line(Point from, Point to);

    Path& moveTo(Point point);
    Path& lineTo(Point point);
    Path& addArc(Point centre, double radius, double startAngle, double endAngle, bool clockwise = true);
    Path& close();
    Path& append(const Path& other);

    const std::vector<Element>& elements() const { return elements_; }
    bool empty() const { return elements_.empty(); }
    // Bounding box of the end points and of the full circles of arcs.
    Rect bounds() const;

private:
    std::vector<Element> elements_;
};

}  // namespace ui
