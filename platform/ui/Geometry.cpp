/*
 * Out-of-line affine-transform math: rotation, composition with this transform applied first,
 * inversion, and rectangle mapping through the corner-bounds helper.
 */
#include "Geometry.h"


namespace ui {

AffineTransform AffineTransform::rotation(double radians) {
    double cosine = std::cos(radians);
    double sine = std::sin(radians);
    // Example: π/2 gives a=0, b=1, c=−1, d=0, so (1,0) maps to (0,1).
    return {cosine, sine, -sine, cosine, 0, 0};
}

AffineTransform AffineTransform::concat(const AffineTransform& then) const {
    // This transform applies first. For example, a translation by (5,0) followed by a scale of 2
    // maps (0,0) to (10,0).
    return {a * then.a + b * then.c,
            a * then.b + b * then.d,
            c * then.a + d * then.c,
            c * then.b + d * then.d,
            tx * then.a + ty * then.c + then.tx,
            tx * then.b + ty * then.d + then.ty};
}

AffineTransform AffineTransform::inverted() const {
    double determinant = a * d - b * c;
    if (determinant == 0) return *this;  // not invertible: left as is
    double ia = d / determinant, ib = -b / determinant, ic = -c / determinant, id = a / determinant;
    // The new translation is the old one taken through the inverted linear part and negated.
    return {ia, ib, ic, id, -(tx * ia + ty * ic), -(tx * ib + ty * id)};
}

Rect AffineTransform::apply(const Rect& rect) const {
    return mappedBounds(rect, [this](Point point) { return apply(point); });
}

}  // namespace ui
