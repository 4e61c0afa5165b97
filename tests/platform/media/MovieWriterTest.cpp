/*
 * End-to-end checks of MovieWriter for MP4, QuickTime and M4A files. Each test follows create, add
 * inputs, startWriting and startSessionAtSourceTime, then appends samples. It ends with
 * finishWriting, whose callback arrives on another thread while the test pumps its loop, or with
 * cancelWriting. Results are read back through MovieAsset, and in one case through ffprobe.
 * Further tests cover cancelling, existing paths, sessions with no samples, and files whose
 * extension or content misleads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>

#include "platform/base/Paths.h"
#include "platform/media/MovieAsset.h"
#include "platform/media/MovieWriter.h"
#include "platform/media/PixelBuffer.h"
#include "platform/media/SampleBuffer.h"
#include "platform/media/SyntheticMedia.h"
#include "platform/media/VideoCompressionSession.h"
#include "tests/support/ManualClockTest.h"

namespace {

using media::FileType;
using media::MovieWriter;
using media::Time;
using media::WriterStatus;

// Runs a shell command and returns what it printed to stdout. If the pipe cannot be opened, it
// returns an empty string.
std::string run(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        while (size_t read = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, read);
        pclose(pipe);
    }
    return output;
}

class MovieWriterTest : public RealClockTest {
protected:
    void SetUp() override {
        // Each test gets a folder named after it, so files never clash between tests. TearDown
        // removes the folder before the base class tears down.
        folder = base::Paths::temporary() + "/movies-" + testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::create_directories(folder);
    }
    void TearDown() override {
        std::filesystem::remove_all(folder);
        RealClockTest::TearDown();
    }

    // The flags are atomics because the callback writes them on the writer's thread while this
    // thread polls them. The 20 s wait allows for encoding and writing out the file.
    void finish(MovieWriter& writer) {
        std::atomic<bool> done{false};
        std::atomic<bool> onWriterThread{false};
        const auto caller = std::this_thread::get_id();
        writer.finishWriting([&] {
            onWriterThread = std::this_thread::get_id() != caller;
            done = true;
        });
        ASSERT_TRUE(loop().runUntil([&] { return done.load(); }, 20));
        EXPECT_TRUE(onWriterThread);
    }

    // Picture index is stamped at index/30 s and lasts 1/30 s. Picture 45, for example, starts at
    // 1.5 s.
    static std::shared_ptr<media::SampleBuffer> picture(int64_t index, int width, int height) {
        auto buffer = media::PixelBuffer::create(media::PixelFormat::BGRA, width, height);
        media::drawTestPattern(*buffer, index);
        return media::SampleBuffer::withPixelBuffer(buffer, Time::make(index, 30), Time::make(1, 30));
    }

    // The tone is copied as size() * 2 bytes, two per element. Its times run on a 44100 scale, so
    // tone(4410, 4410) covers 0.1 s to 0.2 s.
    static std::shared_ptr<media::SampleBuffer> tone(int64_t start, int frames) {
        auto pcm = media::makeTone(start, frames, 2, 44100, 440);
        std::vector<uint8_t> bytes(reinterpret_cast<uint8_t*>(pcm.data()),
                                   reinterpret_cast<uint8_t*>(pcm.data()) + pcm.size() * 2);
        return media::SampleBuffer::withData(std::move(bytes), media::FormatDescription::forPcm(44100, 2),
                                             Time::make(start, 44100), Time::make(frames, 44100));
    }

    std::string folder;
};

TEST_F(MovieWriterTest, ClipReadsBackWithDurationTracksAndRotation) {
    std::string path = folder + "/clip.mp4";
    auto writer = MovieWriter::create(path, FileType::mpeg4);
    ASSERT_TRUE(writer);
    auto video = writer->addVideoInput(media::VideoOutputSettings{320, 240, 600000});
    auto audio = writer->addAudioInput(media::AudioOutputSettings{});
    video->setExpectsMediaDataInRealTime(true);
    // The rotation of 90 is expected back from MovieAsset as 90 but from ffprobe's side data as
    // -90.
    video->setRotation(90);
    ASSERT_TRUE(writer->startWriting());
    // Appending between startWriting and the session start is refused.
    EXPECT_FALSE(video->appendSampleBuffer(picture(0, 320, 240))) << "no session started yet";
    writer->startSessionAtSourceTime(Time::make(0, 30));
    for (int64_t index = 0; index < 60; ++index) {
        ASSERT_TRUE(video->appendSampleBuffer(picture(index, 320, 240)));
        // Every third picture (0.1 s of video) adds 4410 frames (0.1 s of tone). Picture 3 adds
        // the block starting at 4410, so 60 pictures and 20 tones both last 2.0 s.
        if (index % 3 == 0) {
            ASSERT_TRUE(audio->appendSampleBuffer(tone(index / 3 * 4410, 4410)));
        }
    }
    finish(*writer);
    ASSERT_EQ(writer->status(), WriterStatus::completed) << writer->error();
    // Once finished, the input no longer accepts data.
    EXPECT_FALSE(video->isReadyForMoreMediaData());

    auto asset = media::MovieAsset::open(path);
    ASSERT_TRUE(asset);
    EXPECT_NEAR(asset->durationSeconds(), 2.0, 0.1);
    auto videoTracks = asset->tracksWithMediaType(media::MediaType::video);
    auto audioTracks = asset->tracksWithMediaType(media::MediaType::audio);
    ASSERT_EQ(videoTracks.size(), 1u);
    ASSERT_EQ(audioTracks.size(), 1u);
    EXPECT_EQ(videoTracks[0].codecName, "h264");
    EXPECT_EQ(videoTracks[0].width, 320);
    EXPECT_EQ(videoTracks[0].height, 240);
    EXPECT_EQ(videoTracks[0].rotation, 90);
    EXPECT_EQ(videoTracks[0].sampleCount, 60);
    EXPECT_NEAR(videoTracks[0].durationSeconds, 2.0, 0.05);
    EXPECT_EQ(audioTracks[0].codecName, "aac");
    EXPECT_EQ(audioTracks[0].sampleRate, 44100);
    EXPECT_EQ(audioTracks[0].channels, 2);
    EXPECT_NEAR(audioTracks[0].durationSeconds, 2.0, 0.05);

    // -count_frames makes ffprobe decode the stream, so nb_read_frames counts the pictures
    // actually in the file. The expected profile and level are those the writer's encoder
    // produces.
    std::string probe = run("timeout 20 ffprobe -v error -count_frames -show_entries "
                            "stream=codec_name,profile,level,width,height,nb_read_frames:stream_side_data=rotation "
                            "-of default=nw=1 '" + path + "'");
    EXPECT_NE(probe.find("codec_name=h264"), std::string::npos) << probe;
    EXPECT_NE(probe.find("profile=High"), std::string::npos) << probe;
    EXPECT_NE(probe.find("level=41"), std::string::npos) << probe;
    EXPECT_NE(probe.find("nb_read_frames=60"), std::string::npos) << probe;
    EXPECT_NE(probe.find("rotation=-90"), std::string::npos) << probe;
    EXPECT_NE(probe.find("codec_name=aac"), std::string::npos) << probe;
}

TEST_F(MovieWriterTest, EncodedSamplesPassThroughIntoAQuickTimeMovie) {
    std::vector<std::shared_ptr<media::SampleBuffer>> encoded;
    std::mutex mutex;
    // The callback is guarded by a mutex in case the session calls it from another thread.
    // completeFrames with an invalid time drains every pending frame before the count is checked.
    auto session = media::VideoCompressionSession::create(
        {160, 120}, [&](media::Status, const std::any&, std::shared_ptr<media::SampleBuffer> sample) {
            std::lock_guard lock(mutex);
            encoded.push_back(sample);
        });
    for (int64_t index = 0; index < 15; ++index) {
        auto source = picture(index, 160, 120);
        session->encodeFrame(source->imageBuffer(), source->presentationTime(), source->duration(), {}, {});
    }
    session->completeFrames(Time::invalid());
    ASSERT_EQ(encoded.size(), 15u);

    std::string path = folder + "/passed.mov";
    auto writer = MovieWriter::create(path, FileType::quickTimeMovie);
    // With no output settings, the input takes already encoded samples as they are. 15 of them at
    // 1/30 s each last 0.5 s.
    auto input = writer->addVideoInput(std::nullopt);
    ASSERT_TRUE(writer->startWriting());
    writer->startSessionAtSourceTime(Time::make(0, 30));
    for (const auto& sample : encoded) ASSERT_TRUE(input->appendSampleBuffer(sample));
    finish(*writer);
    ASSERT_EQ(writer->status(), WriterStatus::completed) << writer->error();
    auto asset = media::MovieAsset::open(path);
    ASSERT_TRUE(asset);
    ASSERT_EQ(asset->tracks().size(), 1u);
    EXPECT_EQ(asset->tracks()[0].sampleCount, 15);
    EXPECT_NEAR(asset->durationSeconds(), 0.5, 0.05);
}

TEST_F(MovieWriterTest, PacketsReachTheFileWhileWriting) {
    std::string path = folder + "/growing.mov";
    auto writer = MovieWriter::create(path, FileType::quickTimeMovie);
    auto input = writer->addVideoInput(media::VideoOutputSettings{160, 120, 300000});
    ASSERT_TRUE(writer->startWriting());
    writer->startSessionAtSourceTime(Time::make(0, 30));
    for (int64_t index = 0; index < 3; ++index) input->appendSampleBuffer(picture(index, 160, 120));
    // The file passes 1000 bytes before any finish, so packets are written as they are encoded.
    // Cancelling afterwards discards the file.
    ASSERT_TRUE(loop().runUntil([&] { return std::filesystem::file_size(path) > 1000; }, 10));
    writer->cancelWriting();
}

TEST_F(MovieWriterTest, SoundOnlyM4aReadsBack) {
    std::string path = folder + "/voice.m4a";
    auto writer = MovieWriter::create(path, FileType::m4a);
    auto audio = writer->addAudioInput(media::AudioOutputSettings{44100, 2, 96000});
    ASSERT_TRUE(writer->startWriting());
    writer->startSessionAtSourceTime(Time::make(0, 44100));
    // Ten blocks of 4410 frames at 44100 add up to 1.0 s.
    for (int block = 0; block < 10; ++block) ASSERT_TRUE(audio->appendSampleBuffer(tone(block * 4410, 4410)));
    finish(*writer);
    ASSERT_EQ(writer->status(), WriterStatus::completed) << writer->error();
    auto asset = media::MovieAsset::open(path);
    ASSERT_TRUE(asset);
    ASSERT_EQ(asset->tracks().size(), 1u);
    EXPECT_EQ(asset->tracks()[0].codecName, "aac");
    EXPECT_NEAR(asset->durationSeconds(), 1.0, 0.05);
}

TEST_F(MovieWriterTest, ExistingFileIsNeverOverwritten) {
    std::string path = folder + "/taken.mov";
    // An empty file of the same name is enough for create to refuse the path.
    std::fclose(std::fopen(path.c_str(), "w"));
    EXPECT_FALSE(MovieWriter::create(path, FileType::quickTimeMovie));
}

TEST_F(MovieWriterTest, CancelRemovesTheFileAndRefusesMore) {
    std::string path = folder + "/cancelled.mov";
    auto writer = MovieWriter::create(path, FileType::quickTimeMovie);
    auto input = writer->addVideoInput(media::VideoOutputSettings{160, 120, 300000});
    ASSERT_TRUE(writer->startWriting());
    writer->startSessionAtSourceTime(Time::make(0, 30));
    input->appendSampleBuffer(picture(0, 160, 120));
    writer->cancelWriting();
    // Cancelling takes effect at once: the status is already cancelled, the partial file is gone,
    // and later appends fail.
    EXPECT_EQ(writer->status(), WriterStatus::cancelled);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(input->appendSampleBuffer(picture(1, 160, 120)));
}

TEST_F(MovieWriterTest, FinishingWithoutSamplesFails) {
    // No session is started and nothing is appended, so finishing ends in failed rather than
    // completed.
    auto writer = MovieWriter::create(folder + "/empty.mov", FileType::quickTimeMovie);
    writer->addVideoInput(media::VideoOutputSettings{160, 120, 300000});
    ASSERT_TRUE(writer->startWriting());
    finish(*writer);
    EXPECT_EQ(writer->status(), WriterStatus::failed);
}

// The extension names the QuickTime family, the content is something else: it is read all the same.
TEST_F(MovieWriterTest, SoundUnderAMovieExtensionReadsBack) {
    std::string path = folder + "/sound.mp4";
    // ffmpeg writes 1.5 s of WAV under an .mp4 name, so the asset is recognised by its content and
    // not its extension.
    run("timeout 20 ffmpeg -v error -f lavfi -i sine=frequency=440:sample_rate=44100:duration=1.5 -f wav " + path);
    auto asset = media::MovieAsset::open(path);
    ASSERT_TRUE(asset);
    EXPECT_NEAR(asset->durationSeconds(), 1.5, 0.05);
    auto audioTracks = asset->tracksWithMediaType(media::MediaType::audio);
    ASSERT_EQ(audioTracks.size(), 1u);
    EXPECT_EQ(audioTracks[0].sampleRate, 44100);
    EXPECT_TRUE(asset->tracksWithMediaType(media::MediaType::video).empty());
}

TEST_F(MovieWriterTest, UnreadableFileIsNoMovie) {
    std::string path = folder + "/text.mov";
    FILE* file = std::fopen(path.c_str(), "w");
    std::fputs("not a movie", file);
    std::fclose(file);
    // Text content and a missing path both give no asset.
    EXPECT_FALSE(media::MovieAsset::open(path));
    EXPECT_FALSE(media::MovieAsset::open(folder + "/missing.mov"));
}

}  // namespace
