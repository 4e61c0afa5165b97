#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>
#include <random>
#include <vector>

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

TEST_F(PlaybackClockTest, ABurstIsRiddenOutAndOnlyABacklogFarBeyondTheBoundIsJumped) {
    const struct {
        const char* name;
        bool live;
        double newest;
        Turn between;      // a picture queued before the newest
        double newestDue;  // seconds from now the newest comes due, at most
    } cases[] = {
        {"live, a burst 1.9 s ahead after a stall", true, 2.0, Turn::whenDue, 1.9},
        {"live, ten seconds ahead", true, 10.1, Turn::skip, 0.5},
        {"live, 0.4 s ahead", true, 0.5, Turn::whenDue, 0.4},
        {"file, a burst", false, 2.0, Turn::whenDue, 1.9},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        auto clock = startedOnPictures(row.live);
        advance(0.1);
        clock.notePacket(true, queuedPictures(row.newest));
        EXPECT_LE(clock.dueAt(row.newest) - base::Clock::now(), row.newestDue + 1e-9);
        EXPECT_EQ(clock.placePicture(0.2, false), row.between);
    }
}

// A server emptying its buffer a second of media at a time: no step alone is far beyond the bound,
// but together they are: the newest comes due within the bound and the longest catch-up, not
// seconds on seconds later.
TEST_F(PlaybackClockTest, ABacklogGrowingInStepsIsJumpedOnceItAddsUpFarBeyondTheBound) {
    auto clock = startedOnPictures(true);
    double newest = 0;
    for (int step = 0; step < 10; ++step) {
        advance(0.1);
        newest += 1.0;
        clock.notePacket(true, queuedPictures(newest));
    }
    EXPECT_LE(clock.dueAt(newest) - base::Clock::now(), 0.5 + 3.0);
}

// A live stream of 30 pictures and 50 blocks of sound (20 ms) a second, played as the playing
// thread plays it: each item in order, waiting on the clock for what comes due, handing sound to an
// output that plays what it is handed back to back at its own pace. The network delivers each item
// at its time, or in bursts: every `burstPeriod` seconds, all the media captured since the last
// burst at once. Sound stamps may stray from their block's time, and each item may arrive late and
// the playing thread hand a block over late, each by up to its jitter (the same pseudo-random
// draws every run).
class NetworkPlayback {
public:
    static constexpr double kPictureInterval = 1.0 / 30;
    static constexpr double kSoundBlock = 0.02;
    static constexpr double kOutputRate = 48000;

    struct Network {
        double burstPeriod = 0;  // 0: a steady stream
        double stampJitter = 0;
        double lateJitter = 0;  // of an item's arrival, and of a block's hand-over
    };

    struct Presented {
        double at;     // clock time
        double media;  // stamp
        int64_t frames = 0;  // sound: the frames handed to the output
    };

    NetworkPlayback(Network network, double seconds) : network_(network) {
        std::mt19937 draws(7);
        std::uniform_real_distribution<double> stray(-network.stampJitter, network.stampJitter);
        std::uniform_real_distribution<double> lateBy(0, network.lateJitter);
        for (int index = 0; index * kPictureInterval < seconds; ++index) items_.push_back({index * kPictureInterval, true});
        for (int index = 0; index * kSoundBlock < seconds; ++index) {
            items_.push_back({index * kSoundBlock + stray(draws), false});
        }
        std::stable_sort(items_.begin(), items_.end(), [](const Item& a, const Item& b) { return a.media < b.media; });
        for (auto& item : items_) {
            const double period = network.burstPeriod;
            item.arrival = start_ + (period > 0 ? (std::floor(item.media / period) + 1) * period : std::max(item.media, 0.0)) +
                           lateBy(draws);
        }
    }

