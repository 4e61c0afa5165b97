/*
 * Exercises the pieces under the file-based H.264 path one at a time: the bit reader that strips
 * emulation-prevention bytes and reads Exp-Golomb codes, the MP4 box walker over a hand-written
 * file, the cutter that groups NAL units into access units, and the video encoder's handling of
 * units handed to it directly. Each test builds its input byte by byte, so the expected values
 * follow from the layout.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "EncoderTestSupport.h"
#include "camera/publish/YMAVEncoder.h"
#include "camera/publish/YMH264VideoEncoder.h"
#include "camera/publish/YMLiveVideoConfiguration.h"
#include "camera/publish/YMMP4Atom.h"
#include "camera/publish/YMNALUnit.h"
#include "platform/base/Paths.h"

namespace {

TEST(NALUnitReaderTest, EmulationPreventionBytesAreDropped) {
    const uint8_t unit[] = {0x65, 0x00, 0x00, 0x03, 0x01, 0xFF};
    // The 0x03 after two zero bytes is an emulation-prevention byte, so the payload reads back as
    // 00 00 01 FF; the header byte 0x65 gives type 5 from its low five bits.
    YMNALUnit reader(unit, sizeof unit);
    EXPECT_EQ(reader.type(), 5);
    EXPECT_EQ(reader.getBits(8), 0x00u);
    EXPECT_EQ(reader.getBits(8), 0x00u);
    EXPECT_EQ(reader.getBits(8), 0x01u);
    EXPECT_EQ(reader.getBits(8), 0xFFu);
    EXPECT_EQ(reader.getBits(8), 0x00u) << "past the end reads zero";
}

TEST(NALUnitReaderTest, ExpGolombValues) {
    // 1 | 010 | 011 | 00100 | 0001000 -> 0, 1, 2, 3, 7
    const uint8_t unit[] = {0x41, 0b10100110, 0b01000001, 0b00000000};
    // The first byte is the NAL header and is skipped before the bit reads start.
    YMNALUnit reader(unit, sizeof unit);
    EXPECT_EQ(reader.getUE(), 0u);
    EXPECT_EQ(reader.getUE(), 1u);
    EXPECT_EQ(reader.getUE(), 2u);
    EXPECT_EQ(reader.getUE(), 3u);
    EXPECT_EQ(reader.getUE(), 7u);

    const struct Case {
        const char* name;
        std::vector<uint8_t> unit;
        uint32_t value;
    } cases[] = {
        // 31 zeros, 1, 31 ones: 2^31 - 1 + 2^31 - 1, the largest value that fits.
        {"31 leading zeros", {0x41, 0, 0, 0, 0x01, 0xFF, 0xFF, 0xFF, 0xFE}, 4294967294u},
        {"32 leading zeros: beyond 32 bits", {0x41, 0, 0, 0, 0, 0x80, 0xFF, 0xFF, 0xFF, 0xFF}, 0u},
        {"a prefix without end", {0x41, 0, 0, 0, 0, 0}, 0u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with the same header byte so getUE begins on the second byte; both the
        // over-long and the unterminated prefix give 0.
        YMNALUnit prefixed(c.unit.data(), c.unit.size());
        EXPECT_EQ(prefixed.getUE(), c.value);
    }
}

// Writes a file of boxes and walks it.
class MP4AtomTest : public testing::Test {
protected:
    void SetUp() override {
        path = base::Paths::temporary() + "/atoms.mp4";
        std::ofstream out(path, std::ios::binary);
        auto box = [&](uint32_t size, const char* type) {
            const uint8_t header[] = {uint8_t(size >> 24), uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size)};
            out.write(reinterpret_cast<const char*>(header), 4);
            out.write(type, 4);
        };
        // parent 'moov' (payload 88): a large-size 'free' of 24, a 'uuid' of 32, a 'trak' of 16,
        // then a child claiming 100 bytes.
        box(96, "moov");
        // Size 1 means the real size follows as a 64-bit field, here 24: 16 bytes of header,
        // leaving 8 of payload.
        box(1, "free");
        const uint8_t large[] = {0, 0, 0, 0, 0, 0, 0, 24};
        out.write(reinterpret_cast<const char*>(large), 8);
        out.write("12345678", 8);
        // A 'uuid' box carries a 16-byte extended type after its header, so of its 32 bytes only
        // the last 8 are payload.
        box(32, "uuid");
        out.write("0123456789abcdef", 16);
        out.write("UUIDDATA", 8);
        box(16, "trak");
        out.write("TRAKDATA", 8);
        box(100, "bad!");
        out.close();
        // Opened only after the stream is closed so every byte is on disk; TearDown closes it.
        file = open(path.c_str(), O_RDONLY);
    }
    void TearDown() override {
        close(file);
        std::filesystem::remove(path);
    }
    std::string path;
    int file = -1;
};

TEST_F(MP4AtomTest, ChildrenWithLargeSizesAndUuidsAreWalked) {
    // The whole file is wrapped as a pseudo-box of type 'file' so its top-level boxes can be
    // searched as children.
    auto whole = YMMP4Atom::atomAt(0, 96, YMMP4Atom::fourCC("file"), file);
    auto moov = whole->childOfType(YMMP4Atom::fourCC("moov"), 0);
    ASSERT_TRUE(moov);
    EXPECT_EQ(moov->length(), 88);

    auto free = moov->nextChild();
    ASSERT_TRUE(free);
    EXPECT_EQ(free->type(), YMMP4Atom::fourCC("free"));
    // Length is payload only, the large-size header's 16 bytes excluded.
    EXPECT_EQ(free->length(), 8);
    EXPECT_EQ(free->readAt(0, 8), (std::vector<uint8_t>{'1', '2', '3', '4', '5', '6', '7', '8'}));

    auto uuid = moov->nextChild();
    ASSERT_TRUE(uuid);
    EXPECT_EQ(uuid->type(), YMMP4Atom::fourCC("uuid"));
    EXPECT_EQ(uuid->length(), 8);
    // The walker skipped the extended type: reading from 0 starts at 'UUIDDATA'.
    EXPECT_EQ(uuid->readAt(0, 4), (std::vector<uint8_t>{'U', 'U', 'I', 'D'}));

    auto trak = moov->nextChild();
    ASSERT_TRUE(trak);
    EXPECT_EQ(trak->readAt(0, 4), (std::vector<uint8_t>{'T', 'R', 'A', 'K'}));
    EXPECT_FALSE(moov->nextChild()) << "a child claiming more than its parent ends the walk";
    // childOfType still finds 'trak' after nextChild has run past the end.
    EXPECT_EQ(moov->childOfType(YMMP4Atom::fourCC("trak"), 0)->length(), 8);
    EXPECT_FALSE(moov->childOfType(YMMP4Atom::fourCC("mdia"), 0));
}

TEST_F(MP4AtomTest, ProbeFileWithoutTheBoxesGivesNoParams) {
    // The atom file has none of the boxes parseParams needs, and a missing path fails the same
    // way.
    EXPECT_FALSE(YMAVEncoder::parseParams(path));
    EXPECT_FALSE(YMAVEncoder::parseParams(path + ".missing"));
}

std::vector<uint8_t> slice(uint8_t header, bool firstInPicture) {
    // first_mb_in_slice: ue 0 is the bit 1; ue 5 is 00110.
    return {header, static_cast<uint8_t>(firstInPicture ? 0x80 : 0x30), 0x11};
}

TEST(AccessUnitCutterTest, SlicesStartingAPictureOpenANewAccessUnit) {
    AccessUnitCutter cutter;
    std::vector<YMNALUnits> closed;
    // onNALU returns the access unit it closes, if any, when the given unit starts a new one.
    auto feed = [&](std::vector<uint8_t> unit) {
        if (auto accessUnit = cutter.onNALU(std::move(unit))) closed.push_back(*accessUnit);
    };
    feed({0x06, 0x05, 0x10});        // SEI (idc 0)
    feed(slice(0x65, true));         // IDR: type and idc change
    feed(slice(0x65, false));        // second slice of the same picture
    feed(slice(0x41, true));         // P slice, first of its picture
    feed(slice(0x41, true));         // same type and idc, first_mb 0: new picture
    feed(slice(0x41, false));        // continues it
    feed({0x06, 0x05, 0x10});        // SEI, idc 0 after idc 2: new access unit
    // Closed so far: [SEI], [IDR, IDR], [P], [P, P]; the final SEI has opened a fifth unit that
    // stays open.
    ASSERT_EQ(closed.size(), 4u);
    EXPECT_EQ(closed[0].size(), 1u);
    EXPECT_EQ(closed[1].size(), 2u);
    EXPECT_EQ(closed[2].size(), 1u);
    EXPECT_EQ(closed[3].size(), 2u);
    EXPECT_FALSE(cutter.onNALU({}).has_value()) << "empty units are ignored";
}

class FileBasedFramesTest : public EncoderTest {
protected:
    void SetUp() override {
        EncoderTest::SetUp();
        folder = base::Paths::temporary() + "/frames";
        std::filesystem::create_directories(folder);
        // Quality 0 configuration; the tests below bypass encoding and hand NAL units straight to
        // incomingVideoFrames with their times.
        encoder = YMH264VideoEncoder::create(YMLiveVideoConfiguration::defaultConfigurationForQuality(0), folder);
        encoder->setDelegate(delegate);
    }
    void TearDown() override {
        encoder.reset();
        std::filesystem::remove_all(folder);
    }
    std::string folder;
    std::shared_ptr<YMH264VideoEncoder> encoder;
    std::shared_ptr<CollectingVideoDelegate> delegate = std::make_shared<CollectingVideoDelegate>();
};

// One SEI, one IDR slice and one plain slice, told apart by their header bytes.
const std::vector<uint8_t> kPartsSei{0x06, 0x05, 0x01, 0x80};
const std::vector<uint8_t> kPartsIdr{0x65, 0x88, 0x84};
const std::vector<uint8_t> kPartsSlice{0x41, 0x9A, 0x02};

TEST_F(FileBasedFramesTest, EachUnitIsItsOwnFrameWithTheSeiJustBeforeTheIdr) {
    // Pieces are never joined with start codes: a key picture with an SEI gives the SEI and the
    // slice as two frames, and the parameter sets stay in sps/pps.
    encoder->incomingVideoFrames({kPartsSei, kPartsIdr}, 40);
    encoder->incomingVideoFrames({kPartsSlice}, 80);
    auto frames = delegate->snapshot();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0]->data, kPartsSei);
    EXPECT_EQ(frames[1]->data, kPartsIdr);
    EXPECT_EQ(frames[2]->data, kPartsSlice);
    EXPECT_TRUE(frames[0]->isKeyFrame);
    EXPECT_TRUE(frames[1]->isKeyFrame);
    EXPECT_FALSE(frames[2]->isKeyFrame);
    // The SEI's own time is not checked here; the IDR keeps 40 and the next picture 80.
    EXPECT_EQ(frames[1]->timestamp, 40u);
    EXPECT_EQ(frames[2]->timestamp, 80u);
}

TEST_F(FileBasedFramesTest, SeiBeforeAPlainSliceIsHeldForTheNextIdr) {
    encoder->incomingVideoFrames({kPartsSei, kPartsSlice}, 10);
    encoder->incomingVideoFrames({kPartsIdr}, 20);
    auto frames = delegate->snapshot();
    ASSERT_EQ(frames.size(), 3u);
    // The slice goes out at once; the SEI waits and leaves with the IDR, taking the IDR's time 20
    // rather than its own 10.
    EXPECT_EQ(frames[0]->data, kPartsSlice);
    EXPECT_EQ(frames[1]->data, kPartsSei);
    EXPECT_EQ(frames[1]->timestamp, 20u);
    EXPECT_EQ(frames[2]->data, kPartsIdr);
}

TEST_F(FileBasedFramesTest, UnitsWithoutATimeAreSentBetweenTheLastTimeAndTheNext) {
    encoder->incomingVideoFrames({kPartsIdr}, 100);
    encoder->incomingVideoFrames({kPartsSlice}, 0);
    encoder->incomingVideoFrames({kPartsSlice}, 0);
    // Untimed units are held: only the IDR at 100 has gone out.
    EXPECT_EQ(delegate->snapshot().size(), 1u);
    encoder->incomingVideoFrames({kPartsSlice}, 400);
    auto frames = delegate->snapshot();
    ASSERT_EQ(frames.size(), 4u);
    // Both held slices are released by the unit timed 400, and both get 200, between 100 and 400.
    EXPECT_EQ(frames[1]->timestamp, 200u);
    EXPECT_EQ(frames[2]->timestamp, 200u);
    EXPECT_EQ(frames[3]->timestamp, 400u);
    EXPECT_TRUE(frames[0]->sps.empty()) << "no probe file, so no parameter sets";
}

TEST_F(FileBasedFramesTest, RateChangeIsKeptAndCaptureFilesAreNamedInRotation) {
    encoder->setVideoBitRate(300000);
    EXPECT_EQ(encoder->videoBitRate(), 300000);
    // The wrapped file encoder sees the same rate, and capture files are numbered in their names.
    EXPECT_EQ(encoder->encoder()->bitrate(), 300000u);
    EXPECT_EQ(encoder->encoder()->captureFilePath(1), folder + "/capture1.mp4");
}

}  // namespace
