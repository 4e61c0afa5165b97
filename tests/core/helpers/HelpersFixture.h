#pragma once
// A phone for the interface helpers: fresh settings, English texts from the shipped tables, an
// application with one key window (390 x 844, a notch of 47 points) showing a plain screen, the
// image "change_camera" in a resource folder of the test's own, and the manual clock.
#include <memory>
#include <string>

#include "platform/ui/Color.h"
#include "tests/support/ManualClockTest.h"

namespace ui {
class View;
class ViewController;
class Window;
}  // namespace ui

class HelpersTest : public ManualClockTest {
protected:
    static constexpr double kNotch = 47;

    void SetUp() override;
    void TearDown() override;

    static void useLanguage(const std::string& language);
    std::shared_ptr<ui::View> screenView() const;

    std::string folder_;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::ViewController> screen;
};

// Colours compared channel by channel within a tolerance of 1/255 (they go through 0-255 ints).
testing::AssertionResult sameColor(const ui::Color& got, const ui::Color& want);
