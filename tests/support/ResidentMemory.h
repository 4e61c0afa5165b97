#pragma once
// A process's resident memory, for the tests that check what a picture or a stream leaves behind
// or how far an input makes it grow.
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>

// In MiB, from /proc/<pid>/statm; this process's own when no process is named.
inline double residentMiB(pid_t pid = 0) {
    std::ifstream statm(pid ? "/proc/" + std::to_string(pid) + "/statm" : std::string("/proc/self/statm"));
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024 * 1024);
}

// Peak resident memory of this process (VmHWM), in bytes, after `reset` has made it the present;
// -1 when the kernel does not say.
inline int64_t peakResidentBytes(bool reset) {
    if (reset) std::ofstream("/proc/self/clear_refs") << "5";
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmHWM:")) return std::stoll(line.substr(6)) * 1024;
    }
    return -1;
}