    void play(media::PlaybackClock& clock) {
        std::mt19937 draws(11);
        std::uniform_real_distribution<double> lateBy(0, network_.lateJitter);
        clock.begin(std::nan(""));
        clock.notePictureStream();
        for (size_t index = 0; index < items_.size(); ++index) {
            const Item& item = items_[index];
            waitUntil(item.arrival);
            clock.notePacket(item.picture, newestArrived(index));
            if (item.picture) {
                const auto turn = clock.placePicture(item.media, false);
                if (turn == media::PlaybackClock::Turn::skip) continue;
                if (turn == media::PlaybackClock::Turn::whenDue) waitUntil(clock.dueAt(item.media));
                clock.notePictureShown();
                pictures.push_back({base::Clock::now(), item.media});
            } else if (const auto handOver = clock.placeSound(item.media, false)) {
                waitUntil(clock.dueAt(*handOver) + lateBy(draws));
                const double leftOut = clock.handOverSound(kSoundBlock);
                sound.push_back({base::Clock::now(), item.media, std::lround((kSoundBlock - leftOut) * kOutputRate)});
            }
        }
    }

    double start() const { return start_; }

    // The frames the output played between two clock times, playing each hand-over after what it
    // held before.
    int64_t framesPlayedBetween(double from, double to) const {
        double playsUntil = 0;
        int64_t played = 0;
        for (const auto& block : sound) {
            const double begins = std::max(playsUntil, block.at);
            playsUntil = begins + double(block.frames) / kOutputRate;
            played += std::lround(std::max(0.0, std::min(playsUntil, to) - std::max(begins, from)) * kOutputRate);
        }
        return played;
    }

    struct Holding {
        double most = 0;        // the most the output held just after a hand-over
        double leftOutBeyond = 0;  // the most a hand-over left out beyond what took the output past `bound`
    };
    Holding holding(double bound) const {
        double playsUntil = 0;
        Holding holding;
        for (const auto& block : sound) {
            const double heldBefore = std::max(playsUntil - block.at, 0.0);
            const double handed = double(block.frames) / kOutputRate;
            const double needed = std::max(0.0, heldBefore + kSoundBlock - bound);
            holding.leftOutBeyond = std::max(holding.leftOutBeyond, kSoundBlock - handed - needed);
            playsUntil = std::max(playsUntil, block.at) + handed;
            holding.most = std::max(holding.most, playsUntil - block.at);
        }
        return holding;
    }

    std::vector<Presented> pictures;
    std::vector<Presented> sound;

private:
    struct Item {
        double media;
        bool picture;
        double arrival = 0;
    };

    static void waitUntil(double time) {
        if (time > base::Clock::now()) base::Clock::advanceManual(time - base::Clock::now());
    }

    // What the reading thread had queued when item `index` was taken: everything arrived by now.
    media::NewestQueued newestArrived(size_t index) const {
        media::NewestQueued newest;
        for (size_t at = index; at < items_.size() && items_[at].arrival <= base::Clock::now(); ++at) {
            newest.media = items_[at].media;
            if (items_[at].picture) newest.picture = items_[at].media;
        }
        if (std::isnan(newest.picture)) {
            for (size_t at = index + 1; at-- > 0;) {
                if (items_[at].picture) {
                    newest.picture = items_[at].media;
                    break;
                }
            }
        }
        return newest;
    }

    const Network network_;
    const double start_ = base::Clock::now();
    std::vector<Item> items_;
};

// What was presented from `settled` on.
std::vector<NetworkPlayback::Presented> since(const std::vector<NetworkPlayback::Presented>& all, double settled) {
    std::vector<NetworkPlayback::Presented> kept;
    std::copy_if(all.begin(), all.end(), std::back_inserter(kept), [settled](const auto& one) { return one.at >= settled; });
    return kept;
}

