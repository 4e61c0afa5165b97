/*
 * Checks the diagnostics journal. A line carries local time with its zone, the event and whole
 * mebibytes. Repeats of the last event are dropped, and line breaks in an event become spaces. The
 * file restarts only past its size limit, and concurrent writers leave whole lines. readTail
 * returns the file's end from a line start, with invalid bytes replaced. The fixture's events()
 * drains pending writes, checks each line is whole, and pulls out the text between " ev=" and the
 * last " availMB=".
 */
#include <gtest/gtest.h>

#include <thread>

#include "DiagnosticsFolder.h"
#include "tests/support/ManualClockTest.h"
#include "tests/support/TimeZone.h"
#include "core/DiagnosticsJournal.h"
#include "core/QZDiagnostics.h"

namespace {

class Journal : public ManualClockTest {
protected:
    // Pending journal writes must reach the file before it is read.
    void written() { QZDiagnostics::shared()->drain(); }
    std::vector<std::string> events() {
        written();
        std::vector<std::string> names;
        for (const auto& line : folder.journalLines()) {
            EXPECT_TRUE(isWholeJournalLine(line)) << line;
            auto start = line.find(" ev=") + 4;
            // rfind finds the line's own memory field even when the event text contains similar
            // words.
            names.push_back(line.substr(start, line.rfind(" availMB=") - start));
        }
        return names;
    }
    DiagnosticsFolder folder;
};

TEST(JournalLine, CarriesLocalTimeWithZoneEventAndWholeMebibytes) {
    const double midnightUtc = 1767225600;  // 2026-01-01T00:00:00Z
    {
        TimeZone utc("UTC0");
        // The 0.9 s fraction is cut off, and 1,048,575 bytes is just under one MiB, so availMB=0.
        EXPECT_EQ(DiagnosticsJournal::formatLine("launch", midnightUtc + 0.9, 1048575),
                  "2026-01-01T00:00:00+0000 ev=launch availMB=0\n");
    }
    // "CET-1" is one hour east of UTC, giving 01:00+0100. 3 MiB plus 1,048,575 bytes still reads
    // as 3.
    TimeZone berlin("CET-1");
    EXPECT_EQ(DiagnosticsJournal::formatLine("bg", midnightUtc, 3 * 1048576 + 1048575),
              "2026-01-01T01:00:00+0100 ev=bg availMB=3\n");
}

TEST_F(Journal, RepeatsOfTheLastEventAreDroppedExceptMemoryWarnings) {
    // Expected: repeated cam_stall and fg are dropped, the empty event is dropped, and both
    // memory_warning entries are kept. cam_stall after bg is kept because it differs from the last
    // event.
    for (const char* event : {"launch", "cam_stall", "cam_stall", "", "bg", "cam_stall", "memory_warning",
                              "memory_warning", "fg", "fg"}) {
        QZDiagnostics::journal(event);
    }
    EXPECT_EQ(events(), (std::vector<std::string>{"launch", "cam_stall", "bg", "cam_stall", "memory_warning",
                                                  "memory_warning", "fg"}));
    EXPECT_EQ(QZDiagnostics::shared()->lastEvent(), "fg");
    EXPECT_NE(folder.journalLines().front().find("availMB=512"), std::string::npos);
}

TEST_F(Journal, LineBreaksInAnEventCannotSplitItsLine) {
    // Each of \r and \n becomes a space, so "\r\n" leaves two spaces.
    QZDiagnostics::journal("mon_err\r\ninjected ev=fake");
    QZDiagnostics::journal("next\n");
    EXPECT_EQ(events(), (std::vector<std::string>{"mon_err  injected ev=fake", "next "}));
}

TEST_F(Journal, RestartsEmptyOnlyPastTheSizeLimit) {
    struct Case {
        int64_t existingBytes;
        bool keepsOldContent;
    } cases[] = {{98303, true}, {98304, true}, {98305, false}};
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.existingBytes);
        std::string old(static_cast<size_t>(c.existingBytes), 'x');
        folder.write("journal.log", old);
        auto event = "event_" + std::to_string(++round);
        QZDiagnostics::journal(event);
        written();
        auto content = folder.read("journal.log");
        std::string line = content.substr(c.keepsOldContent ? old.size() : 0);
        EXPECT_EQ(content.size(), (c.keepsOldContent ? old.size() : 0) + line.size());
        EXPECT_TRUE(isWholeJournalLine(line.substr(0, line.size() - 1))) << line;
        EXPECT_NE(line.find("ev=" + event + " "), std::string::npos);
        // A kept file starts with the old 'x' bytes, and a restarted one with the timestamp's
        // first digit.
        EXPECT_EQ(content.compare(0, 1, c.keepsOldContent ? "x" : "2"), 0);
    }
}

