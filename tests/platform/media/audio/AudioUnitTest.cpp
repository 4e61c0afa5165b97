// The microphone unit on its real-time render thread: every wait is bounded and lasts a few
// slices (23 ms each at 44.1 kHz).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/base/Clock.h"
#include "platform/media/AudioSession.h"
#include "platform/media/AudioUnit.h"
#include "platform/media/Microphone.h"
#include "platform/media/PcmFormat.h"
#include "tests/support/ManualClockTest.h"

namespace {

using media::AudioUnit;
namespace Status = media::AudioUnitStatus;

// Seconds of real time each wait may last before the test fails.
constexpr double kUnitWait = 2;

// What the input callback saw, slice by slice.
struct Slices {
    // Guards every vector, because the callback appends on the render thread while the test thread
    // counts and reads.
    std::mutex mutex;
    std::vector<std::thread::id> threads;
    std::vector<uint32_t> frames;
    std::vector<uint32_t> bytes;
    std::vector<int> peaks;  // largest absolute sample
    // All five vectors are appended together under the lock, so one index names the same slice in
    // each, and count() can use any one of them.
    std::vector<int32_t> statuses;

    size_t count() {
        std::lock_guard lock(mutex);
        return statuses.size();
    }
};

// Runs on real time, because the unit renders on its own thread at the pace of its slices.
class AudioUnitTest : public RealClockTest {
protected:
    void SetUp() override {
        grantMicrophone(true);
    }


    // A stored answer sticks once given, so a test that needs a denial resets the session before
    // calling this. An ASSERT here returns only from this helper, not from the test.
    static void grantMicrophone(bool granted) {
        std::atomic<bool> answered{false};
        media::AudioSession::shared().setRecordPermissionAnswer(granted);
        media::AudioSession::shared().requestRecordPermission([&](bool) { answered = true; });
        ASSERT_TRUE(loop().runUntil([&] { return answered.load(); }, kUnitWait));
    }

    // A unit that renders every slice into its own memory and records it.
    static std::shared_ptr<AudioUnit> startedUnit(media::PcmFormat format, uint32_t framesPerSlice, Slices& slices) {
        // createMicrophoneUnit returns null when the microphone is unavailable
        // (SetUpErrorsAreReported), and nothing here checks for that.
        auto unit = AudioUnit::createMicrophoneUnit();
        EXPECT_EQ(unit->setInputEnabled(true), Status::ok);
        EXPECT_EQ(unit->setInputFormat(format), Status::ok);
        EXPECT_EQ(unit->setFramesPerSlice(framesPerSlice), Status::ok);
        // The callback holds slices by reference, so slices must outlive the unit's last callback;
        // every test stops the unit before slices goes away.
        auto callback = [&slices, format](AudioUnit& unit, uint32_t frames) {
            // A buffer with no memory and byteSize 0 lets render supply its own samples. The test
            // then expects byteSize to be set to frames × bytesPerFrame.
            media::AudioBuffer buffer{format.channels, 0, nullptr};
            const int32_t status = unit.render(frames, buffer);
            int peak = 0;
            const auto* samples = static_cast<const int16_t*>(buffer.data);
            // Scans every 16-bit sample in the buffer and skips the scan when render left no data.
            for (uint32_t index = 0; samples && index < buffer.byteSize / 2; ++index) {
                peak = std::max(peak, std::abs(int(samples[index])));
            }
            // The lock is taken only after rendering, so render never runs under it.
            std::lock_guard lock(slices.mutex);
            slices.threads.push_back(std::this_thread::get_id());
            slices.frames.push_back(frames);
            slices.bytes.push_back(buffer.byteSize);
            slices.peaks.push_back(peak);
            slices.statuses.push_back(status);
            // The render status goes back to the unit as the callback's own result.
            return status;
        };
        EXPECT_EQ(unit->setInputCallback(callback), Status::ok);
        // initialize comes after input, format, slice size and callback are set: the format cannot
        // change afterwards, and start before initialize is refused.
        EXPECT_EQ(unit->initialize(), Status::ok);
        EXPECT_EQ(unit->start(), Status::ok);
        return unit;
    }

