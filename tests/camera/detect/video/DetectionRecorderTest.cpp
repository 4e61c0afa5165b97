// Detection recordings with the real writer on the manual clock: which triggers start one, how
// long it runs, how every recording ends (upload, end announcement, flag), the upload's form, and
// what a clip holds (sound only while unmuted, the rotation).
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <filesystem>

#include "camera/detect/CaptureKeys.h"
#include "camera/detect/DetectionNotifications.h"
#include "camera/detect/DetectionRecorder.h"
#include "camera/detect/RecordingUpload.h"
#include "core/DefaultsKeys.h"
#include "platform/base/Clock.h"
#include "platform/media/MovieAsset.h"
#include "platform/media/SyntheticMedia.h"
#include "platform/net/FakeTransport.h"
#include "tests/camera/capture/CaptureTestSupport.h"
#include "tests/support/TimeZone.h"

namespace {


// Gives the recorder fixed output settings: 160x120 video at 300000 bits a second with a key frame
// at least every 30 frames, and 44100 Hz mono sound at 64000 bits a second. The orientation and
// camera side are public fields, so a test can set them before makeRecorder hands the shared
// source over.
class FakeRecordingSource : public DetectionRecordingSource {
public:
    media::VideoOutputSettings recordingVideoSettings() override {
        media::VideoOutputSettings settings;
        // 160x120 is also the size of the pictures feed draws, so the frames appended match the
        // writer's configured size.
        settings.width = 160;
        settings.height = 120;
        settings.averageBitRate = 300000;
        settings.maxKeyFrameInterval = 30;
        return settings;
    }
    std::optional<media::AudioOutputSettings> recordingAudioSettings() override {
        // Sound settings are always offered, so when a clip has no sound track it is the recorder
        // leaving sound out, not the source refusing it.
        return media::AudioOutputSettings{44100, 1, 64000};
    }
    int64_t recordingVideoOrientation() override { return orientation; }
    bool recordingFromFrontCamera() override { return front; }

    // Orientation 3 on the back camera turns the clip by 90 degrees and by 270 on the front, as
    // the rotation test's table shows; its clip check relies on this starting value.
    int64_t orientation = 3;
    bool front = false;
};

// Uses CaptureTest's fake transport, defaults, manual loop and folder. fedVideo and fedSound keep
// running across feed calls and across the cases of one test, so every feed continues a single
// timeline.
class DetectionRecorderTest : public CaptureTest {
protected:
    void TearDown() override {
        // A weak reference watches the recorder. TearDown then waits until no pending work still
        // holds it, so none of its callbacks can run inside the next test.
        std::weak_ptr<DetectionRecorder> weak = recorder;
        // invalidate comes before the reset so the recorder stops its timers and pending work
        // while it is still reachable.
        if (recorder) recorder->invalidate();
        recorder.reset();
        loop().runUntil([&] { return weak.expired(); }, 20);
        CaptureTest::TearDown();
    }

    std::shared_ptr<DetectionRecorder> makeRecorder(std::string clips = "") {
        // An empty folder name selects the temporary directory. A name such as a missing folder is
        // passed on as it is, which lets a test make the writer fail.
        recorder = DetectionRecorder::create(source, clips.empty() ? base::Paths::temporary() : clips);
        return recorder;
    }

