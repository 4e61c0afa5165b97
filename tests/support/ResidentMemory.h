#pragma once
// A process's resident memory, for the tests that check what a picture or a stream leaves behind.
#include <unistd.h>

#include <fstream>
#include <string>

// In MiB, from /proc/<pid>/statm; this process's own when no process is named.
inline double residentMiB(pid_t pid = 0) {
    std::ifstream statm(pid ? "/proc/" + std::to_string(pid) + "/statm" : std::string("/proc/self/statm"));
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024 * 1024);
}
