#pragma once
// The analytics SDK. The application only configures it at launch with its default
// configuration; nothing is sent anywhere. Configuring twice is a programming error, as it is
// for the SDK (std::logic_error).
#include <atomic>

namespace sys {

class Analytics {
public:
    static Analytics& shared();

    void configure();
    bool isConfigured() const { return configured_; }

    void resetForTesting() { configured_ = false; }

    Analytics(const Analytics&) = delete;
    Analytics& operator=(const Analytics&) = delete;

private:
    Analytics() = default;
    std::atomic<bool> configured_ = false;
};

}  // namespace sys
