#pragma once
// Lays out its arranged views in a row or a column. Along the axis each view keeps its fixed
// size, else its intrinsic size, else its current size, and the distribution shares out the
// room: fill gives what is left to the last view, fillEqually makes all equal,
// fillProportionally scales them, equalSpacing spreads the gaps, equalCentering spaces the
// centres evenly. Across the axis the alignment fills, centres or pins each view. Hidden views
// take no room.
#include <memory>
#include <vector>

#include "View.h"

namespace ui {

enum class StackAxis { horizontal, vertical };
enum class StackDistribution { fill, fillEqually, fillProportionally, equalSpacing, equalCentering };
enum class StackAlignment { fill, leading, center, trailing };

class StackView : public View {
public:
    explicit StackView(const Rect& frame = {}, std::vector<std::shared_ptr<View>> arranged = {});

    StackAxis axis() const { return axis_; }
    void setAxis(StackAxis axis);
    StackDistribution distribution() const { return distribution_; }
    void setDistribution(StackDistribution distribution);
    StackAlignment alignment() const { return alignment_; }
    void setAlignment(StackAlignment alignment);
    double spacing() const { return spacing_; }
    void setSpacing(double spacing);

    const std::vector<std::shared_ptr<View>>& arrangedSubviews() const { return arranged_; }
    void addArrangedSubview(const std::shared_ptr<View>& view);
    void insertArrangedSubview(const std::shared_ptr<View>& view, size_t index);

protected:
    void layoutSubviews() override;

private:
    std::vector<std::shared_ptr<View>> arranged_;
    StackAxis axis_ = StackAxis::horizontal;
    StackDistribution distribution_ = StackDistribution::fill;
    StackAlignment alignment_ = StackAlignment::fill;
    double spacing_ = 0;
};

}  // namespace ui
