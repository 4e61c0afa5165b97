#pragma once
// The process's thermal state, as the phone reports it (nominal, fair, serious, critical), and
// the notice posted when it changes. The machine has no thermal sensor the application may
// read, so the state is the Config value "thermal_state" (0-3, default nominal) until a test or
// the demo sets it; each change is posted on the default notification centre.
#include <mutex>
#include <optional>

namespace sys {

enum class ThermalLevel { nominal = 0, fair = 1, serious = 2, critical = 3 };

class ThermalState {
public:
    static constexpr const char* kDidChangeNotification = "ProcessInfoThermalStateDidChangeNotification";

    static ThermalLevel current();
    // Posts the change notice (no object, no userInfo) when the level differs.
    static void set(ThermalLevel level);
    // Back to the configured level, without a notice.
    static void resetForTesting();

private:
    static std::mutex& mutex();
    static std::optional<ThermalLevel>& override();
};

}  // namespace sys
