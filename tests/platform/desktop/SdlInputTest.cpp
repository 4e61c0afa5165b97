// The desktop's events as the screens feel them: SDL events built here, as SDL delivers them,
// go through SdlInput into a window of views, at two pixels a point.
#include <gtest/gtest.h>

#include <SDL2/SDL_events.h>
#include <SDL2/SDL_touch.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/desktop/SdlInput.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/ContextMenu.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Slider.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"
#include "tests/platform/desktop/SaidMinimised.h"
#include "tests/support/ManualClockTest.h"

namespace {


SDL_Event mouseButton(Uint32 type, int x, int y) {
    SDL_Event event{};
    event.type = type;
    event.button.which = 0;
    event.button.button = SDL_BUTTON_LEFT;
    event.button.x = x;
    event.button.y = y;
    return event;
}

SDL_Event mouseMotion(int x, int y, bool held) {
    SDL_Event event{};
    event.type = SDL_MOUSEMOTION;
    event.motion.which = 0;
    event.motion.state = held ? SDL_BUTTON_LMASK : 0;
    event.motion.x = x;
    event.motion.y = y;
    return event;
}

// A finger at a fraction of the window's width and height.
SDL_Event finger(Uint32 type, SDL_FingerID id, float x, float y) {
    SDL_Event event{};
    event.type = type;
    event.tfinger.fingerId = id;
    event.tfinger.x = x;
    event.tfinger.y = y;
    return event;
}

SDL_Event key(Uint32 type, SDL_Keycode code) {
    SDL_Event event{};
    event.type = type;
    event.key.keysym.sym = code;
    return event;
}

SDL_Event text(const std::string& typed) {
    SDL_Event event{};
    event.type = SDL_TEXTINPUT;
    typed.copy(event.text.text, sizeof event.text.text - 1);
    return event;
}

SDL_Event windowEvent(SDL_WindowEventID id) {
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = id;
    return event;
}

SDL_Event wheel(int notches) {
    SDL_Event event{};
    event.type = SDL_MOUSEWHEEL;
    event.wheel.which = 0;
    event.wheel.y = notches;
    return event;
}

struct Step {
    ui::GestureState state;
    ui::Point value;  // a pan's translation, or a pinch's scale in x
};

class SdlInputTest : public ManualClockTest {
protected:
    void SetUp() override {
        window_ = std::make_shared<ui::Window>(ui::Rect{0, 0, 200, 400});
        window_->makeKeyAndVisible();
        input_ = std::make_unique<desktop::SdlInput>(window_, desktop::ScreenFit::of({200, 400}, 400, 800),
                                                     std::make_unique<SaidMinimised>(minimised_), [this] { ++closes_; });
    }

    void TearDown() override {
        input_.reset();
        window_.reset();
        ManualClockTest::TearDown();
    }

    // A view at (x, y, w, h) points of the window.
    std::shared_ptr<ui::View> addView(const ui::Rect& frame) {
        auto view = std::make_shared<ui::View>(frame);
        window_->addSubview(view);
        return view;
    }

    void send(const SDL_Event& event) { input_->handle(event); }
    // A mouse drag in window pixels, in even steps.
    void drag(int fromX, int fromY, int toX, int toY, int steps) {
        send(mouseButton(SDL_MOUSEBUTTONDOWN, fromX, fromY));
        for (int step = 1; step <= steps; ++step) {
            send(mouseMotion(fromX + (toX - fromX) * step / steps, fromY + (toY - fromY) * step / steps, true));
        }
        send(mouseButton(SDL_MOUSEBUTTONUP, toX, toY));
    }

    std::shared_ptr<ui::Window> window_;
    std::unique_ptr<desktop::SdlInput> input_;
    bool minimised_ = false;
    int closes_ = 0;
};

// A click is a tap: a button under it acts (and a tap recogniser above the button does not take
// the tap from it); on a plain view its tap recogniser hears the tap where it landed, in points.
TEST_F(SdlInputTest, AClickTapsTheButtonOrTheRecogniserUnderIt) {
    auto card = addView({0, 0, 200, 200});
    auto button = std::make_shared<ui::Button>(ui::Rect{50, 50, 100, 40});
    card->addSubview(button);
    int pressed = 0;
    button->addAction(ui::ControlEvent::touchUpInside, [&] { ++pressed; });
    std::vector<ui::Point> taps;
    card->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>(
        [&](ui::GestureRecognizer& tap) { taps.push_back(tap.locationIn(tap.view().get())); }));

