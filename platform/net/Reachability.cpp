/*
 * Works out network status from the Linux route tables under procRoot_ and the interface details
 * under sysRoot_, through a process-wide source that can be replaced. Reachability monitors poll
 * that source on a timer and post kChangedNotification when the status changes. A call to
 * setSource, or a status set on the fake source, posts a check of every started monitor to the
 * main run loop. The source slot and the started-monitors list are shared, each guarded by its own
 * mutex. startNotifier must run before any notifications arrive.
 */
#include "Reachability.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/base/NotificationCenter.h"
#include "platform/base/RunLoop.h"
#include "platform/base/Paths.h"

namespace net {
namespace {

constexpr unsigned kRouteUp = 0x0001;      // RTF_UP
constexpr unsigned kRouteReject = 0x0200;  // RTF_REJECT
constexpr int kLinkTypePpp = 512;          // ARPHRD_PPP
constexpr int kLinkTypeRawIp = 519;        // ARPHRD_RAWIP: modem data links

// This mutex guards sourceSlot().
std::mutex sourceMutex;
std::shared_ptr<ReachabilitySource>& sourceSlot() {
    static auto* slot = new std::shared_ptr<ReachabilitySource>();  // never destroyed: polled during exit
    return *slot;
}

std::mutex monitorsMutex;
// Weak pointers are used so the list never keeps a monitor alive. Like the source slot, the list
// is never destroyed.
std::vector<std::weak_ptr<Reachability>>& startedMonitors() {
    static auto* monitors = new std::vector<std::weak_ptr<Reachability>>();
    return *monitors;
}

// Unparsable text reads as 0, so a route with unreadable flags counts as not up. "0003" reads as
// 3, which has the up bit set.
unsigned hexValue(const std::string& text) {
    try {
        return static_cast<unsigned>(std::stoul(text, nullptr, 16));
    } catch (const std::exception&) {
        return 0;
    }
}

// Flags 0x0003 pass; 0x0201 fails on the reject bit, and 0x0000 fails because the route is not up.
bool isUsableDefault(const std::string& interface, unsigned flags) {
    return interface != "lo" && (flags & kRouteUp) && !(flags & kRouteReject);
}

// "Iface Destination Gateway Flags RefCnt Use Metric Mask ..." after a header line.
std::string ipv4DefaultInterface(const std::string& path) {
    // A missing file yields no lines and so "". The first line is the header. The first usable
    // default route in table order wins: for example, "eth0" with destination and mask 00000000
    // and flags 0003 returns "eth0".
    std::ifstream table(path);
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string interface, destination, gateway, flags, refCount, use, metric, mask;
        if (!(fields >> interface >> destination >> gateway >> flags >> refCount >> use >> metric >> mask)) continue;
        if (destination == "00000000" && mask == "00000000" && isUsableDefault(interface, hexValue(flags))) {
            return interface;
        }
    }
    return "";
}

// "destination prefix source prefix next-hop metric refcount use flags interface", no header.
std::string ipv6DefaultInterface(const std::string& path) {
    std::ifstream table(path);
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string destination, prefix, source, sourcePrefix, nextHop, metric, refCount, use, flags, interface;
        if (!(fields >> destination >> prefix >> source >> sourcePrefix >> nextHop >> metric >> refCount >> use >>
              flags >> interface)) {
            continue;
        }
        // A default route has prefix length 00 and an all-zero destination; unlike the IPv4 table,
        // this table has no header line to skip.
        bool everywhere = prefix == "00" && std::all_of(destination.begin(), destination.end(), [](char c) { return c == '0'; });
        if (everywhere && isUsableDefault(interface, hexValue(flags))) return interface;
    }
    return "";
}

