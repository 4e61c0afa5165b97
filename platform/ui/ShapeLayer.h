#pragma once
// A layer that fills and strokes a path in its own coordinates: round plates, status dots, the
// slash across an offline camera icon, a minimise arrow. Fill is black and stroke none by
// default, as on the phone.
#include "Layer.h"
#include "Path.h"

namespace ui {

class ShapeLayer : public Layer {
public:
    const Path& path() const { return path_; }
    void setPath(Path path);
    Color fillColor() const { return fillColor_; }
    void setFillColor(const Color& color) { changeCovering(fillColor_, color); }
    Color strokeColor() const { return strokeColor_; }
    void setStrokeColor(const Color& color) { changeCovering(strokeColor_, color); }
    double lineWidth() const { return lineWidth_; }
    void setLineWidth(double width) { changeCovering(lineWidth_, width); }
    LineCap lineCap() const { return lineCap_; }
    void setLineCap(LineCap cap) { changeCovering(lineCap_, cap); }
    LineJoin lineJoin() const { return lineJoin_; }
    void setLineJoin(LineJoin join) { changeCovering(lineJoin_, join); }

    void drawContent(Canvas& canvas) const override;
    Rect contentExtent() const override;

private:
    Path path_;
    Color fillColor_ = Color::black();
    Color strokeColor_;
    double lineWidth_ = 1;
    LineCap lineCap_ = LineCap::butt;
    LineJoin lineJoin_ = LineJoin::miter;
};

}  // namespace ui