    send(mouseButton(SDL_MOUSEBUTTONDOWN, 200, 140));  // (100, 70) in points: the button
    send(mouseButton(SDL_MOUSEBUTTONUP, 202, 141));
    EXPECT_EQ(pressed, 1);
    EXPECT_TRUE(taps.empty());

    send(mouseButton(SDL_MOUSEBUTTONDOWN, 20, 300));  // (10, 150): the card beside the button
    send(mouseButton(SDL_MOUSEBUTTONUP, 20, 300));
    ASSERT_EQ(taps.size(), 1u);
    EXPECT_EQ(taps[0], (ui::Point{10, 150}));
    EXPECT_EQ(pressed, 1);

    // A press released off the button is not its tap.
    drag(200, 140, 380, 140, 4);
    EXPECT_EQ(pressed, 1);
    // Other buttons and a touchscreen's mouse copies are no finger.
    auto right = mouseButton(SDL_MOUSEBUTTONDOWN, 200, 140);
    right.button.button = SDL_BUTTON_RIGHT;
    send(right);
    right.type = SDL_MOUSEBUTTONUP;
    send(right);
    auto copy = mouseButton(SDL_MOUSEBUTTONDOWN, 200, 140);
    copy.button.which = SDL_TOUCH_MOUSEID;
    send(copy);
    copy.type = SDL_MOUSEBUTTONUP;
    send(copy);
    EXPECT_EQ(pressed, 1);

    // A press whose release the window never saw is called off by the next press, which taps.
    int cancelled = 0;
    button->addAction(ui::ControlEvent::touchCancel, [&] { ++cancelled; });
    send(mouseButton(SDL_MOUSEBUTTONDOWN, 200, 140));
    send(mouseButton(SDL_MOUSEBUTTONDOWN, 200, 140));
    send(mouseButton(SDL_MOUSEBUTTONUP, 200, 140));
    EXPECT_EQ(cancelled, 1);
    EXPECT_EQ(pressed, 2);
}

// A drag pans: began past the tap's slop, changed along the way, ended at release, the
// translation in the recogniser's view counted from where its action last set it. A quick swipe
// is the same pan in few steps; the view under the finger loses the touch to the pan.
TEST_F(SdlInputTest, ADragPansFromWhereTheActionLastSetTheTranslation) {
    auto strip = addView({0, 100, 200, 100});
    auto button = std::make_shared<ui::Button>(ui::Rect{0, 0, 200, 100});
    strip->addSubview(button);
    int pressed = 0;
    button->addAction(ui::ControlEvent::touchUpInside, [&] { ++pressed; });
    std::vector<Step> steps;
    bool resetAtFirstChange = true;
    auto pan = std::make_shared<ui::PanGestureRecognizer>([&](ui::GestureRecognizer& gesture) {
        auto& recognizer = static_cast<ui::PanGestureRecognizer&>(gesture);
        steps.push_back({recognizer.state(), recognizer.translationIn(recognizer.view().get())});
        if (recognizer.state() == ui::GestureState::changed && resetAtFirstChange) {
            resetAtFirstChange = false;
            recognizer.setTranslation({0, 0}, recognizer.view().get());
        }
    });
    strip->addGestureRecognizer(pan);

    // In points: from (20, 150) by 4 a step to (20 + 40, 150).
    drag(40, 300, 120, 300, 10);
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.front().state, ui::GestureState::began);
    EXPECT_EQ(steps.front().value, (ui::Point{12, 0}));  // the first step past 10 points
    EXPECT_EQ(steps[1].state, ui::GestureState::changed);
    EXPECT_EQ(steps[1].value, (ui::Point{16, 0}));
    EXPECT_EQ(steps.back().state, ui::GestureState::ended);
    // Reset at 16: the rest of the way, 24 points.
    EXPECT_EQ(steps.back().value, (ui::Point{24, 0}));
    EXPECT_EQ(pressed, 0);

    steps.clear();
    drag(40, 300, 40, 100, 2);  // a swipe up: two steps of 50 points
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[0].state, ui::GestureState::began);
    EXPECT_EQ(steps[0].value, (ui::Point{0, -50}));
    EXPECT_EQ(steps[2].state, ui::GestureState::ended);
    EXPECT_EQ(steps[2].value, (ui::Point{0, -100}));

    // Within the slop a drag is still a tap.
    drag(40, 300, 50, 300, 2);
    EXPECT_EQ(pressed, 1);
}

