#pragma once
// Streams made for the purpose: the test clip's pictures and sound, each packet stamped anew by a
// scenario (sound ahead of the pictures, behind them, jumping, missing for a while) and written as
// FLV in the clip's order, not sorted by the new times, as a camera whose sound and picture clocks
// disagree sends them. Live: into a named pipe that a player opens as its input, each packet when
// its time in the clip comes. Or all at once into a file.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace playertest {

struct Scenario {
    // The new time (seconds) of a packet that the clip has at `time`; none leaves it out.
    using Stamp = std::function<std::optional<double>(double time)>;
    Stamp picture = [](double time) { return time; };
    Stamp sound = [](double time) { return time; };
    // Live streams: when the packet that the clip has at `time` is written, in seconds after the
    // stream began (a server that sends what it holds ahead of the present, or falls behind).
    std::function<double(double time)> sentAt = [](double time) { return time; };
};

class MadeStream {
public:
    // Writes to a new named pipe from a thread of its own, starting when a reader opens it; null
    // when the pipe cannot be made.
    static std::unique_ptr<MadeStream> live(const std::string& clip, Scenario scenario);
    // False when the clip cannot be read or the file written.
    static bool writeFile(const std::string& clip, const Scenario& scenario, const std::string& path);

    ~MadeStream();
    MadeStream(const MadeStream&) = delete;
    MadeStream& operator=(const MadeStream&) = delete;

    const std::string& path() const { return path_; }
    // The clip's time of the last packet written; negative before any.
    double writtenUpTo() const { return writtenUpTo_; }

private:
    explicit MadeStream(std::string path) : path_(std::move(path)) {}

    std::string path_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> finished_{false};
    std::atomic<double> writtenUpTo_{-1};
    std::thread writer_;
};

}  // namespace playertest