    // `seconds` of pictures (30 a second) and sound as a camera delivers them, on the manual clock.
    void feed(double seconds) {
        // A back-camera look with a moving object, so every picture has content for the encoder.
        media::SyntheticVideoSource look(media::SyntheticVideoSource::Look::back);
        look.setMovingObject(true);
        // One tone buffer of 1024 samples at 44100 Hz lasts about 0.0232 s.
        const double block = 1024.0 / 44100;
        // The frame count is seconds times 30, rounded: feed(1.0) gives 30 frames, feed(2.1) gives
        // 63, feed(0.5) gives 15 and feed(0.0) gives none, which the empty-clip case relies on.
        for (int frame = 0; frame < int(seconds * 30 + 0.5); ++frame) {
            auto picture = media::PixelBuffer::create(media::PixelFormat::BGRA, 160, 120);
            look.drawPicture(*picture, {frame, base::Clock::now(), false});
            // Each picture is stamped with the manual clock's current time and lasts 1/30 s.
            recorder->appendVideo(media::SampleBuffer::withPixelBuffer(picture, now(), media::Time::make(1, 30)));
            // Sound is added until it covers the end of the current frame. For the first frame the
            // end is 0.0333 s, so two buffers go in, reaching 0.0464 s. For the next frame the end
            // is 0.0667 s and one more buffer reaches 0.0697 s, which keeps sound slightly ahead
            // of the pictures.
            for (; fedSound < fedVideo + 1.0 / 30; fedSound += block) {
                // soundSamples is the running sample offset given to makeTone, and it grows by
                // 1024 with each buffer.
                auto pcm = media::makeTone(soundSamples, 1024, 1, 44100, 440);
                soundSamples += 1024;
                // The PCM samples are copied as raw bytes, because a data sample buffer takes a
                // byte vector.
                std::vector<uint8_t> bytes(reinterpret_cast<const uint8_t*>(pcm.data()),
                                           reinterpret_cast<const uint8_t*>(pcm.data() + pcm.size()));
                recorder->appendAudio(media::SampleBuffer::withData(std::move(bytes), media::FormatDescription::forPcm(44100, 1),
                                                                    now(), media::Time::make(1024, 44100)));
            }
            fedVideo += 1.0 / 30;
            // The clock moves after each frame, so the recorder's timers can fire between frames
            // and a recording can end partway through a feed.
            loop().advance(1.0 / 30);
        }
    }

    // Converts manual-clock seconds to nanosecond media time. For example, 1.5 s becomes
    // 1500000000 over 1000000000.
    static media::Time now() { return media::Time::make(int64_t(base::Clock::now() * 1e9), 1000000000); }

    // Waits until the end of the recording has been announced and its answer taken.
    void waitForTheEnd() {
        // The flag going false marks the announced end. The idle run after it lets the reply to
        // that announcement be handled before a test checks anything.
        ASSERT_TRUE(loop().runUntil([] { return !defaults().boolForKey(DefaultsKey::kAlreadyVideoRecordStarted); }, 20));
        loop().runUntilIdle();
    }

    void startByMotion() {
        // The record-on-motion setting must be on, or startVideoDetectorRecord starts nothing, as
        // the "record on sound only" case shows.
        defaults().setBool(true, CaptureKey::kAutoVideoDetectorRecord);
        recorder->startVideoDetectorRecord();
        ASSERT_TRUE(recorder->isRecording());
    }

    std::vector<std::string> requestLog() {
        // Each request becomes its method, the last part of its path and, when present, its
        // enabled value, for example "GET send_recording.php 1". This lets whole call orders be
        // compared as strings.
        std::vector<std::string> lines;
        for (const auto& request : fake->requests()) {
            auto path = request.path();
            lines.push_back(request.method + " " + path.substr(path.rfind('/') + 1) +
                            (request.query().count("enabled") ? " " + request.query().at("enabled") : ""));
        }
        return lines;
    }