// The translation is in the recogniser's view's own coordinates: on a view turned by a quarter,
// a drag down the screen is a drag along the view's x.
TEST_F(SdlInputTest, APanOnATurnedViewIsMeasuredInThatView) {
    auto picture = addView({0, 0, 200, 400});
    picture->setTransform(ui::AffineTransform::rotation(M_PI / 2));
    std::vector<Step> steps;
    picture->addGestureRecognizer(std::make_shared<ui::PanGestureRecognizer>([&](ui::GestureRecognizer& gesture) {
        auto& pan = static_cast<ui::PanGestureRecognizer&>(gesture);
        steps.push_back({pan.state(), pan.translationIn(pan.view().get())});
    }));
    drag(200, 400, 200, 500, 2);  // from the centre, 50 points down
    ASSERT_FALSE(steps.empty());
    EXPECT_NEAR(steps.back().value.x, 50, 1e-9);
    EXPECT_NEAR(steps.back().value.y, 0, 1e-9);
}

// A drag on a slider slides it, even inside a view that pans: the slider keeps its own drags.
TEST_F(SdlInputTest, ADragOnASliderSlidesIt) {
    auto panel = addView({0, 0, 200, 100});
    int pans = 0;
    panel->addGestureRecognizer(std::make_shared<ui::PanGestureRecognizer>([&](ui::GestureRecognizer&) { ++pans; }));
    auto slider = std::make_shared<ui::Slider>(ui::Rect{0, 0, 128, 28});
    panel->addSubview(slider);
    std::vector<double> values;
    slider->addAction(ui::ControlEvent::valueChanged, [&] { values.push_back(slider->value()); });

    // The track runs from 14 to 114 points: from its start to three quarters along it.
    drag(28, 28, 178, 28, 3);
    EXPECT_DOUBLE_EQ(slider->value(), 0.75);
    EXPECT_EQ(values.size(), 3u);
    EXPECT_EQ(pans, 0);
}

