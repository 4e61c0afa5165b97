// The controls that hold a value answer a person's finger through the window's hit-testing: a
// switch flips under a tap or a slide, a slider follows a drag, a segmented control selects the
// segment tapped, page dots step toward the side tapped. Each sends value-changed once for each
// change a person makes, and nothing for a touch that changes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Image.h"
#include "platform/ui/PageControl.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Switch.h"
#include "platform/ui/Touch.h"
#include "platform/ui/Window.h"
#include "tests/support/ManualClockTest.h"
#include "tests/support/Press.h"

namespace ui {
namespace {

class ValueControlsTest : public ManualClockTest {
protected:
    void SetUp() override { window = std::make_shared<Window>(Rect{0, 0, 390, 844}); }

    // A finger down at `from`, moved to `to` in steps and lifted there (window points).
    void drag(Point from, Point to) {
        TouchSequence finger(window);
        ASSERT_TRUE(finger.begin(from));
        constexpr int kSteps = 8;
        for (int step = 1; step <= kSteps; ++step) {
            const double part = static_cast<double>(step) / kSteps;
            finger.move({from.x + (to.x - from.x) * part, from.y + (to.y - from.y) * part});
        }
        finger.end(to);
    }

    void tapAt(Point at) { drag(at, at); }

    std::vector<uint8_t> drawn() const { return Renderer::render(*window, 2)->pixels(); }

    std::shared_ptr<Window> window;
};

TEST_F(ValueControlsTest, ASwitchFlipsUnderATapOrTowardTheSideASlideEndsOn) {
    // Switch at {100, 200}, 51 x 31: its left end at x 100, its right end at x 151, its middle at y 215.
    const struct Case {
        const char* name;
        bool on;
        bool enabled;
        Point from;
        Point to;
        bool onAfter;
    } cases[] = {
        {"a tap", false, true, {125, 215}, {125, 215}, true},
        {"a tap on the thumb of an on switch", true, true, {140, 215}, {140, 215}, false},
        {"a slide from left to right", false, true, {110, 215}, {148, 215}, true},
        {"a slide that overshoots the right end", false, true, {110, 215}, {170, 220}, true},
        {"a slide from right to left", true, true, {140, 215}, {103, 215}, false},
        {"a slide toward the side it shows", false, true, {140, 215}, {103, 215}, false},
        {"a tap on a disabled switch", false, false, {125, 215}, {125, 215}, false},
        {"a slide on a disabled switch", false, false, {110, 215}, {148, 215}, false},
        {"a slide that ends away from it", false, true, {110, 215}, {260, 330}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto toggle = std::make_shared<Switch>(Rect{100, 200, 0, 0});
        window->addSubview(toggle);
        toggle->setOn(c.on);
        toggle->setEnabled(c.enabled);
        int changes = 0;
        toggle->addAction(ControlEvent::valueChanged, [&] { ++changes; });
        const auto before = drawn();

        drag(c.from, c.to);

        EXPECT_EQ(toggle->isOn(), c.onAfter);
        EXPECT_EQ(changes, c.on != c.onAfter ? 1 : 0);
        EXPECT_EQ(drawn() != before, c.on != c.onAfter) << "the thumb is drawn where the switch stands";
        toggle->removeFromSuperview();
    }
}

TEST_F(ValueControlsTest, ASlidingFingerCarriesTheSwitchsThumb) {
    auto toggle = std::make_shared<Switch>(Rect{100, 200, 0, 0});
    window->addSubview(toggle);
    const auto off = drawn();
    TouchSequence finger(window);
    ASSERT_TRUE(finger.begin({110, 215}));
    finger.move({128, 215});
    const auto halfway = drawn();
    finger.move({148, 215});
    const auto across = drawn();
    EXPECT_NE(halfway, off);
    EXPECT_NE(across, halfway);
    EXPECT_FALSE(toggle->isOn()) << "the finger is still down";
    finger.cancel();
    EXPECT_FALSE(toggle->isOn());
    EXPECT_EQ(drawn(), off) << "a cancelled slide puts the thumb back";
}

TEST_F(ValueControlsTest, ASliderFollowsTheDraggingFinger) {
    auto slider = std::make_shared<Slider>(Rect{20, 300, 300, 40});
    slider->setMaximumValue(100);
    slider->setValue(50);
    window->addSubview(slider);
    std::vector<double> sent;
    slider->addAction(ControlEvent::valueChanged,
                      [&](Control& sender) { sent.push_back(static_cast<Slider&>(sender).value()); });
    const auto at = [&](double value) { return slider->convertPoint(slider->thumbRectForValue(value).center(), window.get()); };

    ASSERT_TRUE(press(*slider));
    EXPECT_TRUE(sent.empty()) << "a tap moves nothing";
    EXPECT_DOUBLE_EQ(slider->value(), 50);

    ASSERT_TRUE(slide(*slider, at(80)));
    ASSERT_EQ(sent.size(), 10u) << "a value at every move";
    EXPECT_NEAR(sent.back(), 80, 1e-9);
    EXPECT_TRUE(std::is_sorted(sent.begin(), sent.end()));

    sent.clear();
    slider->setContinuous(false);
    ASSERT_TRUE(slide(*slider, {at(0).x - 40, at(0).y}));
    EXPECT_EQ(sent, (std::vector<double>{0})) << "once at release, held at the track's end";

    sent.clear();
    slider->setEnabled(false);
    slide(*slider, at(100));
    EXPECT_TRUE(sent.empty());
    EXPECT_DOUBLE_EQ(slider->value(), 0);
}

TEST_F(ValueControlsTest, ASegmentTappedIsSelectedOnce) {
    // Three segments of 100 points from x 45.
    auto segments = std::make_shared<SegmentedControl>(std::vector<std::string>{"10 s", "30 s", "60 s"});
    segments->setFrame({45, 400, 300, 32});
    segments->setSelectedSegmentIndex(2);
    segments->setSegmentEnabled(false, 0);
    window->addSubview(segments);
    std::vector<int> sent;
    segments->addAction(ControlEvent::valueChanged,
                        [&](Control& sender) { sent.push_back(static_cast<SegmentedControl&>(sender).selectedSegmentIndex()); });

    tapAt({300, 416});  // the selected one
    tapAt({90, 416});   // the disabled one
    tapAt({200, 416});
    drag({300, 416}, {300, 600});  // lifted away
    EXPECT_EQ(sent, (std::vector<int>{1}));
    EXPECT_EQ(segments->selectedSegmentIndex(), 1);
}

TEST_F(ValueControlsTest, PageDotsStepTowardTheSideTapped) {
    auto dots = std::make_shared<PageControl>(Rect{0, 700, 390, 30});
    dots->setNumberOfPages(3);
    window->addSubview(dots);
    std::vector<int> sent;
    dots->addAction(ControlEvent::valueChanged,
                    [&](Control& sender) { sent.push_back(static_cast<PageControl&>(sender).currentPage()); });

    tapAt({60, 715});   // left of the first page's dot: no page before it
    tapAt({330, 715});  // right of it
    tapAt({330, 715});
    tapAt({330, 715});  // no page after the last
    tapAt({60, 715});
    EXPECT_EQ(sent, (std::vector<int>{1, 2, 1}));
    EXPECT_EQ(dots->currentPage(), 1);
}

}  // namespace
}  // namespace ui
