// The crop screen's begin and end handles: their time text and where line, tab and label sit.
#include <gtest/gtest.h>

#include "platform/ui/Label.h"
#include "recordings/recorder/PXCropSelectionView.h"

namespace {

// The label stays empty until the first setCropTime; 0 shows "00:00" with no hours field, while
// 3725 s is 1 h 2 min 5 s and shows "01:02:05".
TEST(PXCropSelectionViewTest, TheLabelIsEmptyUntilATimeIsSetThenShowsItsText) {
    PXCropSelectionBeginView handle({0, 0, 45, 210});
    EXPECT_EQ(handle.timeLabel()->text(), "");
    handle.setCropTime(0);
    EXPECT_EQ(handle.timeLabel()->text(), "00:00");
    handle.setCropTime(3725);
    EXPECT_DOUBLE_EQ(handle.cropTime(), 3725);
    EXPECT_EQ(handle.timeLabel()->text(), "01:02:05");
    EXPECT_TRUE(handle.timeLabel()->adjustsFontSizeToFitWidth());
    EXPECT_DOUBLE_EQ(handle.timeLabel()->minimumScaleFactor(), 0.5);
}

// Both handles share a centred line: x 22.5 is half of the 45 width, and it runs from y 20 to 190,
// leaving 20 points at each end of the 210 height for the label.
TEST(PXCropSelectionViewTest, BeginAndEndPlaceTheirTabAndLabelAtOppositeEnds) {
    auto begin = std::make_shared<PXCropSelectionBeginView>(ui::Rect{0, 0, 45, 210});
    auto end = std::make_shared<PXCropSelectionEndView>(ui::Rect{0, 0, 45, 210});
    begin->setNeedsLayout();
    end->setNeedsLayout();
    begin->layoutIfNeeded();
    end->layoutIfNeeded();

    for (const auto& handle : {std::static_pointer_cast<PXCropSelectionView>(begin),
                               std::static_pointer_cast<PXCropSelectionView>(end)}) {
        EXPECT_EQ(handle->lineView()->frame(), (ui::Rect{22.5, 20, 2, 170}));
        EXPECT_FALSE(handle->lineView()->isUserInteractionEnabled());
        EXPECT_FALSE(handle->smallLineView()->isUserInteractionEnabled());
        EXPECT_FALSE(handle->clipsToBounds());
    }
    // y 188 puts the 2-point tab right above the line's end at 190; the begin label takes the top
    // 20 points, the end label the bottom 20.
    EXPECT_EQ(begin->smallLineView()->frame(), (ui::Rect{23.5, 188, 22.5, 2})) << "bottom, reaching right";
    EXPECT_EQ(begin->timeLabel()->frame(), (ui::Rect{0, 0, 45, 20}));
    EXPECT_EQ(begin->timeLabel()->textAlignment(), ui::TextAlignment::right);
    EXPECT_EQ(end->smallLineView()->frame(), (ui::Rect{0, 20, 22.5, 2})) << "top, reaching left";
    EXPECT_EQ(end->timeLabel()->frame(), (ui::Rect{0, 190, 45, 20}));
    EXPECT_EQ(end->timeLabel()->textAlignment(), ui::TextAlignment::left);
}

}  // namespace