// Two fingers that move apart pinch: the scale grows with their distance, from where the action
// last set it; began, changed, ended. Ctrl and a wheel notch over a view pinch it by 1.1.
TEST_F(SdlInputTest, TwoFingersPinchAndCtrlWithTheWheelStandsIn) {
    auto picture = addView({0, 0, 200, 400});
    std::vector<Step> steps;
    double applied = 1;
    picture->addGestureRecognizer(std::make_shared<ui::PinchGestureRecognizer>([&](ui::GestureRecognizer& gesture) {
        auto& pinch = static_cast<ui::PinchGestureRecognizer&>(gesture);
        steps.push_back({pinch.state(), {pinch.scale(), 0}});
        if (pinch.state() == ui::GestureState::began || pinch.state() == ui::GestureState::changed) {
            applied *= pinch.scale();
            pinch.setScale(1);
        }
    }));
    int taps = 0;
    picture->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>([&](ui::GestureRecognizer&) { ++taps; }));

    // 40 points apart (0.4 and 0.6 of 200), then 80, then 120.
    send(finger(SDL_FINGERDOWN, 7, 0.4f, 0.5f));
    send(finger(SDL_FINGERDOWN, 9, 0.6f, 0.5f));
    send(finger(SDL_FINGERMOTION, 9, 0.8f, 0.5f));
    send(finger(SDL_FINGERMOTION, 7, 0.2f, 0.5f));
    send(finger(SDL_FINGERUP, 9, 0.8f, 0.5f));
    send(finger(SDL_FINGERUP, 7, 0.2f, 0.5f));
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[0].state, ui::GestureState::began);
    EXPECT_NEAR(steps[0].value.x, 2, 1e-6);
    EXPECT_EQ(steps[1].state, ui::GestureState::changed);
    EXPECT_NEAR(steps[1].value.x, 1.5, 1e-6);
    EXPECT_EQ(steps[2].state, ui::GestureState::ended);
    EXPECT_NEAR(applied, 3, 1e-5);
    EXPECT_EQ(taps, 0);

    // One finger alone taps.
    send(finger(SDL_FINGERDOWN, 3, 0.5f, 0.5f));
    send(finger(SDL_FINGERUP, 3, 0.5f, 0.5f));
    EXPECT_EQ(taps, 1);

    steps.clear();
    applied = 1;
    send(mouseMotion(100, 100, false));
    send(wheel(1));  // no Ctrl: scrolling, no pinch
    EXPECT_TRUE(steps.empty());
    send(key(SDL_KEYDOWN, SDLK_LCTRL));
    send(wheel(1));
    send(wheel(-1));
    send(key(SDL_KEYUP, SDLK_LCTRL));
    send(wheel(1));
    EXPECT_NEAR(applied, 1.1 / 1.1, 1e-9);
    ASSERT_EQ(steps.size(), 4u);
    EXPECT_NEAR(steps[0].value.x, 1.1, 1e-9);
    EXPECT_NEAR(steps[2].value.x, 1 / 1.1, 1e-9);
}

// A view that does not take a pinch leaves the scale as it was: the next pinch still starts at 1.
TEST_F(SdlInputTest, EveryPinchStartsAtOneWhateverTheLastLeft) {
    auto picture = addView({0, 0, 200, 400});
    std::vector<double> began;
    picture->addGestureRecognizer(std::make_shared<ui::PinchGestureRecognizer>([&](ui::GestureRecognizer& gesture) {
        auto& pinch = static_cast<ui::PinchGestureRecognizer&>(gesture);
        if (pinch.state() == ui::GestureState::began) began.push_back(pinch.scale());
    }));
    for (int pinch = 0; pinch < 2; ++pinch) {
        // 40 points apart, then 80.
        send(finger(SDL_FINGERDOWN, 7, 0.4f, 0.5f));
        send(finger(SDL_FINGERDOWN, 9, 0.6f, 0.5f));
        send(finger(SDL_FINGERMOTION, 9, 0.8f, 0.5f));
        send(finger(SDL_FINGERUP, 9, 0.8f, 0.5f));
        send(finger(SDL_FINGERUP, 7, 0.4f, 0.5f));
    }
    ASSERT_EQ(began.size(), 2u);
    EXPECT_NEAR(began[0], 2, 1e-6);
    EXPECT_NEAR(began[1], 2, 1e-6);
}

class OneRowTable : public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    int numberOfRows(ui::TableView&, int) override { return 1; }
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView&, ui::IndexPath) override {
        return std::make_shared<ui::TableViewCell>();
    }
    std::optional<double> heightForRow(ui::TableView&, ui::IndexPath) override { return 60; }
    void didSelectRow(ui::TableView&, ui::IndexPath) override { ++selections; }
    std::optional<ui::RowActionsConfiguration> contextMenuConfigurationForRow(ui::TableView&, ui::IndexPath) override {
        return ui::RowActionsConfiguration{{ui::RowAction{.title = "Play"}}, false};
    }
    std::optional<ui::RowActionsConfiguration> trailingSwipeActionsForRow(ui::TableView&, ui::IndexPath) override {
        return ui::RowActionsConfiguration{{ui::RowAction{.title = "Share"}}, false};
    }
    int selections = 0;
};

