/*
 * Finds the last status line in a process's captured output and splits it into fields, returning
 * nullopt only when there is no such line. Each field is the text after " name=" up to the next
 * space, except status, which runs to the end of the line and may hold spaces. A missing field
 * reads as empty, so its flag is false.
 */
#pragma once
// The status line a `zorvik monitor CODE` process prints every second ("[monitor] frames=...
// size=... live=... offline=... reconnect=... title=... status=..."), read back into its fields.
#include <cstdint>
#include <optional>
#include <string>

struct MonitorStatus {
    uint64_t frames = 0;
    std::string size;
    bool live = false;
    bool offline = false;
    bool reconnect = false;
    std::string status;
};

inline std::optional<MonitorStatus> lastStatus(const std::string& output) {
    const auto at = output.rfind("[monitor] frames=");
    if (at == std::string::npos) return std::nullopt;
    // Without a newline, find returns npos and substr keeps the rest of the output, even a partly
    // written line.
    const auto line = output.substr(at, output.find('\n', at) - at);
    const auto field = [&](const std::string& name) {
        const auto start = line.find(" " + name + "=");
        if (start == std::string::npos) return std::string();
        const auto valueStart = start + name.size() + 2;
        if (name == "status") return line.substr(valueStart);
        return line.substr(valueStart, line.find(' ', valueStart) - valueStart);
    };
    MonitorStatus status;
    // stoull reads the digits after "frames=" and throws when there are none.
    status.frames = std::stoull(line.substr(std::string("[monitor] frames=").size()));
    status.size = field("size");
    status.live = field("live") == "1";
    status.offline = field("offline") == "1";
    status.reconnect = field("reconnect") == "1";
    status.status = field("status");
    return status;
}