    // True once at least count slices have been recorded, false after kUnitWait seconds.
    static bool waitForSlices(Slices& slices, size_t count) {
        return loop().runUntil([&] { return slices.count() >= count; }, kUnitWait);
    }
};

TEST_F(AudioUnitTest, SlicesOfTheConfiguredSizeArriveOnTheRenderThread) {
    struct Case {
        media::PcmFormat format;
        uint32_t framesPerSlice;
    };
    // The default slice size at 44.1 kHz stereo, and 320 frames of 16 kHz mono, which is 20 ms.
    for (const Case& c : {Case{{44100, 2}, AudioUnit::kDefaultFramesPerSlice}, Case{{16000, 1}, 320}}) {
        SCOPED_TRACE(c.format.sampleRate);
        Slices slices;
        auto unit = startedUnit(c.format, c.framesPerSlice, slices);
        // The unit is stopped before the checks, and stop waits for a callback in progress, so the
        // vectors no longer change while they are read.
        ASSERT_TRUE(waitForSlices(slices, 3));
        unit->stop();
        std::lock_guard lock(slices.mutex);
        for (size_t index = 0; index < slices.statuses.size(); ++index) {
            EXPECT_EQ(slices.statuses[index], Status::ok);
            EXPECT_EQ(slices.frames[index], c.framesPerSlice);
            EXPECT_EQ(slices.bytes[index], c.framesPerSlice * c.format.bytesPerFrame());
            EXPECT_NE(slices.threads[index], std::this_thread::get_id());
            // Every slice arrives on the same render thread.
            EXPECT_EQ(slices.threads[index], slices.threads[0]);
        }
    }
}

TEST_F(AudioUnitTest, SlicesCarryTheMicrophoneLevel) {
    Slices slices;
    auto& microphone = media::Microphone::shared();
    auto unit = startedUnit({44100, 2}, AudioUnit::kDefaultFramesPerSlice, slices);
    ASSERT_TRUE(waitForSlices(slices, 1));
    microphone.setSilence();
    // The slice in progress may still hold the earlier sound; the one after it cannot.
    const size_t silent = slices.count() + 1;
    // Waiting for silent + 1 slices makes sure index silent exists.
    ASSERT_TRUE(waitForSlices(slices, silent + 1));
    microphone.burst(0.1, 0.5);
    const size_t loud = slices.count() + 1;
    // Ten more slices make sure index loud + 9 exists.
    ASSERT_TRUE(waitForSlices(slices, loud + 10));
    unit->stop();

    std::lock_guard lock(slices.mutex);
    // A peak is turned into an amplitude by dividing by 32767, then into decibels.
    auto decibels = [&](size_t index) { return media::decibelsForAmplitude(slices.peaks[index] / 32767.0); };
    // Slice 0 comes before setSilence and carries the quiet tone: an amplitude of 0.05, which is
    // -26.02 dB.
    EXPECT_NEAR(decibels(0), -26.02, 0.02) << "the quiet tone";
    EXPECT_EQ(slices.peaks[silent], 0);
    EXPECT_NEAR(decibels(loud), -6.02, 0.01) << "the burst";
    // A default slice is 1024 frames, about 23.2 ms. Slice loud + 9 starts at least eight slices
    // (about 186 ms) after the 0.1 s burst began, so it is silent.
    EXPECT_EQ(slices.peaks[loud + 9], 0) << "after the burst";
}

TEST_F(AudioUnitTest, WithoutTheMicrophonePermissionSlicesAreSilent) {
    // Clears the stored grant from SetUp, so the denial below is stored instead.
    media::AudioSession::shared().resetForTesting();
    grantMicrophone(false);
    // A ten-second half-scale burst that would show in every slice if permission had been granted.
    media::Microphone::shared().burst(10, 0.5);
    Slices slices;
    auto unit = startedUnit({44100, 1}, AudioUnit::kDefaultFramesPerSlice, slices);
    ASSERT_TRUE(waitForSlices(slices, 2));
    unit->stop();
    std::lock_guard lock(slices.mutex);
    // Without permission a slice is silent but not an error.
    EXPECT_EQ(slices.statuses[1], Status::ok);
    EXPECT_EQ(slices.peaks[1], 0);
}

TEST_F(AudioUnitTest, SetUpErrorsAreReported) {
    auto unit = AudioUnit::createMicrophoneUnit();
    EXPECT_EQ(unit->start(), Status::uninitialized);
    // initialize fails while input is not enabled.
    EXPECT_EQ(unit->initialize(), Status::failedInitialization) << "input is not enabled";
    unit->setInputEnabled(true);
    EXPECT_EQ(unit->setFramesPerSlice(0), Status::badParameter);
    EXPECT_EQ(unit->setFramesPerSlice(AudioUnit::kMaximumFramesPerSlice + 1), Status::badParameter);

    for (const media::PcmFormat& format : {media::PcmFormat{44100, 3}, media::PcmFormat{4000, 1}}) {
        // setInputFormat takes three channels and 4000 Hz without complaint; only initialize
        // refuses them.
        unit->setInputFormat(format);
        EXPECT_EQ(unit->initialize(), Status::formatNotSupported);
    }
    unit->setInputFormat({48000, 2});
    EXPECT_EQ(unit->initialize(), Status::ok);
    // Once initialized, the format is locked and keeps its 48 kHz rate.
    EXPECT_EQ(unit->setInputFormat({44100, 2}), Status::alreadyInitialized);
    EXPECT_EQ(unit->inputFormat().sampleRate, 48000);
    // Uninitializing allows initialize to be tried again after the microphone has gone.
    EXPECT_EQ(unit->uninitialize(), Status::ok);

    // The input device goes away: no new unit, and an existing one cannot be set up again.
    media::Microphone::shared().setAvailable(false);
    EXPECT_EQ(AudioUnit::createMicrophoneUnit(), nullptr);
    EXPECT_EQ(unit->initialize(), Status::failedInitialization);
}

TEST_F(AudioUnitTest, RenderIsOnlyForTheCallbackAndItsOwnSlice) {
    auto unit = AudioUnit::createMicrophoneUnit();
    media::AudioBuffer outside{2, 0, nullptr};
    // render is refused outside the input callback.
    EXPECT_EQ(unit->render(16, outside), Status::cannotDoInCurrentContext);

    struct Outcome {
        std::atomic<bool> done{false};
        int32_t tooMany = 0, wrongChannels = 0, smallBuffer = 0, ownBuffer = 0;
        uint32_t ownBytes = 0;
        int ownPeak = 0;
    } outcome;
    unit->setInputEnabled(true);
    unit->setInputFormat({44100, 2});
    unit->setFramesPerSlice(64);
    unit->setInputCallback([&outcome](AudioUnit& unit, uint32_t frames) {
        // Only the first callback runs the checks; done is atomic because the test thread polls
        // it.
        if (outcome.done) return Status::ok;
        media::AudioBuffer buffer{2, 0, nullptr};
        // One frame more than the slice holds.
        outcome.tooMany = unit.render(frames + 1, buffer);
        media::AudioBuffer mono{1, 0, nullptr};
        outcome.wrongChannels = unit.render(frames, mono);
        std::vector<int16_t> small(frames);
        // small holds frames samples, half of the frames × 2 that stereo needs, so byteSize is too
        // small.
        media::AudioBuffer tooSmall{2, uint32_t(small.size() * 2), small.data()};
        outcome.smallBuffer = unit.render(frames, tooSmall);
        // Ten samples larger than needed. render is expected to shrink byteSize to 64 × 4 = 256
        // bytes, and the value-initialized tail stays zero.
        std::vector<int16_t> own(frames * 2 + 10);
        media::AudioBuffer ownBuffer{2, uint32_t(own.size() * 2), own.data()};
        outcome.ownBuffer = unit.render(frames, ownBuffer);
        outcome.ownBytes = ownBuffer.byteSize;
        for (int16_t sample : own) outcome.ownPeak = std::max(outcome.ownPeak, std::abs(int(sample)));
        outcome.done = true;
        return Status::ok;
    });
    media::Microphone::shared().burst(10, 0.5);
    ASSERT_EQ(unit->initialize(), Status::ok);
    ASSERT_EQ(unit->start(), Status::ok);
    ASSERT_TRUE(loop().runUntil([&] { return outcome.done.load(); }, kUnitWait));
    unit->stop();
    EXPECT_EQ(outcome.tooMany, Status::tooManyFramesToProcess);
    EXPECT_EQ(outcome.wrongChannels, Status::badParameter);
    EXPECT_EQ(outcome.smallBuffer, Status::badParameter);
    EXPECT_EQ(outcome.ownBuffer, Status::ok);
    EXPECT_EQ(outcome.ownBytes, 64u * 4);
    EXPECT_EQ(outcome.ownPeak, 16384);  // 0.5 of full scale, rounded
}

// A render thread held up (a loaded machine) catches up in a burst: each slice still carries the
// time its sound was captured, one slice after the other, never the time of its late callback.
TEST_F(AudioUnitTest, RenderTimesCountSlicesHoweverLateTheCallbacksRun) {
    // The length of a 1024-frame slice at 44.1 kHz, about 23.2 ms.
    constexpr double kSlice = 1024.0 / 44100.0;
    std::mutex mutex;
    std::vector<double> renderTimes;
    std::vector<double> callTimes;
    auto unit = AudioUnit::createMicrophoneUnit();
    unit->setInputEnabled(true);
    unit->setInputFormat({44100, 1});
    unit->setInputCallback([&](AudioUnit& unit, uint32_t) {
        std::lock_guard lock(mutex);
        renderTimes.push_back(unit.renderTime());
        callTimes.push_back(base::Clock::now());
        // The second callback holds up the render thread for 200 ms, so the callbacks after it run
        // late and back to back.
        if (renderTimes.size() == 2) std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return Status::ok;
    });
    const double startedAt = base::Clock::now();
    ASSERT_EQ(unit->initialize(), Status::ok);
    ASSERT_EQ(unit->start(), Status::ok);
    // Fourteen slices are about 325 ms of sound, enough to span the 200 ms stall and the catch-up
    // after it.
    ASSERT_TRUE(loop().runUntil(
        [&] {
            std::lock_guard lock(mutex);
            return renderTimes.size() >= 14;
        },
        kUnitWait));
    unit->stop();
    // renderTime reads 0 outside a callback.
    EXPECT_EQ(unit->renderTime(), 0) << "only inside the callback";

    std::lock_guard lock(mutex);
    // The first slice's render time lies within 50 ms of the start.
    EXPECT_NEAR(renderTimes[0], startedAt, 0.05);
    for (size_t slice = 1; slice < renderTimes.size(); ++slice) {
        // Render times step by exactly one slice, whatever the delay of the callbacks.
        EXPECT_NEAR(renderTimes[slice] - renderTimes[slice - 1], kSlice, 1e-6) << slice;
    }
    // Index 3 was captured about 70 ms after the start but could not be called before the 200 ms
    // stall ended, so it was called more than 0.1 s after its render time.
    EXPECT_GT(callTimes[3] - renderTimes[3], 0.1) << "the third slice came in the late burst";
}

TEST_F(AudioUnitTest, StopWaitsForTheCallbackInProgress) {
    auto unit = AudioUnit::createMicrophoneUnit();
    std::atomic<bool> inside{false};
    std::atomic<int> calls{0};
    unit->setInputEnabled(true);
    unit->setInputFormat({44100, 1});
    unit->setInputCallback([&](AudioUnit&, uint32_t) {
        inside = true;
        ++calls;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));  // a slow consumer
        inside = false;
        return Status::ok;
    });
    unit->initialize();
    unit->start();
    // Waits until a callback is under way, so that stop is called in the middle of one.
    ASSERT_TRUE(loop().runUntil([&] { return inside.load(); }, kUnitWait));
    unit->stop();
    // stop returns only after the running callback has finished.
    EXPECT_FALSE(inside);
    EXPECT_FALSE(unit->isRunning());
    const int callsAtStop = calls;
    // About 80 ms, over three slices, with no further callback allowed.
    loop().runUntil([] { return false; }, 0.08);  // several slices' time
    EXPECT_EQ(calls, callsAtStop);
}

