#pragma once
// Sound files as whole blocks of samples: reading a file's first audio track back as 16-bit PCM
// (for drawing a waveform or cutting a range out of it) and writing a block of 16-bit PCM as a
// file (a recorded voice message, a cut). Formats: AAC in an M4A file, Apple Lossless in a CAF
// file, plain PCM in a WAV file. Files here are short (seconds to minutes), so a file is decoded
// or encoded in one go on the calling thread; FFmpeg does the work.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace media {

enum class AudioFileFormat { m4aAac, cafAppleLossless, wavPcm };

// What a sound file holds: rate, channels and the length of its decoded sound.
struct AudioFileInfo {
    double sampleRate = 0;
    int channels = 0;
    double durationSeconds = 0;
};

// Interleaved signed 16-bit samples at the file's own rate and channel count.
struct PcmSamples {
    double sampleRate = 0;
    int channels = 0;
    std::vector<int16_t> samples;

    int64_t frameCount() const { return channels > 0 ? int64_t(samples.size()) / channels : 0; }
    double durationSeconds() const { return sampleRate > 0 ? double(frameCount()) / sampleRate : 0; }
};

class AudioFile {
public:
    // None when the file cannot be opened or holds no audio track.
    static std::optional<AudioFileInfo> info(const std::string& path);
    // The whole first audio track, decoded; none, with the reason in `error`, when it fails.
    static std::optional<PcmSamples> read(const std::string& path, std::string* error = nullptr);
    // Sample frames [startFrame, endFrame) of the first audio track (fewer at the file's end):
    // the file is entered near the start and left at the end, so only about that range is decoded.
    static std::optional<PcmSamples> readRange(const std::string& path, int64_t startFrame, int64_t endFrame,
                                               std::string* error = nullptr);
    static constexpr int64_t kDefaultAacBitRate = 64000;

    // Writes the samples as a new file (an existing one is replaced); false, with the reason in
    // `error`, when the format cannot be written at this rate and channel count. The bit rate
    // (bit/s, above 0) applies to AAC only.
    static bool write(const std::string& path, AudioFileFormat format, const PcmSamples& pcm,
                      std::string* error = nullptr, int64_t bitRate = 0);

private:
    static bool writeFile(const std::string& path, AudioFileFormat format, const PcmSamples& pcm, std::string* error,
                          int64_t bitRate);
};

}  // namespace media
