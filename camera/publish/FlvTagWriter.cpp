/*
 * Builds FLV tag bodies as byte vectors: a fixed header of codec and packet-type bytes, then the
 * payload the caller passes, with every length written big-endian. The metadata body is encoded
 * with librtmp's AMF0 encoders into a fixed buffer. Their cursor turns null once a value does not
 * fit, and each later step checks that cursor, so one check at the end decides whether a body is
 * returned.
 */
#include "camera/publish/FlvTagWriter.h"

#include <librtmp/amf.h>

namespace {

constexpr uint8_t kAvcKeyFrame = 0x17;
constexpr uint8_t kAvcInterFrame = 0x27;
constexpr uint8_t kAvcSequenceHeader = 0x00;
constexpr uint8_t kAvcNalUnit = 0x01;
constexpr uint8_t kAacTagHeader = 0xAF;
constexpr uint8_t kAacSequenceHeader = 0x00;
constexpr uint8_t kAacRaw = 0x01;
constexpr size_t kMetadataCapacity = 2048;

// Writes the low `bytes` bytes of value, most significant first: 0x0123 with 2 bytes gives 0x01
// 0x23.
void appendBigEndian(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

void append(std::vector<uint8_t>& out, std::span<const uint8_t> bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

// The AVal points into the string without copying, so the string must outlive every use of it.
AVal aval(const std::string& text) { return AVal{const_cast<char*>(text.data()), static_cast<int>(text.size())}; }

}  // namespace

std::optional<std::vector<uint8_t>> FlvTagWriter::avcSequenceHeader(std::span<const uint8_t> sps,
                                                                    std::span<const uint8_t> pps) {
    // sps[1] to sps[3] are copied below as profile, compatibility and level, so an SPS needs four
    // bytes; the 0xFFFF bound keeps each size within its two-byte length field.
    if (sps.size() < 4 || pps.empty() || sps.size() > 0xFFFF || pps.size() > 0xFFFF) return std::nullopt;
    // Composition time 0, then the record: version 1, profile, compatibility and level from the
    // SPS, 4-byte NAL lengths (0xFF), one SPS (0xE1), one PPS.
    std::vector<uint8_t> body = {kAvcKeyFrame, kAvcSequenceHeader, 0x00, 0x00, 0x00, 0x01, sps[1], sps[2], sps[3],
                                 0xFF, 0xE1};
    appendBigEndian(body, static_cast<uint32_t>(sps.size()), 2);
    append(body, sps);
    // The count of picture parameter sets that follow: one.
    body.push_back(0x01);
    appendBigEndian(body, static_cast<uint32_t>(pps.size()), 2);
    append(body, pps);
    return body;
}

std::vector<uint8_t> FlvTagWriter::avcPicture(bool isKeyFrame, std::span<const uint8_t> nalUnit) {
    // Packet type 1 (a NAL unit) and a composition time of 0 follow the frame byte, so each
    // picture's presentation time equals its decoding time.
    std::vector<uint8_t> body = {isKeyFrame ? kAvcKeyFrame : kAvcInterFrame, kAvcNalUnit, 0x00, 0x00, 0x00};
    // Four length bytes, matching the 0xFF length-size byte the sequence header announces.
    appendBigEndian(body, static_cast<uint32_t>(nalUnit.size()), 4);
    append(body, nalUnit);
    return body;
}

std::vector<uint8_t> FlvTagWriter::aacSequenceHeader(std::span<const uint8_t> audioSpecificConfig) {
    std::vector<uint8_t> body = {kAacTagHeader, kAacSequenceHeader};
    append(body, audioSpecificConfig);
    return body;
}

std::vector<uint8_t> FlvTagWriter::aacFrame(std::span<const uint8_t> rawAac) {
    std::vector<uint8_t> body = {kAacTagHeader, kAacRaw};
    append(body, rawAac);
    return body;
}

std::optional<std::vector<uint8_t>> FlvTagWriter::metadata(const Metadata& fields) {
    // The encoders write into this buffer and return null rather than pass end, which is what
    // makes an oversized encoder name fail the whole body.
    std::vector<char> buffer(kMetadataCapacity);
    char* at = buffer.data();
    char* const end = buffer.data() + buffer.size();
    const std::string setDataFrame = "@setDataFrame", onMetaData = "onMetaData";
    AVal value = aval(setDataFrame);
    at = AMF_EncodeString(at, end, &value);
    value = aval(onMetaData);
    if (at) at = AMF_EncodeString(at, end, &value);
    // The object marker is written by hand; the named properties follow it.
    if (at && at < end) *at++ = AMF_OBJECT;
    // Both helpers do nothing once the cursor is null, so an overflow leaves every later field
    // unwritten.
    auto number = [&](const std::string& name, double content) {
        AVal key = aval(name);
        if (at) at = AMF_EncodeNamedNumber(at, end, &key, content);
    };
    auto text = [&](const std::string& name, const std::string& content) {
        AVal key = aval(name), encoded = aval(content);
        if (at) at = AMF_EncodeNamedString(at, end, &key, &encoded);
    };
    number("duration", 0);
    number("fileSize", 0);
    number("width", fields.width);
    number("height", fields.height);
    text("videocodecid", "avc1");
    number("videodatarate", fields.videoDataRate);
    number("framerate", fields.frameRate);
    text("audiocodecid", "mp4a");
    number("audiodatarate", fields.audioDataRate);
    number("audiosamplerate", fields.audioSampleRate);
    number("audiosamplesize", 16);
    const std::string stereoName = "stereo";
    AVal stereo = aval(stereoName);
    if (at) at = AMF_EncodeNamedBoolean(at, end, &stereo, fields.stereo ? 1 : 0);
    text("encoder", fields.encoder);
    // The end needs three bytes: an empty name (two zero bytes) and AMF_OBJECT_END.
    if (!at || end - at < 3) return std::nullopt;
    *at++ = 0;
    *at++ = 0;
    *at++ = AMF_OBJECT_END;
    // Only the bytes written are returned, not the whole 2 KiB.
    return std::vector<uint8_t>(buffer.data(), at);
}
