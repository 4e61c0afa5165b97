/*
 * Compares colours by the sum of their absolute channel differences.
 */
#include "camera/detect/ComparableColor.h"

#include <cstdlib>
#include <stdexcept>

bool ComparableColor::equalsToColor(const ComparableColor& otherColor, double epsilon) const {
    // Written in negated form so that a NaN epsilon also throws.
    if (!(epsilon >= 0 && epsilon <= 1)) throw std::invalid_argument("Incorrect epsilon: epsilon must be from 0 to 1");
    int difference = std::abs(int(red_) - otherColor.red_) + std::abs(int(green_) - otherColor.green_) +
                     std::abs(int(blue_) - otherColor.blue_);
    // Epsilon 0.1 allows 76.4: a total of 76 matches and 77 does not.
    return difference <= epsilon * kDifferenceScale;
}
