#pragma once
// The encoders' debug dump: a file in the Documents folder, created (or emptied) when the encoder
// is made and closed with it. Bytes are written only while the dump is switched on, which the
// application never does; a developer switches it on to look at the raw stream.
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

class EncoderDumpFile {
public:
    explicit EncoderDumpFile(const std::string& fileName);
    ~EncoderDumpFile();

    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }
    const std::string& path() const { return path_; }
    // Writes and flushes only while enabled.
    void append(std::span<const uint8_t> bytes);

    EncoderDumpFile(const EncoderDumpFile&) = delete;
    EncoderDumpFile& operator=(const EncoderDumpFile&) = delete;

private:
    std::string path_;
    std::FILE* file_ = nullptr;
    bool enabled_ = false;
};
