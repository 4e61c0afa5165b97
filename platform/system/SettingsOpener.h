#pragma once
// Opens the application's own page in the system Settings, where the person can allow what they
// once refused (notifications, camera, microphone). There is no Settings application here: the
// opener records each request, and tests read the count.
#include <atomic>

namespace sys {

class SettingsOpener {
public:
    static SettingsOpener& shared();

    void openApplicationSettings();
    int openCount() const { return openCount_.load(); }
    void resetForTesting() { openCount_ = 0; }

    SettingsOpener(const SettingsOpener&) = delete;
    SettingsOpener& operator=(const SettingsOpener&) = delete;

private:
    SettingsOpener() = default;
    std::atomic<int> openCount_{0};
};

}  // namespace sys
