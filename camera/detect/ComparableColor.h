#pragma once
// The average colour of a picture sector, compared with a tolerance: two colours are equal when
// their channel differences add up to at most epsilon x 764.
#include <cstdint>

class ComparableColor {
public:
    ComparableColor() = default;  // black
    ComparableColor(uint8_t red, uint8_t green, uint8_t blue) : red_(red), green_(green), blue_(blue) {}

    uint8_t red() const { return red_; }
    uint8_t green() const { return green_; }
    uint8_t blue() const { return blue_; }

    // Throws std::invalid_argument ("Incorrect epsilon: ...") for an epsilon outside 0 to 1.
    bool equalsToColor(const ComparableColor& otherColor, double epsilon) const;

    friend bool operator==(const ComparableColor&, const ComparableColor&) = default;

    // 764 rather than 3 x 255: the limit for a precision of 0.6 is then 305.6.
    static constexpr double kDifferenceScale = 764.0;

private:
    uint8_t red_ = 0;
    uint8_t green_ = 0;
    uint8_t blue_ = 0;
};
