#pragma once
// A colour as red, green, blue and opacity between 0 and 1, with the named colours and the
// 0-255 constructor that screens use. Plain value; "clear" is any colour of opacity 0.
namespace ui {

struct Color {
    double r = 0;  // red
    double g = 0;  // green
    double b = 0;  // blue
    double a = 0;  // opacity
    friend bool operator==(const Color&, const Color&) = default;

    static Color rgb(double red, double green, double blue, double alpha = 1) { return {red, green, blue, alpha}; }
    // Components from 0 to 255, opacity from 0 to 1.
    static Color rgb255(int red, int green, int blue, double alpha = 1) {
        return {red / 255.0, green / 255.0, blue / 255.0, alpha};
    }
    static Color white(double white = 1, double alpha = 1) { return {white, white, white, alpha}; }
    static Color black(double alpha = 1) { return {0, 0, 0, alpha}; }
    static Color clear() { return {}; }
    static Color red() { return {1, 0, 0, 1}; }
    static Color green() { return {0, 1, 0, 1}; }
    static Color blue() { return {0, 0, 1, 1}; }
    static Color gray() { return {0.5, 0.5, 0.5, 1}; }
    static Color lightGray() { return {2 / 3.0, 2 / 3.0, 2 / 3.0, 1}; }
    static Color darkGray() { return {1 / 3.0, 1 / 3.0, 1 / 3.0, 1}; }
    static Color yellow() { return {1, 1, 0, 1}; }
    static Color orange() { return {1, 0.5, 0, 1}; }
    // The platform's default tint (the blue of system buttons).
    static Color systemBlue() { return rgb255(0, 122, 255); }

    Color withAlpha(double newAlpha) const { return {r, g, b, newAlpha}; }
    bool isClear() const { return a <= 0; }
};

}  // namespace ui