// A row held still for half a second opens its menu (not before, and a tap selects instead); a
// swipe to the left opens its trailing actions.
TEST_F(SdlInputTest, APressHeldOnARowOpensItsMenuAndASwipeItsActions) {
    auto table = std::make_shared<ui::TableView>(ui::Rect{0, 0, 200, 300});
    auto rows = std::make_shared<OneRowTable>();
    table->setDataSource(rows);
    table->setTableDelegate(rows);
    window_->addSubview(table);
    table->reloadData();
    window_->layoutIfNeeded();

    send(mouseButton(SDL_MOUSEBUTTONDOWN, 200, 60));  // (100, 30): the row
    loop().advance(0.45);
    EXPECT_FALSE(table->shownContextMenu());
    send(mouseButton(SDL_MOUSEBUTTONUP, 200, 60));
    EXPECT_EQ(rows->selections, 1);

    send(mouseButton(SDL_MOUSEBUTTONDOWN, 200, 60));
    loop().advance(0.5);
    EXPECT_TRUE(table->shownContextMenu());
    send(mouseButton(SDL_MOUSEBUTTONUP, 200, 60));
    EXPECT_EQ(rows->selections, 1);
    table->shownContextMenu()->dismiss();

    drag(360, 60, 60, 60, 6);
    ASSERT_TRUE(table->rowShowingActions());
    EXPECT_EQ(table->rowShowingActions()->row, 0);
}

class ReturnCounter : public ui::TextFieldDelegate {
public:
    bool textFieldShouldReturn(ui::TextField&) override {
        ++returns;
        return false;
    }
    int returns = 0;
};

// Keys type into the focused field: text as typed (capitals where the field asks for them),
// Backspace deletes the last character, Return is the keyboard's return key. With no field
// focused the keys go nowhere.
TEST_F(SdlInputTest, KeysTypeIntoTheFocusedField) {
    auto field = std::make_shared<ui::TextField>(ui::Rect{10, 10, 180, 40});
    window_->addSubview(field);
    auto returns = std::make_shared<ReturnCounter>();
    field->setDelegate(returns);
    send(text("ab"));
    EXPECT_EQ(field->text(), "");

    send(mouseButton(SDL_MOUSEBUTTONDOWN, 100, 60));
    send(mouseButton(SDL_MOUSEBUTTONUP, 100, 60));
    ASSERT_TRUE(field->isFirstResponder());
    send(text("ab"));
    send(text("\xc3\xa9"));  // é
    EXPECT_EQ(field->text(), "ab\xc3\xa9");
    send(key(SDL_KEYDOWN, SDLK_BACKSPACE));
    send(key(SDL_KEYUP, SDLK_BACKSPACE));
    EXPECT_EQ(field->text(), "ab");
    send(key(SDL_KEYDOWN, SDLK_RETURN));
    EXPECT_EQ(returns->returns, 1);
    send(key(SDL_KEYDOWN, SDLK_KP_ENTER));
    EXPECT_EQ(returns->returns, 2);

    field->setAutocapitalizationType(ui::AutocapitalizationType::allCharacters);
    send(text("c3"));
    EXPECT_EQ(field->text(), "abC3");
}

