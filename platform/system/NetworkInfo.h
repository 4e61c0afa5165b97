#pragma once
// The phone's cellular radio as the application sees it: the radio access technology of the
// current data service (GPRS up to 5G), or none without a cellular service. A Linux machine has
// no cellular radio, so the technology is none until a test or the demo sets one. Each change
// posts kRadioAccessTechnologyDidChangeNotification on the default notification centre, on the
// thread that made the change: as on the phone, observers must not assume the main thread.
#include <optional>
#include <string>

namespace sys {

// The technologies' names, as the phone reports them.
namespace RadioAccessTechnology {
inline constexpr const char* kGPRS = "RadioAccessTechnologyGPRS";
inline constexpr const char* kEdge = "RadioAccessTechnologyEdge";
inline constexpr const char* kWCDMA = "RadioAccessTechnologyWCDMA";
inline constexpr const char* kHSDPA = "RadioAccessTechnologyHSDPA";
inline constexpr const char* kHSUPA = "RadioAccessTechnologyHSUPA";
inline constexpr const char* kCDMA1x = "RadioAccessTechnologyCDMA1x";
inline constexpr const char* kCDMAEVDORev0 = "RadioAccessTechnologyCDMAEVDORev0";
inline constexpr const char* kCDMAEVDORevA = "RadioAccessTechnologyCDMAEVDORevA";
inline constexpr const char* kCDMAEVDORevB = "RadioAccessTechnologyCDMAEVDORevB";
inline constexpr const char* kEHRPD = "RadioAccessTechnologyeHRPD";
inline constexpr const char* kLTE = "RadioAccessTechnologyLTE";
inline constexpr const char* kNR = "RadioAccessTechnologyNR";
inline constexpr const char* kNRNSA = "RadioAccessTechnologyNRNSA";
}  // namespace RadioAccessTechnology

class NetworkInfo {
public:
    static constexpr const char* kRadioAccessTechnologyDidChangeNotification =
        "ServiceRadioAccessTechnologyDidChangeNotification";

    // Every instance reads the one radio of the process.
    NetworkInfo() = default;

    // A RadioAccessTechnology name, or nullopt without a cellular data service.
    std::optional<std::string> currentRadioAccessTechnology() const;

    // Tests and the demo: posts the change notice when the technology differs.
    static void setRadioAccessTechnology(std::optional<std::string> technology);
    // No technology, without a notice.
    static void resetForTesting();
};

}  // namespace sys
