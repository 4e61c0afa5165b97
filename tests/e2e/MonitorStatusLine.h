#pragma once
// The last status line a `zorvik monitor` process printed ("[monitor] frames=... size=... via=...
// moving=0|1 color=R,G,B sound=... live=... offline=... reconnect=... title=... status=..."), read back
// into its fields, and a wait on the main run loop until a monitor shows what a test expects.
#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "platform/base/RunLoop.h"
#include "tests/support/ChildProcess.h"

struct MonitorStatus {
    uint64_t frames = 0;
    std::string size;
    std::string via;
    bool moving = false;  // at least 5 new pictures in each of the last 5 seconds
    std::optional<std::array<int, 3>> colour;  // red, green, blue; none before a picture
    std::optional<int> sound;                  // dBFS of the last sound played; none over RTMP
    bool live = false;
    bool offline = false;
    bool reconnect = false;
    std::string status;
};

inline std::optional<MonitorStatus> lastMonitorStatus(const std::string& output) {
    const auto at = output.rfind("[monitor] frames=");
    if (at == std::string::npos) return std::nullopt;
    const auto end = output.find('\n', at);
    if (end == std::string::npos) return std::nullopt;  // a line still being written
    const auto line = output.substr(at, end - at);
    const auto field = [&](const std::string& name) {
        const auto start = line.find(" " + name + "=");
        if (start == std::string::npos) return std::string();
        const auto valueStart = start + name.size() + 2;
        if (name == "status") return line.substr(valueStart);
        return line.substr(valueStart, line.find(' ', valueStart) - valueStart);
    };
    MonitorStatus status;
    status.frames = std::stoull(line.substr(std::string("[monitor] frames=").size()));
    status.size = field("size");
    status.via = field("via");
    status.moving = field("moving") == "1";
    std::array<int, 3> colour{};
    if (std::sscanf(field("color").c_str(), "%d,%d,%d", &colour[0], &colour[1], &colour[2]) == 3) status.colour = colour;
    int sound = 0;
    if (std::sscanf(field("sound").c_str(), "%d", &sound) == 1) status.sound = sound;
    status.live = field("live") == "1";
    status.offline = field("offline") == "1";
    status.reconnect = field("reconnect") == "1";
    status.status = field("status");
    return status;
}

// Waits until the monitor's last status line satisfies the predicate; `status` keeps the last one read.
inline bool monitorShows(const ChildProcess& monitor, const std::function<bool(const MonitorStatus&)>& predicate,
                         double seconds, std::optional<MonitorStatus>& status) {
    return base::RunLoop::main().runUntil(
        [&] {
            status = lastMonitorStatus(monitor.output());
            return status && predicate(*status);
        },
        seconds);
}
