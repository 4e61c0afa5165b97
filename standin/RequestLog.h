#pragma once
// Every request the stand-in received, in arrival order, for tests to assert on. Request threads
// append while a test reads; readers get copies.
#include <mutex>
#include <vector>

#include "standin/StandinServer.h"

namespace standin {

class RequestLog {
public:
    void append(RecordedRequest request);
    std::vector<RecordedRequest> all() const;
    std::vector<RecordedRequest> to(const std::string& path) const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<RecordedRequest> requests_;
};

}  // namespace standin