// A unit may be stopped, or released by its last owner, from inside its own callback.
TEST_F(AudioUnitTest, StoppingOrReleasingFromInsideTheCallbackDoesNotHang) {
    for (bool release : {false, true}) {
        SCOPED_TRACE(release ? "release" : "stop");
        struct Holder {
            std::mutex mutex;
            std::shared_ptr<AudioUnit> unit;
        };
        // The callback captures holder by value, which forms the cycle holder → unit → callback →
        // holder that is broken at the end of each pass.
        auto holder = std::make_shared<Holder>();
        std::atomic<int> calls{0};
        std::atomic<bool> finished{false};
        holder->unit = AudioUnit::createMicrophoneUnit();
        holder->unit->setInputEnabled(true);
        holder->unit->setInputFormat({44100, 1});
        holder->unit->setInputCallback([holder, release, &calls, &finished](AudioUnit& unit, uint32_t) {
            ++calls;
            // The callback runs on the render thread.
            EXPECT_TRUE(unit.isCurrentRenderThread());
            if (release) {
                std::shared_ptr<AudioUnit> last;
                {
                    // The test thread holds this mutex through start, so the callback cannot take
                    // the unit before start has returned.
                    std::lock_guard lock(holder->mutex);
                    last = std::move(holder->unit);
                }
                // The last reference is dropped outside the lock, on the render thread itself.
                last.reset();
            } else {
                // Stopping from inside returns ok and leaves the unit not running straight away.
                EXPECT_EQ(unit.stop(), Status::ok);
                EXPECT_FALSE(unit.isRunning());
            }
            finished = true;
            return Status::ok;
        });
        {
            std::lock_guard lock(holder->mutex);
            holder->unit->initialize();
            holder->unit->start();
            // The test thread is not the render thread.
            EXPECT_FALSE(holder->unit->isCurrentRenderThread());
        }
        ASSERT_TRUE(loop().runUntil([&] { return finished.load(); }, kUnitWait));
        loop().runUntil([] { return false; }, 0.08);
        // In either variant no slice follows the first, once the unit is stopped or released.
        EXPECT_EQ(calls, 1);
        std::lock_guard lock(holder->mutex);
        // Only the release variant took the unit out of the holder.
        EXPECT_EQ(holder->unit == nullptr, release);
        holder->unit.reset();  // the callback holds the holder: break the cycle
    }
}

}  // namespace