    std::shared_ptr<FakeRecordingSource> source = std::make_shared<FakeRecordingSource>();
    std::shared_ptr<DetectionRecorder> recorder;
    double fedVideo = 0;
    double fedSound = 0;
    int64_t soundSamples = 0;
};

// Each case sets the two trigger settings and the under-way flag, then fires either the start
// notification (sound) or startVideoDetectorRecord (motion). When a recording starts, the recorder
// is recording, exactly one announcement is sent and the flag is set. A flag that was already set
// blocks any start and stays set.
TEST_F(DetectionRecorderTest, TriggersStartARecordingOnlyWhenAskedAndNoneIsUnderWay) {
    struct Case {
        const char* name;
        bool sound;
        bool onMotion;
        bool onSound;
        bool underWay;
        bool starts;
    } cases[] = {
        {"sound, nothing asked", true, false, false, false, false},
        {"sound, record on sound", true, false, true, false, true},
        {"sound, record on motion", true, true, false, false, true},
        {"sound, recording under way", true, true, true, true, false},
        {"motion, record on motion", false, true, false, false, true},
        {"motion, record on sound only", false, false, true, false, false},
        {"motion, recording under way", false, true, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake->clear();
        defaults().setBool(c.onMotion, CaptureKey::kAutoVideoDetectorRecord);
        defaults().setBool(c.onSound, CaptureKey::kAutoAudioDetectorRecord);
        defaults().setBool(c.underWay, DefaultsKey::kAlreadyVideoRecordStarted);
        makeRecorder();
        if (c.sound) {
            base::NotificationCenter::defaultCenter().post(DetectionNotification::kStartAutoRecording);
        } else {
            recorder->startVideoDetectorRecord();
        }
        // Lets the posted notification and the announcement request be delivered before the
        // checks.
        loop().runUntilIdle();
        EXPECT_EQ(recorder->isRecording(), c.starts);
        EXPECT_EQ(fake->requestsTo("send_recording.php").size(), c.starts ? 1u : 0u);
        // The flag is expected to be set when this case started a recording or when the case had
        // preset it.
        EXPECT_EQ(defaults().boolForKey(DefaultsKey::kAlreadyVideoRecordStarted), c.starts || c.underWay);
        if (c.starts) {
            recorder->startRecording();
            EXPECT_EQ(fake->requestsTo("send_recording.php").size(), 1u) << "a start while one is open does nothing";
        }
        // Each case's recorder must be gone before the next case posts its notification, so only
        // one recorder is alive to answer it.
        std::weak_ptr<DetectionRecorder> weak = recorder;
        recorder->invalidate();
        recorder.reset();
        loop().runUntil([&] { return weak.expired(); }, 20);
        loop().runUntilIdle();
    }
}

// With no setting, or a setting of 0, a recording lasts 1 s; a setting of 3 gives 3 s. The stop
// must fall within 0.01 s of that length. timeLength counts whole seconds and keeps its value
// after the stop.
TEST_F(DetectionRecorderTest, ARecordingLastsItsSettingAndAtLeastOneSecond) {
    struct Case {
        const char* name;
        std::optional<int> setting;
        int seconds;
    } cases[] = {{"no setting", std::nullopt, 1}, {"0 s", 0, 1}, {"3 s", 3, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared so that a flag left in the defaults cannot block the start.
        defaults().removeObjectForKey(DefaultsKey::kAlreadyVideoRecordStarted);
        if (c.setting) {
            defaults().setInteger(*c.setting, CaptureKey::kRecordTimeSetting);
        } else {
            defaults().removeObjectForKey(CaptureKey::kRecordTimeSetting);
        }
        makeRecorder();
        startByMotion();
        // In the 3 s case the recorder is still recording at 2.99 s and has stopped at 3.01 s.
        loop().advance(c.seconds - 0.01);
        EXPECT_TRUE(recorder->isRecording());
        loop().advance(0.02);
        EXPECT_FALSE(recorder->isRecording());
        EXPECT_DOUBLE_EQ(recorder->timeLength(), c.seconds);
        // Three more seconds pass to show the seconds count no longer grows.
        loop().advance(3);
        EXPECT_DOUBLE_EQ(recorder->timeLength(), c.seconds) << "the second timer stopped";
        waitForTheEnd();
    }
}

// Whether the writer fails, the clip is empty, the recorder is released or the end request fails,
// the last request is the end announcement and the flag clears. An upload happens only when frames
// were written.
TEST_F(DetectionRecorderTest, EveryRecordingEndsByAnnouncingItsEndAndClearingTheFlag) {
    struct Case {
        const char* name;
        bool writableFolder;
        double seconds;
        bool released;
        int endStatus;
        size_t uploads;
        const char* journal;
    } cases[] = {
        {"no writer", false, 1.0, false, 200, 0, DetectionRecorder::kWriterFailedEvent},
        {"empty clip", true, 0.0, false, 200, 0, DetectionRecorder::kNoClipEvent},
        {"released mid-recording", true, 1.0, true, 200, 1, nullptr},
        {"end request fails", true, 1.0, false, 500, 1, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake->clear();
        // In the "end request fails" case a 500 reply makes the end announcement fail, and
        // waitForTheEnd still expects the flag to clear.
        fake->respond("send_recording.php", {.statusCode = c.endStatus});
        // 5 s is longer than any feed here, so each recording ends through the stop or the
        // release, not the timer.
        defaults().setInteger(5, CaptureKey::kRecordTimeSetting);
        // A folder that does not exist under the test folder, so no writer can be made.
        makeRecorder(c.writableFolder ? "" : folder + "/missing");
        startByMotion();
        // feed(0.0) appends no frames, which gives the empty clip.
        feed(c.seconds);
        if (c.released) {
            // Releasing the recorder mid-recording still uploads what was written and announces
            // the end.
            recorder->invalidate();
        } else {
            recorder->stopVideoRecorder();
        }
        waitForTheEnd();
        EXPECT_EQ(requestLog().back(), "GET send_recording.php 0");
        EXPECT_EQ(fake->requestsTo("upload_video.php").size(), c.uploads);
        if (c.journal) {
            EXPECT_EQ(QZDiagnostics::shared()->lastEvent(), c.journal);
        }
        if (c.released) {
            recorder->startVideoDetectorRecord();
            EXPECT_FALSE(recorder->isRecording()) << "nothing starts after the release";
        }
        recorder.reset();
        loop().runUntilIdle();
    }
    // Checked once after all the cases, so no case may leave a clip behind.
    EXPECT_TRUE(movies().empty()) << "uploaded clips are removed, unfinished ones too";
}

// Each case records for its 2 s setting, then checks the request order, the upload form and both
// file names. The local name is the start time and the upload name is the time 2 s later. Because
// each case starts where the last one ended, each case's local name equals the previous case's
// upload name.
TEST_F(DetectionRecorderTest, TheClipIsUploadedWithTheCodeUnderANameOfTheUploadTime) {
    struct Case {
        const char* name;
        net::FakeTransport::ScriptedReply reply;
        const char* uploadName;
        const char* localName;
        const char* failure;  // the console line of a failed upload, whose file stays
    } cases[] = {
        // The manual clock starts at 2026-01-01 00:00:00 UTC, 01:00:00 an hour east; each clip
        // records its 2 s, the second starting when the first ended.
        {"uploaded", {.statusCode = 200, .body = "boom"}, "ABCD2345_20260101010002.mp4", "20260101010000.mp4",
         nullptr},
        {"refused by the service", {.statusCode = 500, .body = "boom"}, "ABCD2345_20260101010004.mp4",
         "20260101010002.mp4", "[upload] FAILURE status=500 error=Request failed: internal server error (500) body=boom"},
        {"connection refused", {.error = net::HttpError::transport("Could not connect to the server.")},
         "ABCD2345_20260101010006.mp4", "20260101010004.mp4",
         "[upload] FAILURE status=0 error=Could not connect to the server. body=(no body)"},
    };
    // Held for the whole loop, so all three cases name their files in the same zone.
    TimeZone oneHourEast("CET-1");  // the names carry local time
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake->clear();
        fake->respond("upload_video.php", c.reply);
        defaults().setInteger(2, CaptureKey::kRecordTimeSetting);
        makeRecorder();
        startByMotion();
        // 2.1 s of input lets the 2 s setting end the recording, rather than the end of the input.
        feed(2.1);
        waitForTheEnd();

        EXPECT_EQ(requestLog(), (std::vector<std::string>{"GET send_recording.php 1", "POST upload_video.php",
                                                          "GET send_recording.php 0"}));
        auto upload = fake->requestsTo("upload_video.php").front();
        EXPECT_EQ(upload.formFields, (std::vector<std::pair<std::string, std::string>>{{"code", kCode}}));
        ASSERT_EQ(upload.parts.size(), 1u);
        const auto& part = upload.parts[0];
        EXPECT_EQ(part.name, "video");
        EXPECT_EQ(part.mimeType, "video/mp4");
        EXPECT_EQ(part.fileName, c.uploadName) << "the upload time";
        EXPECT_EQ(std::filesystem::path(part.filePath).filename(), c.localName) << "the local file carries the start time";
        EXPECT_GT(part.size, 1000);
        // The upload waits up to 300 s without data and 1800 s in all.
        EXPECT_EQ(upload.idleTimeout, 300);
        EXPECT_EQ(upload.totalTimeout, 1800);
        // A clip file is removed after a successful upload and kept after a failed one. Here it is
        // deleted so it cannot reach later cases.
        EXPECT_EQ(std::filesystem::exists(part.filePath), c.failure != nullptr);
        if (c.failure) {
            // consoleIndex returns -1 when no console line matches.
            EXPECT_NE(consoleIndex(c.failure), -1);
            std::filesystem::remove(part.filePath);
        }
        recorder.reset();
        loop().runUntilIdle();
    }
}

// A push stop with no recording open sends nothing, even 2 s later. Once a recording is open, the
// same stop ends it at once, uploads it once and stops the seconds count.
TEST_F(DetectionRecorderTest, StopFromPushEndsAnOpenRecordingAndOnlyThat) {
    makeRecorder();
    base::NotificationCenter::defaultCenter().post(DetectionNotification::kStopFromPush);
    // Two seconds give any delayed work time to send a request.
    loop().advance(2);
    EXPECT_TRUE(fake->requests().empty());

    // With a 30 s setting, only the push can end this recording within the test.
    defaults().setInteger(30, CaptureKey::kRecordTimeSetting);
    startByMotion();
    feed(1.0);
    base::NotificationCenter::defaultCenter().post(DetectionNotification::kStopFromPush);
    EXPECT_FALSE(recorder->isRecording());
    waitForTheEnd();
    EXPECT_EQ(fake->requestsTo("upload_video.php").size(), 1u);
    double length = recorder->timeLength();
    loop().advance(3);
    EXPECT_DOUBLE_EQ(recorder->timeLength(), length) << "the second timer stopped";
}

// Mute is read both when the recording starts and while it runs. Unmuted throughout gives 2 s of
// sound, muting after 1 s keeps 1 s, and muting from the start gives no sound track at all. The
// allowed tolerance is 0.15 s.
TEST_F(DetectionRecorderTest, SoundIsRecordedOnlyWhileTheStreamIsNotMuted) {
    struct Case {
        const char* name;
        bool mutedAtStart;
        bool mutedAfterOneSecond;
        std::optional<double> soundSeconds;
    } cases[] = {
        {"never muted", false, false, 2.0},
        {"muted after 1 s", false, true, 1.0},
        {"muted from the start", true, true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake->clear();
        // The failed upload keeps the clip file, so it can be opened afterwards.
        fake->respond("upload_video.php", {.statusCode = 500});
        defaults().setInteger(30, CaptureKey::kRecordTimeSetting);
        defaults().setBool(c.mutedAtStart, DefaultsKey::kIsStreamMuted);
        makeRecorder();
        startByMotion();
        feed(1.0);
        // The mute change falls between two 30-frame feeds, one second into the recording.
        defaults().setBool(c.mutedAfterOneSecond, DefaultsKey::kIsStreamMuted);
        feed(1.0);
        recorder->stopVideoRecorder();
        waitForTheEnd();
        // The path comes from the upload request, because that file survived the failed upload.
        auto path = fake->requestsTo("upload_video.php").at(0).parts.at(0).filePath;
        auto asset = media::MovieAsset::open(path);
        ASSERT_TRUE(asset);
        auto sound = asset->tracksWithMediaType(media::MediaType::audio);
        if (c.soundSeconds) {
            ASSERT_EQ(sound.size(), 1u);
            EXPECT_NEAR(sound[0].durationSeconds, *c.soundSeconds, 0.15);
        } else {
            EXPECT_TRUE(sound.empty());
        }
        EXPECT_EQ(asset->tracksWithMediaType(media::MediaType::video).size(), 1u);
        std::filesystem::remove(path);
        recorder.reset();
        loop().runUntilIdle();
    }
}

// The table maps the capture orientation and camera side to the turn needed for target orientation
// 1. For 3 and 4 the front camera gets the opposite turn to the back. Orientation 1 gives 0 on
// either side, and 2 (back) and 0 (front) give 180. The clip written with the source's orientation
// 3 must then carry 90 degrees for the back camera and 270 for the front.
TEST_F(DetectionRecorderTest, TheClipIsTurnedFromTheCapturesOrientationToPortrait) {
    struct Case {
        int64_t orientation;
        bool front;
        int degrees;
    } cases[] = {{3, false, 90}, {3, true, 270}, {4, false, 270}, {4, true, 90},
                 {1, false, 0},  {1, true, 0},   {2, false, 180}, {0, true, 180}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "orientation " << c.orientation << (c.front ? " front" : " back"));
        // The middle argument, 1, is the target orientation.
        EXPECT_EQ(DetectionRecorder::transformFromCurrentVideoOrientationToOrientation(c.orientation, 1, c.front),
                  c.degrees);
    }

    for (bool front : {false, true}) {
        SCOPED_TRACE(front ? "front" : "back");
        fake->clear();
        fake->respond("upload_video.php", {.statusCode = 500});
        // The side is set on the shared source before the recorder is made.
        source->front = front;
        makeRecorder();
        startByMotion();
        // Half a second, 15 frames, is enough for a clip with a video track.
        feed(0.5);
        recorder->stopVideoRecorder();
        waitForTheEnd();
        auto path = fake->requestsTo("upload_video.php").at(0).parts.at(0).filePath;
        auto asset = media::MovieAsset::open(path);
        ASSERT_TRUE(asset);
        EXPECT_EQ(asset->tracksWithMediaType(media::MediaType::video).at(0).rotation, front ? 270 : 90);
        std::filesystem::remove(path);
        recorder.reset();
        loop().runUntilIdle();
    }
}

}  // namespace
