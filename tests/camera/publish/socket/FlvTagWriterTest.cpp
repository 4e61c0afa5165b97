// The FLV tag bodies, byte for byte as the FLV format and ISO/IEC 14496-15 lay them out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "camera/publish/FlvTagWriter.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Copies each char as one byte; together with the s-suffixed literals below, this keeps embedded
// zero bytes instead of letting them end the string.
Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Bytes 1 to 3 of this SPS show up again as profile, compatibility and level in the expected
// record, which shows that the header copies them from the SPS.
const Bytes kSps = {0x67, 0x42, 0xC0, 0x1F, 0xAA};
const Bytes kPps = {0x68, 0xCE, 0x3C, 0x80};

TEST(FlvTagWriterTest, TheAvcSequenceHeaderCarriesOneSpsAndOnePpsBehindTheirLengths) {
    auto body = FlvTagWriter::avcSequenceHeader(kSps, kPps);
    ASSERT_TRUE(body);
    // The record adds 16 bytes around the two sets: 5 of tag header, 6 fixed, a 2-byte SPS length,
    // a 1-byte PPS count and a 2-byte PPS length. Lengths are big-endian, so 5 is written 0x00
    // 0x05.
    EXPECT_EQ(*body, (Bytes{0x17, 0x00, 0x00, 0x00, 0x00,                      // key frame, AVC; sequence header; time 0
                            0x01, 0x42, 0xC0, 0x1F, 0xFF, 0xE1,                // version, profile, compatibility, level
                            0x00, 0x05, 0x67, 0x42, 0xC0, 0x1F, 0xAA,          // the SPS
                            0x01, 0x00, 0x04, 0x68, 0xCE, 0x3C, 0x80}));       // the PPS
}

TEST(FlvTagWriterTest, ParameterSetsTheRecordCannotHoldGiveNoHeader) {
    // 0xFFFF is the largest length the 2-byte field can hold; one byte more must be refused rather
    // than wrapped.
    const Bytes longest(0xFFFF, 0x42), tooLong(0x10000, 0x42);
    EXPECT_FALSE(FlvTagWriter::avcSequenceHeader(Bytes{0x67, 0x42, 0xC0}, kPps));  // no level byte
    EXPECT_FALSE(FlvTagWriter::avcSequenceHeader(kSps, Bytes{}));
    EXPECT_FALSE(FlvTagWriter::avcSequenceHeader(tooLong, kPps));
    EXPECT_FALSE(FlvTagWriter::avcSequenceHeader(kSps, tooLong));
    // The widest header is 16 + 0xFFFF + 4 bytes, and the SPS length at offsets 11 and 12 reads
    // 0xFF 0xFF.
    auto widest = FlvTagWriter::avcSequenceHeader(longest, kPps);
    ASSERT_TRUE(widest);
    EXPECT_EQ(widest->size(), 16u + 0xFFFF + 4);
    EXPECT_EQ((*widest)[11], 0xFF);
    EXPECT_EQ((*widest)[12], 0xFF);
}

// The first byte is 0x17 for a key picture and 0x27 otherwise. Then come 0x01, three zero bytes,
// and the NAL unit length as a 4-byte big-endian count, so 3 bytes give 00 00 00 03.
TEST(FlvTagWriterTest, APictureIsItsFrameTypeAndItsNalUnitBehindAFourByteLength) {
    EXPECT_EQ(FlvTagWriter::avcPicture(true, Bytes{0x65, 0x88, 0x84}),
              (Bytes{0x17, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x65, 0x88, 0x84}));
    EXPECT_EQ(FlvTagWriter::avcPicture(false, Bytes{0x41, 0x9A}),
              (Bytes{0x27, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x41, 0x9A}));
    // A length of 0x012345 is written 00 01 23 45, which checks that all four length bytes are
    // filled.
    auto large = FlvTagWriter::avcPicture(false, Bytes(0x012345, 0x41));
    EXPECT_EQ(Bytes(large.begin(), large.begin() + 9), (Bytes{0x27, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01, 0x23, 0x45}));
    EXPECT_EQ(large.size(), 9u + 0x012345);
}

TEST(FlvTagWriterTest, SoundIsAacWithAFixedFirstByte) {
    // The second byte is 0 for the configuration and 1 for a raw frame; the payload follows
    // unchanged.
    EXPECT_EQ(FlvTagWriter::aacSequenceHeader(Bytes{0x12, 0x10}), (Bytes{0xAF, 0x00, 0x12, 0x10}));
    EXPECT_EQ(FlvTagWriter::aacFrame(Bytes{0x21, 0x1B, 0x94}), (Bytes{0xAF, 0x01, 0x21, 0x1B, 0x94}));
}

TEST(FlvTagWriterTest, TheMetadataIsAnAmf0OnMetaDataObject) {
    FlvTagWriter::Metadata fields;
    fields.width = 1280;
    fields.height = 720;
    fields.videoDataRate = 1400;
    fields.frameRate = 30;
    fields.audioDataRate = 128;
    fields.audioSampleRate = 44100;
    fields.stereo = true;
    fields.encoder = "enc";
    using namespace std::string_literals;
    // The s suffix keeps all eight zero bytes. As an AMF0 number they give 0, which is written for
    // duration and fileSize even though the test sets neither.
    const std::string zero = "\x00\x00\x00\x00\x00\x00\x00\x00"s;
    // Keys are a 2-byte length followed by the name. Numbers are marker 0 plus a big-endian
    // double, so width 1280 becomes 0x4094000000000000. Literals are split where a hex escape is
    // followed by a hex digit, as in "\x08" "duration", because the escape would otherwise swallow
    // the d. audiosamplesize comes out as 16 although no field sets it, and 00 00 09 closes the
    // object.
    const std::string expected = "\x02\x00\x0D@setDataFrame"s + "\x02\x00\x0AonMetaData"s + "\x03"s +
                                 "\x00\x08" "duration\x00"s + zero +
                                 "\x00\x08" "fileSize\x00"s + zero +
                                 "\x00\x05" "width\x00\x40\x94\x00\x00\x00\x00\x00\x00"s +
                                 "\x00\x06" "height\x00\x40\x86\x80\x00\x00\x00\x00\x00"s +
                                 "\x00\x0C" "videocodecid\x02\x00\x04" "avc1"s +
                                 "\x00\x0D" "videodatarate\x00\x40\x95\xE0\x00\x00\x00\x00\x00"s +
                                 "\x00\x09" "framerate\x00\x40\x3E\x00\x00\x00\x00\x00\x00"s +
                                 "\x00\x0C" "audiocodecid\x02\x00\x04" "mp4a"s +
                                 "\x00\x0D" "audiodatarate\x00\x40\x60\x00\x00\x00\x00\x00\x00"s +
                                 "\x00\x0F" "audiosamplerate\x00\x40\xE5\x88\x80\x00\x00\x00\x00"s +
                                 "\x00\x0F" "audiosamplesize\x00\x40\x30\x00\x00\x00\x00\x00\x00"s +
                                 "\x00\x06" "stereo\x01\x01"s +
                                 "\x00\x07" "encoder\x02\x00\x03" "enc"s +
                                 "\x00\x00\x09"s;
    auto body = FlvTagWriter::metadata(fields);
    ASSERT_TRUE(body);
    EXPECT_EQ(*body, bytesOf(expected));

    // An encoder name too long for the 2 KiB buffer makes metadata return nothing instead of a
    // cut-short body.
    fields.encoder = std::string(3000, 'e');  // more than the 2 KiB the body is built in
    EXPECT_FALSE(FlvTagWriter::metadata(fields));
}

}  // namespace
