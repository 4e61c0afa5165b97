#pragma once
// Tells whether the internet can be reached and over what: not at all, a cellular link or Wi-Fi
// (any other link that is not cellular counts as Wi-Fi, as the phone treats it). A started monitor
// checks its source every few seconds on the main run loop and posts kChangedNotification (object:
// the monitor) on the main thread when the status changes. The source is process-wide: the Linux
// route table by default; tests swap in a FakeReachabilitySource and drive it.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "platform/base/WeakCalls.h"

namespace base {
class Timer;
}

namespace net {

// The numbers the application logs and compares.
enum class NetworkStatus { NotReachable = 0, ReachableViaWWAN = 1, ReachableViaWiFi = 2 };

// Where the status comes from.
class ReachabilitySource {
public:
    virtual ~ReachabilitySource() = default;
    // May be called on the main thread every few seconds: keep it cheap.
    virtual NetworkStatus currentStatus() = 0;
};

// Reads the default routes: an IPv4 or IPv6 default route that is up (and not a reject route)
// on an interface other than loopback makes the network reachable; the interface's kind decides
// cellular (PPP, raw-IP and "wwan"/"rmnet"/"wwp" devices) or Wi-Fi (the rest).
class RouteTableSource : public ReachabilitySource {
public:
    // Roots of the proc and sys trees, for tests that lay out their own.
    explicit RouteTableSource(std::string procRoot = "/proc", std::string sysRoot = "/sys");
    NetworkStatus currentStatus() override;

private:
    std::string defaultRouteInterface() const;
    bool isCellular(const std::string& interface) const;

    std::string procRoot_;
    std::string sysRoot_;
};

// A source whose status a test sets; every started monitor checks again at once.
class FakeReachabilitySource : public ReachabilitySource {
public:
    explicit FakeReachabilitySource(NetworkStatus status = NetworkStatus::ReachableViaWiFi) : status_(status) {}
    NetworkStatus currentStatus() override { return status_; }
    void setStatus(NetworkStatus status);

private:
    std::atomic<NetworkStatus> status_;
};

class Reachability : public std::enable_shared_from_this<Reachability>, public base::WeakCalls<Reachability> {
public:
    static constexpr const char* kChangedNotification = "kNetworkReachabilityChangedNotification";
    static constexpr double kPollInterval = 2.0;

    // A monitor for the internet connection on the process-wide source.
    static std::shared_ptr<Reachability> reachabilityForInternetConnection();

    // The process-wide source; nullptr restores the route table.
    static void setSource(std::shared_ptr<ReachabilitySource> source);
    static std::shared_ptr<ReachabilitySource> source();
    // Every started monitor checks on the main loop now instead of at its next poll.
    static void sourceDidChange();

    // Main thread. Starting again is harmless; stop on leaving the screen that started it.
    bool startNotifier();
    void stopNotifier();
    // Asks the source now.
    NetworkStatus currentReachabilityStatus() const;
    // "no", "cell" or "wifi".
    static std::string describe(NetworkStatus status);

    Reachability() = default;
    ~Reachability();
    Reachability(const Reachability&) = delete;
    Reachability& operator=(const Reachability&) = delete;

private:
    void check();

    std::shared_ptr<base::Timer> timer_;
    NetworkStatus lastStatus_ = NetworkStatus::NotReachable;
};

}  // namespace net
