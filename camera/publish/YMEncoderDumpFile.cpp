/*
 * Writes encoder output bytes to a file in the documents folder, opened at construction and
 * flushed after each append; nothing is written while disabled, unopened, or given no bytes.
 */
#include "camera/publish/YMEncoderDumpFile.h"

#include "platform/base/Log.h"
#include "platform/base/Paths.h"

YMEncoderDumpFile::YMEncoderDumpFile(const std::string& fileName)
    : path_(base::Paths::documents() + "/" + fileName), file_(std::fopen(path_.c_str(), "wb")) {
    base::Log::log(path_);
}

YMEncoderDumpFile::~YMEncoderDumpFile() {
    if (file_) std::fclose(file_);
}

void YMEncoderDumpFile::append(std::span<const uint8_t> bytes) {
    if (!enabled_ || !file_ || bytes.empty()) return;
    std::fwrite(bytes.data(), 1, bytes.size(), file_);
    std::fflush(file_);
}
