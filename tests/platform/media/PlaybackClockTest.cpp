#include <gtest/gtest.h>

#include <cmath>

#include "platform/base/Clock.h"
#include "platform/media/PlaybackClock.h"
#include "tests/support/ManualClockTest.h"

namespace {

using Turn = media::PlaybackClock::Turn;

constexpr double kLateTolerance = 0.5;
constexpr double kMaxAhead = 0.5;

media::NewestQueued queuedPictures(double newest) { return {newest, newest}; }

// A clock whose pictures started: the picture stamped 0 was shown at `shownAt` (the manual clock's
// start).
class PlaybackClockTest : public ManualClockTest {
protected:
    media::PlaybackClock startedOnPictures(bool live) {
        media::PlaybackClock clock(live, kLateTolerance, kMaxAhead);
        clock.begin(std::nan(""));
        clock.notePictureStream();
        shownAt = base::Clock::now();
        EXPECT_EQ(clock.placePicture(0, false), Turn::now);
        clock.notePictureShown();
        return clock;
    }
    static void advance(double seconds) { base::Clock::advanceManual(seconds); }

    double shownAt = 0;
};

TEST_F(PlaybackClockTest, PicturesComeDueAtTheirStampsFromTheFirstShown) {
    media::PlaybackClock clock(false, kLateTolerance, kMaxAhead);
    clock.begin(9);
    clock.notePictureStream();
    const double start = base::Clock::now();
    EXPECT_EQ(clock.placePicture(10, false), Turn::now);
    clock.notePictureShown();
    EXPECT_EQ(clock.placePicture(10.04, false), Turn::whenDue);
    EXPECT_DOUBLE_EQ(clock.dueAt(10.04), start + 0.04);
    EXPECT_DOUBLE_EQ(clock.dueAt(12), start + 2);
    // The position counts from the input's start, never below it.
    EXPECT_DOUBLE_EQ(clock.positionOf(10.04), 1.04);
    EXPECT_DOUBLE_EQ(clock.positionOf(8), 0);
}

TEST_F(PlaybackClockTest, WithoutAKnownStartThePositionCountsFromTheFirstMedia) {
    auto clock = startedOnPictures(false);
    EXPECT_DOUBLE_EQ(clock.positionOf(2.5), 2.5);
}

TEST_F(PlaybackClockTest, ALatePictureIsSkippedLiveWhilePicturesFlowAndOtherwiseCarriesTheClock) {
    const struct {
        const char* name;
        bool live;
        double sinceShown;  // seconds since the last picture was shown
        double late;        // how far behind the clock the next picture comes out
        Turn turn;
        bool clockFollows;  // the clock carries on from the late picture
    } cases[] = {
        {"live, in time", true, 0.1, 0.3, Turn::whenDue, false},
        {"live, late while pictures flow", true, 0.1, 0.8, Turn::skip, false},
        {"live, late after none shown for the tolerance", true, 0.6, 0.8, Turn::whenDue, true},
        {"file, late: the clock is held", false, 0.1, 0.8, Turn::whenDue, true},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        auto clock = startedOnPictures(row.live);
        advance(row.sinceShown);
        const double stamp = row.sinceShown - row.late;
        EXPECT_EQ(clock.placePicture(stamp, false), row.turn);
        const double due = row.clockFollows ? base::Clock::now() : shownAt + stamp;
        EXPECT_NEAR(clock.dueAt(stamp), due, 1e-9);
    }
}

TEST_F(PlaybackClockTest, ABreakInTheTimestampsRestartsTheClockAtTheNewStamp) {
    auto clock = startedOnPictures(false);
    advance(0.04);
    EXPECT_EQ(clock.placePicture(3600, true), Turn::now);
    EXPECT_DOUBLE_EQ(clock.dueAt(3600), base::Clock::now());
}

TEST_F(PlaybackClockTest, ALiveClockJumpsToTheNewestMediaWhenTheQueueRunsTooFarAhead) {
    const struct {
        const char* name;
        bool live;
        double newest;
        bool jumps;
    } cases[] = {
        {"live, a burst 1.9 s ahead after a stall", true, 2.0, true},
        {"live, 0.4 s ahead", true, 0.5, false},
        {"file, a burst", false, 2.0, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        auto clock = startedOnPictures(row.live);
        advance(0.1);
        clock.notePacket(true, queuedPictures(row.newest));
        EXPECT_NEAR(clock.dueAt(row.newest), row.jumps ? base::Clock::now() : shownAt + row.newest, 1e-9);
        if (row.jumps) {
            // What lies between comes out too late and is left out.
            EXPECT_EQ(clock.placePicture(0.2, false), Turn::skip);
        }
    }
}

TEST_F(PlaybackClockTest, ALiveClockStartsFromTheNewestMediaQueuedUnlessItLiesBeyondABreak) {
    const struct {
        const char* name;
        bool live;
        double newest;
        double startsAt;  // the media time due now
    } cases[] = {
        {"live, 0.3 s read ahead while probing", true, 5.3, 5.3},
        {"live, newest beyond a break in the stamps", true, 9.0, 5.0},
        {"file", false, 5.3, 5.0},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        media::PlaybackClock clock(row.live, kLateTolerance, kMaxAhead);
        clock.begin(std::nan(""));
        clock.notePictureStream();
        clock.notePacket(true, queuedPictures(row.newest));
        EXPECT_EQ(clock.placePicture(5.0, false), Turn::now);
        EXPECT_DOUBLE_EQ(clock.dueAt(row.startsAt), base::Clock::now());
    }
}

TEST_F(PlaybackClockTest, ALiveClockGivesUpDelayItHeldForAWholeSecond) {
    for (const bool live : {true, false}) {
        SCOPED_TRACE(live ? "live" : "file");
        auto clock = startedOnPictures(live);
        // Thirty pictures a second, each read 0.3 s ahead of the clock, for 1.5 s.
        for (int index = 1; index <= 45; ++index) {
            advance(1.0 / 30);
            clock.notePacket(true, queuedPictures(index / 30.0 + 0.3));
        }
        EXPECT_NEAR(clock.dueAt(0), live ? shownAt - 0.3 : shownAt, 0.01);
    }
}

TEST_F(PlaybackClockTest, SoundThatOwnsTheClockIsHandedOverAheadAndLateSoundSkippedOnlyLive) {
    for (const bool live : {true, false}) {
        SCOPED_TRACE(live ? "live" : "file");
        media::PlaybackClock clock(live, kLateTolerance, kMaxAhead);
        clock.begin(std::nan(""));
        const double start = base::Clock::now();
        const auto first = clock.placeSound(20, false);
        ASSERT_TRUE(first);
        EXPECT_DOUBLE_EQ(*first, 20 - 0.05);
        EXPECT_DOUBLE_EQ(clock.dueAt(20), start);
        EXPECT_TRUE(clock.placeSound(20.4, false));
        advance(1.0);
        const auto late = clock.placeSound(20.02, false);
        EXPECT_EQ(late.has_value(), !live);
        if (!live) {
            EXPECT_DOUBLE_EQ(clock.dueAt(20.02), base::Clock::now());
        }
    }
}

TEST_F(PlaybackClockTest, SoundBesidePicturesPlaysWithThemHoweverFarItsStampsStray) {
    const struct {
        const char* name;
        double stamp;
    } cases[] = {
        {"in step", 0.02},
        {"ten seconds ahead", 10.02},
        {"an hour behind", -3600},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        auto clock = startedOnPictures(true);
        const auto handOver = clock.placeSound(row.stamp, false);
        ASSERT_TRUE(handOver);
        EXPECT_LE(std::abs(clock.dueAt(*handOver) - base::Clock::now()), kLateTolerance);
    }
}

TEST_F(PlaybackClockTest, APauseHoldsTheClock) {
    auto clock = startedOnPictures(false);
    clock.hold(2);
    EXPECT_DOUBLE_EQ(clock.dueAt(1), shownAt + 3);
}

TEST_F(PlaybackClockTest, PicturesStandStillOnlyOnceTheyStartedAndWhileTheirStreamLasts) {
    media::PlaybackClock clock(true, kLateTolerance, kMaxAhead);
    clock.begin(std::nan(""));
    clock.notePictureStream();
    advance(5);
    EXPECT_FALSE(clock.picturesStoodStillFor(1));
    clock.placePicture(0, false);
    clock.notePictureShown();
    advance(1.5);
    EXPECT_TRUE(clock.picturesStoodStillFor(1));
    EXPECT_FALSE(clock.picturesStoodStillFor(2));
    clock.endStreams();
    EXPECT_FALSE(clock.picturesStoodStillFor(1));
}

}  // namespace