// The keyboard focus leaves the application's state alone (a finger down when the window loses
// it is cancelled), and so does a window hidden on another workspace, which SDL reports as hidden
// and minimised; minimised as the window manager holds it, the application goes to the background,
// and restored it comes back to the front; the close request and SDL's quit that follows it close
// once.
TEST_F(SdlInputTest, FocusAndWorkspacesLeaveTheStateAloneMinimisingIsTheBackgroundAndCloseIsHeardOnce) {
    auto& application = ui::Application::shared();
    ASSERT_EQ(application.state(), ui::ApplicationState::active);
    auto button = std::make_shared<ui::Button>(ui::Rect{0, 0, 200, 400});
    window_->addSubview(button);
    int cancelled = 0;
    int pressed = 0;
    button->addAction(ui::ControlEvent::touchCancel, [&] { ++cancelled; });
    button->addAction(ui::ControlEvent::touchUpInside, [&] { ++pressed; });

    send(mouseButton(SDL_MOUSEBUTTONDOWN, 100, 100));
    send(windowEvent(SDL_WINDOWEVENT_FOCUS_LOST));
    EXPECT_EQ(application.state(), ui::ApplicationState::active);
    EXPECT_EQ(cancelled, 1);
    send(mouseButton(SDL_MOUSEBUTTONUP, 100, 100));
    EXPECT_EQ(pressed, 0);
    send(windowEvent(SDL_WINDOWEVENT_FOCUS_GAINED));
    EXPECT_EQ(application.state(), ui::ApplicationState::active);

    const struct {
        const char* what;
        SDL_WindowEventID event;
        bool minimised;  // as the window manager holds it
        ui::ApplicationState state;
    } steps[] = {
        {"to another workspace", SDL_WINDOWEVENT_HIDDEN, false, ui::ApplicationState::active},
        {"to another workspace", SDL_WINDOWEVENT_MINIMIZED, false, ui::ApplicationState::active},
        {"back from it", SDL_WINDOWEVENT_RESTORED, false, ui::ApplicationState::active},
        {"back from it", SDL_WINDOWEVENT_SHOWN, false, ui::ApplicationState::active},
        {"minimised", SDL_WINDOWEVENT_HIDDEN, true, ui::ApplicationState::background},
        {"minimised", SDL_WINDOWEVENT_MINIMIZED, true, ui::ApplicationState::background},
        {"focused while minimised", SDL_WINDOWEVENT_FOCUS_GAINED, true, ui::ApplicationState::background},
        {"restored", SDL_WINDOWEVENT_RESTORED, false, ui::ApplicationState::active},
        {"focus lost", SDL_WINDOWEVENT_FOCUS_LOST, false, ui::ApplicationState::active},
    };
    for (const auto& step : steps) {
        minimised_ = step.minimised;
        send(windowEvent(step.event));
        EXPECT_EQ(application.state(), step.state) << step.what << ", event " << int(step.event);
    }

    EXPECT_EQ(closes_, 0);
    send(windowEvent(SDL_WINDOWEVENT_CLOSE));
    EXPECT_EQ(closes_, 1);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    send(quit);
    EXPECT_EQ(closes_, 1);
}

// In a window of another shape the screen keeps its own, centred between black bars: a click
// lands on the control drawn under it, and one on a bar reaches nothing.
TEST_F(SdlInputTest, InAResizedWindowAClickLandsOnTheControlDrawnUnderIt) {
    // 200x400 points in 1000x500 pixels: 1.25 pixels a point, bars 375 pixels wide on each side.
    const auto fit = desktop::ScreenFit::of({200, 400}, 1000, 500);
    EXPECT_DOUBLE_EQ(fit.scale, 1.25);
    EXPECT_DOUBLE_EQ(fit.origin.x, 375);
    EXPECT_DOUBLE_EQ(fit.origin.y, 0);
    input_->setFit(fit);
    auto button = std::make_shared<ui::Button>(ui::Rect{100, 200, 100, 200});
    window_->addSubview(button);
    int pressed = 0;
    button->addAction(ui::ControlEvent::touchUpInside, [&] { ++pressed; });

    const struct {
        int x, y;
        int presses;
    } clicks[] = {
        {375 + 130, 260, 1},  // the button's top-left corner, at (104, 208) points
        {375 + 120, 240, 1},  // (96, 192): beside it
        {990, 400, 1},        // the bar on the right
        {620, 490, 2},        // (196, 392): its far corner
    };
    for (const auto& click : clicks) {
        send(mouseButton(SDL_MOUSEBUTTONDOWN, click.x, click.y));
        send(mouseButton(SDL_MOUSEBUTTONUP, click.x, click.y));
        EXPECT_EQ(pressed, click.presses) << click.x << "," << click.y;
    }

    // A touchscreen finger is a fraction of the window: the bar holds nothing either.
    send(finger(SDL_FINGERDOWN, 1, 0.99f, 0.8f));
    send(finger(SDL_FINGERUP, 1, 0.99f, 0.8f));
    send(finger(SDL_FINGERDOWN, 1, 0.6f, 0.9f));
    send(finger(SDL_FINGERUP, 1, 0.6f, 0.9f));
    EXPECT_EQ(pressed, 3);
}

}  // namespace
