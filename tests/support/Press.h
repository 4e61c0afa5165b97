#pragma once
// A person's press in a screen test: a touch at the view's centre through its window's
// hit-testing, as ui::TouchSequence delivers it, never a call of the action. A view a finger
// cannot land on (hidden, covered, of zero size, outside its parent, in no window) fails the test,
// saying why. Returns whether the view acted: false, without failing, for a disabled control,
// which takes the finger and does nothing. Header only: its users link the UI library already.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/base/RunLoop.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Touch.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "tests/support/Views.h"

inline bool press(const ui::View& view) {
    const auto window = view.window();
    if (!window) {
        ADD_FAILURE() << "pressed a view that is in no window";
        return false;
    }
    const std::string why = ui::whyUnreachable(*window, view);
    if (!why.empty() && why != "disabled") {
        ADD_FAILURE() << "a finger at the view's centre does not land on it: " << why;
        return false;
    }
    ui::tapCentre(window, view);
    return why.empty();
}

inline bool press(const std::shared_ptr<ui::View>& view) {
    if (!view) {
        ADD_FAILURE() << "pressed a view that does not exist";
        return false;
    }
    return press(*view);
}

// A person's tap at a place of the view (its own coordinates: one segment of a row, one end of a
// switch) through its window's hit-testing. Fails the test, saying why, when a finger there would
// land on another view.
inline bool pressAt(const ui::View& view, ui::Point place) {
    const auto window = view.window();
    if (!window) {
        ADD_FAILURE() << "pressed a view that is in no window";
        return false;
    }
    const ui::Point at = view.convertPoint(place, window.get());
    const auto lands = ui::touchTarget(*window, at);
    if (!lands || (lands.get() != &view && !lands->isDescendantOf(view))) {
        ADD_FAILURE() << "a finger there does not land on the view: " << ui::whyUnreachable(*window, view);
        return false;
    }
    ui::TouchSequence finger(window);
    finger.begin(at);
    finger.end(at);
    return true;
}

// A person's tap on the shown button of that title under `root` (an alert's, an action sheet's),
// at its centre through its window's hit-testing. Fails the test when no such button shows.
inline bool pressTitled(const ui::View& root, const std::string& title) {
    const auto button = views::first<ui::Button>(
        root, [&](const ui::Button& candidate) { return views::isShown(candidate) && candidate.currentTitle() == title; });
    if (!button) {
        ADD_FAILURE() << "no button \"" << title << "\" shows";
        return false;
    }
    return press(*button);
}

// A person's slide: the finger goes down at the view's centre through its window's hit-testing,
// moves to `end` (in the window's coordinates) in steps and lifts there. Fails the test, saying
// why, when the finger cannot land on the view.
inline bool slide(const ui::View& view, ui::Point end) {
    const auto window = view.window();
    if (!window) {
        ADD_FAILURE() << "slid a view that is in no window";
        return false;
    }
    constexpr int kSteps = 10;
    if (!ui::dragFromCentre(window, view, end, kSteps)) {
        ADD_FAILURE() << "a finger at the view's centre does not land on it: " << ui::whyUnreachable(*window, view);
        return false;
    }
    return true;
}

// A person's long press: the finger goes down at the view's centre through its window's
// hit-testing, stays still while the main loop's clock (the manual clock in tests) moves on by
// `seconds`, and lifts. Fails the test, saying why, when the finger cannot land on the view.
inline bool holdDown(const ui::View& view, double seconds) {
    const auto window = view.window();
    if (!window) {
        ADD_FAILURE() << "held a view that is in no window";
        return false;
    }
    const std::string why = ui::whyUnreachable(*window, view);
    if (!why.empty()) {
        ADD_FAILURE() << "a finger at the view's centre does not land on it: " << why;
        return false;
    }
    const ui::Point centre = ui::centreIn(*window, view);
    ui::TouchSequence finger(window);
    finger.begin(centre);
    base::RunLoop::main().advance(seconds);
    finger.end(centre);
    return true;
}

// A person's swipe to the left across the view, from its centre by `distance` points.
inline bool swipeLeft(const ui::View& view, double distance) {
    const auto window = view.window();
    if (!window) {
        ADD_FAILURE() << "swiped a view that is in no window";
        return false;
    }
    const ui::Point centre = ui::centreIn(*window, view);
    return slide(view, {centre.x - distance, centre.y});
}

// A person's typing: a tap on the field through its window's hit-testing gives it the keyboard,
// and the keys of `text` go to whatever holds the keyboard, as the desktop layer sends them. Fails
// the test, saying why, when the tap leaves the keyboard elsewhere.
inline bool typeInto(ui::TextField& field, const std::string& text) {
    if (!press(field)) return false;
    if (ui::View::firstResponder().get() != &field) {
        ADD_FAILURE() << "a tap on the field did not give it the keyboard";
        return false;
    }
    return field.type(text);
}

// The same over what the field holds: the tap, the delete key until the field is empty, then the
// keys of `text`.
inline bool retype(ui::TextField& field, const std::string& text) {
    if (!typeInto(field, "")) return false;
    while (!field.text().empty()) {
        const size_t before = field.text().size();
        field.deleteBackward();
        if (field.text().size() >= before) {
            ADD_FAILURE() << "the delete key left \"" << field.text() << "\" in the field";
            return false;
        }
    }
    return field.type(text);
}

// The keyboard's return key, to the field that holds the keyboard, as the desktop layer sends it.
// Fails the test when no field holds it.
inline bool pressReturnKey() {
    const auto field = std::dynamic_pointer_cast<ui::TextField>(ui::View::firstResponder());
    if (!field) {
        ADD_FAILURE() << "the return key pressed while no field holds the keyboard";
        return false;
    }
    return field->pressReturn();
}