TEST_F(Journal, ConcurrentWritersLeaveOnlyWholeLines) {
    constexpr int kThreads = 8;
    constexpr int kEventsEach = 150;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([t] {
            for (int i = 0; i < kEventsEach; ++i) {
                QZDiagnostics::journal("cam_thread" + std::to_string(t) + "_event" + std::to_string(i));
            }
        });
    }
    for (auto& writer : writers) writer.join();
    auto names = events();  // checks every line is whole
    // 1,200 whole, distinct lines, so no write was lost or merged with another.
    EXPECT_EQ(names.size(), static_cast<size_t>(kThreads * kEventsEach));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::unique(names.begin(), names.end()), names.end());
}

TEST_F(Journal, TailKeepsTheEndOfAJournalAsValidText) {
    const size_t limit = 16384;
    std::string line = "2026-01-01T00:00:00+0000 ev=launch availMB=1\n";
    // Exactly limit bytes ending with a whole line. With "zzz\n" in front, the tail window begins
    // right after a line break.
    std::string windowAtALine = std::string(limit - line.size() - 1, 'a') + "\n" + line;
    struct Case {
        const char* name;
        std::string file;
        std::string expected;
    } cases[] = {
        {"short file whole", line + line, line + line},
        {"window starting at a line", "zzz\n" + windowAtALine, windowAtALine},
        {"one long line cut inside a character", "\xE6\x97\xA5" + std::string(limit - 1, 'b'),
         "\xEF\xBF\xBD" + std::string(limit - 1, 'b')},
        {"invalid bytes replaced", "ev=\xFF\xC3\n", "ev=\xEF\xBF\xBD\xEF\xBF\xBD\n"},
        {"empty file", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        folder.write("tail.log", c.file);
        EXPECT_EQ(DiagnosticsJournal::readTail(folder.path("tail.log")), c.expected);
    }
    // A missing file gives an empty tail.
    EXPECT_EQ(DiagnosticsJournal::readTail(folder.path("missing.log")), "");
}

TEST_F(Journal, TailCutInsideALineStartsAtTheNextLine) {
    const size_t limit = 16384;
    // A two-byte and a three-byte character, so many cuts fall inside one.
    std::string line = "2026-01-01T00:00:00+0000 ev=mon_\xC3\xBC\xE6\x97\xA5 availMB=1\n";
    std::string body;
    while (body.size() < limit + 3 * line.size()) body += line;
    // Growing the last line by one byte each round moves the cut through every byte of a repeated
    // line.
    for (size_t extra = 0; extra <= line.size(); ++extra) {
        SCOPED_TRACE(extra);
        // A last line of growing length moves the cut through every byte of a line.
        auto file = body + "2026-01-01T00:00:00+0000 ev=" + std::string(extra, 'p') + " availMB=1\n";
        folder.write("tail.log", file);
        auto tail = DiagnosticsJournal::readTail(folder.path("tail.log"));
        ASSERT_LE(tail.size(), limit);
        ASSERT_GT(tail.size(), 0u);
        auto start = file.size() - tail.size();
        EXPECT_EQ(file.compare(start, tail.size(), tail), 0) << "not the end of the file";
        // The byte just before the tail is a line break, so the tail starts at a line.
        EXPECT_EQ(file[start - 1], '\n') << "does not start at a line";
        // Bytes inside the limit that were left out may contain a line break only as their last
        // byte. That means the tail starts at the first line break in the window.
        auto skipped = file.substr(file.size() - limit, limit - tail.size());
        EXPECT_EQ(skipped.find('\n'), skipped.empty() ? std::string::npos : skipped.size() - 1)
            << "a whole line within the limit was left out";
    }
}

}  // namespace
