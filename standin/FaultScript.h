#pragma once
// The faults a test scripted, per path, each with how many more requests it answers. Request
// threads take faults while a test scripts new ones.
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "standin/StandinServer.h"

namespace standin {

class FaultScript {
public:
    // times < 0: every request to the path, until cleared. A new fault for a path replaces the old.
    void add(const std::string& path, Fault fault, int times);
    // The fault for this request to the path, counting it against the limit.
    std::optional<Fault> take(const std::string& path);
    void clear();

private:
    struct Entry {
        Fault fault;
        int remaining;
    };
    std::mutex mutex_;
    std::map<std::string, Entry> entries_;
};

}  // namespace standin