// A missing file reads as "", which std::atoi turns into 0, so the link-type test then fails.
std::string readFile(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace

RouteTableSource::RouteTableSource(std::string procRoot, std::string sysRoot)
    : procRoot_(std::move(procRoot)), sysRoot_(std::move(sysRoot)) {}

// Any interface that is not cellular counts as WiFi, including wired links.
NetworkStatus RouteTableSource::currentStatus() {
    auto interface = defaultRouteInterface();
    if (interface.empty()) return NetworkStatus::NotReachable;
    return isCellular(interface) ? NetworkStatus::ReachableViaWWAN : NetworkStatus::ReachableViaWiFi;
}

// The IPv6 table is consulted only when there is no usable IPv4 default route.
std::string RouteTableSource::defaultRouteInterface() const {
    auto interface = ipv4DefaultInterface(procRoot_ + "/net/route");
    return interface.empty() ? ipv6DefaultInterface(procRoot_ + "/net/ipv6_route") : interface;
}

bool RouteTableSource::isCellular(const std::string& interface) const {
    // The name comes from the kernel's table, yet it becomes part of a path: keep it one component.
    if (!base::Paths::isPlainFileName(interface)) return false;
    auto folder = sysRoot_ + "/class/net/" + interface;
    // The checks run in order: link type, then the uevent DEVTYPE, then the name prefix. For
    // example, "rmnet_data0" passes only on its prefix when the first two checks find nothing.
    int linkType = std::atoi(readFile(folder + "/type").c_str());
    if (linkType == kLinkTypePpp || linkType == kLinkTypeRawIp) return true;
    if (readFile(folder + "/uevent").find("DEVTYPE=wwan") != std::string::npos) return true;
    for (const char* prefix : {"wwan", "wwp", "rmnet"}) {
        if (interface.rfind(prefix, 0) == 0) return true;
    }
    return false;
}

// The change reaches monitors through sourceDidChange, on a later turn of the main run loop.
void FakeReachabilitySource::setStatus(NetworkStatus status) {
    status_ = status;
    Reachability::sourceDidChange();
}

// Each call returns a new monitor, which stays silent until startNotifier is called.
std::shared_ptr<Reachability> Reachability::reachabilityForInternetConnection() {
    return std::make_shared<Reachability>();
}

void Reachability::setSource(std::shared_ptr<ReachabilitySource> source) {
    {
        // The lock is released before sourceDidChange runs. Passing null makes the next call to
        // source() create a RouteTableSource.
        std::lock_guard lock(sourceMutex);
        sourceSlot() = std::move(source);
    }
    sourceDidChange();
}

std::shared_ptr<ReachabilitySource> Reachability::source() {
    std::lock_guard lock(sourceMutex);
    auto& slot = sourceSlot();
    if (!slot) slot = std::make_shared<RouteTableSource>();
    return slot;
}

// Strong references are copied under the lock and checked after it is released. check may post a
// notification whose observers start or stop monitors, which takes monitorsMutex again; std::mutex
// is not recursive, so holding the lock here would deadlock.
void Reachability::sourceDidChange() {
    base::RunLoop::main().post([] {
        std::vector<std::shared_ptr<Reachability>> monitors;
        {
            std::lock_guard lock(monitorsMutex);
            for (const auto& weak : startedMonitors()) {
                if (auto monitor = weak.lock()) monitors.push_back(monitor);
            }
        }
        for (const auto& monitor : monitors) monitor->check();
    });
}

// A second call does nothing while timer_ is set. The status recorded here is the baseline, so
// starting a monitor does not itself post a notification. Expired entries are pruned on each
// start, so the list does not grow.
bool Reachability::startNotifier() {
    if (timer_) return true;
    lastStatus_ = currentReachabilityStatus();
    timer_ = scheduleTimer(kPollInterval, true, &Reachability::check);
    std::lock_guard lock(monitorsMutex);
    auto& monitors = startedMonitors();
    std::erase_if(monitors, [](const auto& entry) { return entry.expired(); });
    monitors.push_back(weakSelf(this));
    return true;
}

// Both this monitor and any expired entries are removed from the list.
void Reachability::stopNotifier() {
    base::Timer::cancel(timer_);
    std::lock_guard lock(monitorsMutex);
    std::erase_if(startedMonitors(), [this](const auto& entry) {
        auto monitor = entry.lock();
        return !monitor || monitor.get() == this;
    });
}

Reachability::~Reachability() {
    if (timer_) timer_->invalidate();
}

NetworkStatus Reachability::currentReachabilityStatus() const { return source()->currentStatus(); }

std::string Reachability::describe(NetworkStatus status) {
    switch (status) {
        case NetworkStatus::NotReachable: return "no";
        case NetworkStatus::ReachableViaWWAN: return "cell";
        case NetworkStatus::ReachableViaWiFi: return "wifi";
    }
    // Reached only for a value outside the three enumerators.
    return "no";
}

// The early return on an empty timer_ keeps a check that was queued before stopping from posting.
// The status is sent as its integer value under "status".
void Reachability::check() {
    if (!timer_) return;  // stopped while a check was queued
    auto status = currentReachabilityStatus();
    if (status == lastStatus_) return;
    lastStatus_ = status;
    base::NotificationCenter::defaultCenter().post(kChangedNotification, this,
                                                   {{"status", static_cast<int>(status)}});
}

}  // namespace net