TEST_F(PlaybackClockTest, BurstsAreRiddenOutWithPicturesShownEvenly) {
    const struct {
        const char* name;
        double period;
        int leastPicturesPerSecond;
        double longestStandstill;
    } cases[] = {
        {"a burst every second", 1, 20, 1},
        {"a burst every two seconds", 2, 0, 1.5},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        media::PlaybackClock clock(true, kLateTolerance, kMaxAhead);
        NetworkPlayback playback({.burstPeriod = row.period}, 12);
        playback.play(clock);
        // A start plays from the newest picture of the first burst: judged from the second on.
        const auto pictures = since(playback.pictures, playback.start() + 2 * row.period);
        ASSERT_GT(pictures.size(), 1u);

        const double end = pictures.back().at;
        for (double from = pictures.front().at; from + 1 <= end; from += 0.1) {
            const auto shown = std::count_if(pictures.begin(), pictures.end(),
                                             [&](const auto& picture) { return picture.at >= from && picture.at < from + 1; });
            ASSERT_GE(shown, row.leastPicturesPerSecond) << "in the second from " << from - playback.start();
        }
        for (size_t index = 1; index < pictures.size(); ++index) {
            // None jumped over: the next picture shown is the next one, or the one after.
            EXPECT_LE(pictures[index].media - pictures[index - 1].media, 2 * NetworkPlayback::kPictureInterval + 1e-9)
                << "after " << pictures[index - 1].media;
            EXPECT_LE(pictures[index].at - pictures[index - 1].at, row.longestStandstill + 0.05);
        }
    }
}

// The frames the output played, from the first sound after the start settled: a steady stream
// plays nearly all of its sound in every second however its stamps, arrivals and hand-overs
// jitter. The output never holds more than its bound, and a hand-over leaves out only what would
// take the output past it: bursts lose what a catch-up must give up, no more. The sound stays with
// the pictures.
TEST_F(PlaybackClockTest, TheOutputPlaysASteadyStreamWholeAndLeavesOutOnlyWhatLiesBeyondItsBound) {
    const struct {
        const char* name;
        NetworkPlayback::Network network;
        // Seconds of sound in every whole second; bursts leave the clock waiting for media now and then.
        std::optional<double> leastPlayedPerSecond;
    } cases[] = {
        {"a steady stream", {}, 0.98},
        {"stamps 10 ms astray, arrivals and hand-overs up to 30 ms late", {.stampJitter = 0.01, .lateJitter = 0.03}, 0.98},
        {"a burst every second", {.burstPeriod = 1}, std::nullopt},
        {"a burst every two seconds", {.burstPeriod = 2}, std::nullopt},
    };
    constexpr double kRate = NetworkPlayback::kOutputRate;
    constexpr double kMostHeld = 0.15;
    constexpr double kOneFrame = 1 / kRate;
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        media::PlaybackClock clock(true, kLateTolerance, kMaxAhead);
        NetworkPlayback playback(row.network, 12);
        playback.play(clock);
        const auto sound = since(playback.sound, playback.start() + 2 * std::max(row.network.burstPeriod, 1.0));
        ASSERT_GT(sound.size(), 1u);

        for (double from = sound.front().at; row.leastPlayedPerSecond && from + 1 <= sound.back().at; from += 1) {
            EXPECT_GE(double(playback.framesPlayedBetween(from, from + 1)) / kRate, *row.leastPlayedPerSecond)
                << "in the second from " << from - playback.start();
        }
        const auto holding = playback.holding(kMostHeld);
        EXPECT_LE(holding.most, kMostHeld + kOneFrame);
        EXPECT_LE(holding.leftOutBeyond, kOneFrame);

        size_t shownBefore = 0;
        for (const auto& block : sound) {
            while (shownBefore < playback.pictures.size() && playback.pictures[shownBefore].at <= block.at) ++shownBefore;
            if (shownBefore > 0) {
                EXPECT_LE(std::abs(block.media - playback.pictures[shownBefore - 1].media), kLateTolerance);
            }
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
        // Thirty pictures a second, each read 0.3 s ahead of where the clock started, for 3 s.
        double newest = 0;
        for (int index = 1; index <= 90; ++index) {
            advance(1.0 / 30);
            newest = index / 30.0 + 0.3;
            clock.notePacket(true, queuedPictures(newest));
        }
        EXPECT_NEAR(clock.dueAt(newest) - base::Clock::now(), live ? 0 : 0.3, 0.02);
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
