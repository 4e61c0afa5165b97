#pragma once
// SIGINT and SIGTERM as events of the main run loop: made before any thread starts, it blocks the
// two signals in the whole process (threads inherit the mask) and reads them from a signal
// descriptor that the loop watches, so stopping runs as an ordinary main-loop step.
#include <functional>
#include <memory>

namespace base {
class FdWatch;
}

class StopSignals {
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Calls onStop with the signal's name on the main loop when one arrives. False when the
    // signals cannot be read.
    bool watch(std::function<void(const char* signalName)> onStop);

private:
    int fd_ = -1;
    std::shared_ptr<base::FdWatch> watch_;
};
