#pragma once
// The event journal file: one UTF-8 line per event, "<local time> ev=<event> availMB=<MiB>", that
// restarts from empty once it has grown past kMaxBytes, so it never holds much more. Also reads
// the end of a journal file for a report, from a whole line on and as valid UTF-8 whatever the
// file holds. Not thread-safe: the diagnostics queue is its only user.
#include <cstdint>
#include <string>

class DiagnosticsJournal {
public:
    static constexpr int64_t kMaxBytes = 98304;
    static constexpr int64_t kTailBytes = 16384;

    explicit DiagnosticsJournal(std::string path) : path_(std::move(path)) {}
    const std::string& path() const { return path_; }

    // The event as it can stand in one line: CR and LF become spaces.
    static std::string oneLineEvent(const std::string& event);
    // "yyyy-MM-dd'T'HH:mm:ssZ ev=<event> availMB=<bytes / 1 MiB>\n" in the local time zone.
    static std::string formatLine(const std::string& event, double wallTime, uint64_t availableBytes);

    // Appends the line in one write; a file already longer than kMaxBytes is emptied first. False
    // when the file could not be written (the line is then lost).
    bool append(const std::string& line) const;

    // The journal text to report from a file: at most its last kTailBytes, starting after the first
    // line break within them (a single longer line is kept as cut); bytes that are not UTF-8 become
    // U+FFFD. "" when the file is empty or unreadable.
    static std::string readTail(const std::string& path);
    // The bytes as UTF-8, each invalid sequence replaced by U+FFFD.
    static std::string lenientUtf8(const std::string& bytes);

private:
    std::string path_;
};
