#pragma once
// The process's resident memory, for the tests that check what a picture or a stream leaves behind.
#include <unistd.h>

#include <fstream>

// In MiB, from /proc/self/statm.
inline double residentMiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024 * 1024);
}
