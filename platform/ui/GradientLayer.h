#pragma once
// A layer filled with a linear gradient between colours, by default from its top edge to its
// bottom edge. Points are in units of the layer (0,0 top left, 1,1 bottom right); locations,
// when given, place each colour along the line.
#include <vector>

#include "Layer.h"

namespace ui {

class GradientLayer : public Layer {
public:
    const std::vector<Color>& colors() const { return colors_; }
    void setColors(std::vector<Color> colors) { changeCovering(colors_, std::move(colors)); }
    const std::vector<double>& locations() const { return locations_; }
    Point startPoint() const { return startPoint_; }
    Point endPoint() const { return endPoint_; }

    void drawContent(Canvas& canvas) const override;

private:
    std::vector<Color> colors_;
    std::vector<double> locations_;
    Point startPoint_{0.5, 0};
    Point endPoint_{0.5, 1};
};

}  // namespace ui
