/*
 * Formats, appends and reads the event journal with POSIX file calls. formatLine builds one line
 * from an event that oneLineEvent has stripped of line breaks. append opens the file on each call
 * in append mode, empties it once it has passed kMaxBytes, and then writes. readTail reads the
 * last bytes with pread, trims them to a line start, and passes them through lenientUtf8.
 * lenientUtf8 keeps only the sequences that validSequenceLength accepts.
 */
#include "DiagnosticsJournal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>

namespace {

// Integer division truncates: 1572864 available bytes give availMB=1.
constexpr uint64_t kBytesPerMiB = 1048576;
constexpr const char* kReplacementCharacter = "\xEF\xBF\xBD";

std::string localTimestamp(double wallTime) {
    // floor drops the fraction of a second; %z then writes the local zone's offset after the time.
    auto seconds = static_cast<time_t>(std::floor(wallTime));
    tm local{};
    localtime_r(&seconds, &local);
    char text[40];
    auto length = strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
    return std::string(text, length);
}

// write may take only part of the bytes, so the loop continues from where it stopped; EINTR is
// retried and any other error gives up.
bool writeAll(int fd, const std::string& bytes) {
    size_t written = 0;
    while (written < bytes.size()) {
        auto result = write(fd, bytes.data() + written, bytes.size() - written);
        if (result < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        written += static_cast<size_t>(result);
    }
    return true;
}

// Length of the valid UTF-8 sequence at `at`, or 0 when it is not one.
size_t validSequenceLength(const std::string& bytes, size_t at) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    auto lead = byte(at);
    if (lead < 0x80) return 1;
    size_t length;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    // Leads C0 and C1 are left out because they could only start overlong two-byte forms.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // overlong
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;   // overlong
        if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
        return 0;
    }
    // A sequence cut short at the end is invalid, so only its lead byte is replaced and the
    // following bytes are examined one at a time.
    if (at + length > bytes.size()) return 0;
    // The second byte is checked against the range narrowed for this lead; later bytes only need
    // to be continuation bytes. For example, ED A0 80 fails here because A0 is above 9F.
    if (byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (size_t i = 2; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
    }
    return length;
}

}  // namespace

std::string DiagnosticsJournal::oneLineEvent(const std::string& event) {
    auto line = event;
    std::replace(line.begin(), line.end(), '\r', ' ');
    std::replace(line.begin(), line.end(), '\n', ' ');
    return line;
}

std::string DiagnosticsJournal::formatLine(const std::string& event, double wallTime, uint64_t availableBytes) {
    char megabytes[24];
    // A 64-bit count has at most 20 digits, so 24 chars always fit.
    auto end = std::to_chars(megabytes, megabytes + sizeof megabytes, availableBytes / kBytesPerMiB).ptr;
    return localTimestamp(wallTime) + " ev=" + event + " availMB=" + std::string(megabytes, end) + "\n";
}

bool DiagnosticsJournal::append(const std::string& line) const {
    // O_APPEND puts each write at the current end; 0600 applies only when the file is created.
    int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    struct stat info {};
    bool ok = fstat(fd, &info) == 0;
    // The size is checked before writing, so the file holds at most kMaxBytes plus one line. If
    // truncation fails, the line is not written.
    if (ok && info.st_size > kMaxBytes) ok = ftruncate(fd, 0) == 0;
    ok = ok && writeAll(fd, line);
    close(fd);
    return ok;
}

std::string DiagnosticsJournal::readTail(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "";
    struct stat info {};
    std::string window;
    if (fstat(fd, &info) == 0 && info.st_size > 0) {
        // One byte before the window tells whether it already starts at a line.
        int64_t start = std::max<int64_t>(0, info.st_size - kTailBytes - 1);
        window.resize(static_cast<size_t>(info.st_size - start));
        auto got = pread(fd, window.data(), window.size(), start);
        // When pread fails (-1) or reads nothing, the window is left empty.
        window.resize(got > 0 ? static_cast<size_t>(got) : 0);
        if (start > 0 && !window.empty()) {
            auto lineBreak = window.find('\n');
            bool lineStartsInside = lineBreak != std::string::npos && lineBreak + 1 < window.size();
            // When there is no line break, or it is the last byte, only the extra leading byte is
            // dropped and the cut line is kept.
            window.erase(0, lineStartsInside ? lineBreak + 1 : 1);
        }
    }
    close(fd);
    return lenientUtf8(window);
}

std::string DiagnosticsJournal::lenientUtf8(const std::string& bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (size_t at = 0; at < bytes.size();) {
        if (auto length = validSequenceLength(bytes, at)) {
            text.append(bytes, at, length);
            at += length;
        } else {
            text += kReplacementCharacter;
            ++at;
        }
    }
    return text;
}
