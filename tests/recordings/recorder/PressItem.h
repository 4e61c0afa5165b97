#pragma once
// A person's tap on a bar item of the recorder or its crop screen: a finger at the centre of the
// button the screen's bars draw for the item, through the window's hit-testing (Press.h), never a
// call of the item's action. An item the bars do not show fails the test.
#include <gtest/gtest.h>

#include <memory>

#include "recordings/recorder/BarsView.h"
#include "recordings/recorder/RecorderSheetViewController.h"
#include "tests/support/Press.h"

inline bool pressItem(const RecorderSheetViewController& screen, const std::shared_ptr<BarButtonItem>& item) {
    const auto bars = screen.barsView();
    const auto button = bars ? bars->buttonFor(item) : nullptr;
    if (!button) {
        ADD_FAILURE() << "the screen's bars do not show the item";
        return false;
    }
    return press(*button);
}
