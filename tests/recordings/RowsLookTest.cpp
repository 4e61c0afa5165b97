// What a person reads in the rows of the event history and of a camera's recordings: every text of
// a row drawn whole, clear of the others and readable against the screen behind it.
#include <gtest/gtest.h>

#include <functional>

#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"
#include "recordings/EventLog.h"
#include "recordings/EventLogCell.h"
#include "recordings/MyVideos.h"
#include "tests/recordings/RecordingsFixture.h"
#include "tests/support/look/ScreenLook.h"

using nlohmann::json;

namespace {

// Uses the base fixture's signed-in English phone. rowOf reads the rows of whichever list a case
// opened.
class RowsLookTest : public RecordingsTest {
protected:
    std::shared_ptr<EventLogCell> rowOf(ui::TableView& table, int index) {
        table.layoutIfNeeded();
        // nullptr if the row is not laid out or is not an EventLogCell.
        return std::dynamic_pointer_cast<EventLogCell>(table.cellForRow({0, index}));
    }
};

TEST_F(RowsLookTest, EventAndRecordingRowsShowEveryTextWholeApartAndReadable) {
    // One list to check: a name for the kept picture, how to open it, and how many rows it must
    // show.
    struct Case {
        const char* picture;
        std::function<std::shared_ptr<ui::TableView>(RowsLookTest&)> open;
        int rows;
    } cases[] = {
        {"event-rows",
         [](RowsLookTest& test) {
             // Two events with different times and codes; the list shows them once the reply is
             // scripted.
             test.replyWithItems("get_push_history.php", {{{"created", "2024-05-10 12:30:10"}, {"push_type", "1"}, {"code", "ABCD2345"}},
                                                          {{"created", "2024-05-10 12:41:00"}, {"push_type", "2"}, {"code", "WXYZ6789"}}});
             auto screen = std::make_shared<EventLog>();
             test.push(screen);
             return screen->mainTable();
         },
         2},
        {"recording-rows",
         [](RowsLookTest& test) {
             // Two recordings of one camera. The tap on row 0 opens its folder, so the table then
             // lists the recordings.
             test.replyWithItems("get_videos_list.php",
                                 {{{"filename", "clip-1715344496.mp4"}, {"created", "2024-05-10 12:34:56"}, {"code", "ABCD2345"}},
                                  {{"filename", "clip-1715348100.mp4"}, {"created", "2024-05-10 13:35:00"}, {"code", "ABCD2345"}}});
             auto screen = std::make_shared<MyVideos>();
             test.push(screen);
             test.tapRow(*screen->mainTable(), 0);
             return screen->mainTable();
         },
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.picture);
        auto table = c.open(*this);
        // The row count must match before any look is checked, otherwise the index loop would read
        // missing rows.
        ASSERT_EQ(table->numberOfRows(0), c.rows);
        // Keeps a picture of the whole window under the case's name.
        screen_look::keepPicture(*window, c.picture);
        EXPECT_TRUE(screen_look::everyControlIsBigEnoughToTap(*window));
        for (int index = 0; index < c.rows; ++index) {
            SCOPED_TRACE(index);
            auto row = rowOf(*table, index);
            ASSERT_NE(row, nullptr);
            std::vector<std::pair<const char*, std::shared_ptr<ui::Label>>> shown;
            for (const auto& [name, label] : {std::pair{"type", row->typeLabel()}, std::pair{"date", row->dateLabel()},
                                              std::pair{"code", row->codeLabel()}}) {
                // Only labels with text are checked; an empty label takes no part in the look
                // tests.
                if (!label->text().empty()) shown.emplace_back(name, label);
            }
            // At least two of type, date and code must carry text.
            ASSERT_GE(shown.size(), 2u) << "a row tells at least what and when";
            for (const auto& [name, label] : shown) {
                EXPECT_TRUE(screen_look::isSeenAndReadable(*label)) << name;
                // 4.5:1 is the contrast WCAG AA asks of normal-size text.
                EXPECT_GE(screen_look::contrastRatio(*label), 4.5) << name << " \"" << label->text() << "\"";
            }
            // Every pair is checked once. With three labels that is type–date, type–code and
            // date–code.
            for (size_t a = 0; a < shown.size(); ++a) {
                for (size_t b = a + 1; b < shown.size(); ++b) {
                    EXPECT_TRUE(screen_look::areApart(*shown[a].second, *shown[b].second))
                        << shown[a].first << " and " << shown[b].first;
                }
            }
        }
        // Pops without animation back to the root, so the next case pushes its screen from the
        // same start.
        navigation->popToRootViewController(false);
        loop().runUntilIdle();
    }
}

}  // namespace
