/*
 * These tests cover two parts of reachability. The first is RouteTableSource: it reads route
 * tables and interface files that RouteTree writes under a temporary directory, and it judges the
 * status from the default route and its interface. The second is the Reachability monitor. The
 * fixture installs a fake source with setSource and records every kChangedNotification that
 * reaches the default NotificationCenter. The monitor tests check that a monitor posts only real
 * changes, only while started, notices a change its source does not announce, and posts nothing
 * once it is gone.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/base/NotificationCenter.h"
#include "platform/base/Paths.h"
#include "platform/net/Reachability.h"
#include "tests/support/ManualClockTest.h"

namespace {

using net::NetworkStatus;
using net::Reachability;

// These are the header columns of the IPv4 route table; the source sees this line and then one
// tab-separated line for each route.
constexpr const char* kRouteHeader =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

std::string ipv4Route(const std::string& interface, const std::string& destination, const std::string& flags,
                      const std::string& mask) {
    // Every field is hex text as the table holds it; the gateway and the counters are fixed, and
    // only the interface, destination, flags and mask vary between cases.
    return interface + "\t" + destination + "\t010200C0\t" + flags + "\t0\t0\t0\t" + mask + "\t0\t0\t0\n";
}

std::string ipv6Route(const std::string& destination, const std::string& prefix, const std::string& flags,
                      const std::string& interface) {
    // This is a space-separated IPv6 route line. The prefix length is hex, so "00" makes the route
    // cover every address and "40" makes it a prefix route.
    return destination + " " + prefix + " 00000000000000000000000000000000 00 fd000000000000000000000000000001 " +
           "00000400 00000002 00000000 " + flags + " " + interface + "\n";
}

// A proc and sys tree laid out by the test.
class RouteTree {
public:
    RouteTree() {
        std::string pattern = base::Paths::temporary() + "/routes-XXXXXX";
        // mkdtemp replaces the X's in the string's own buffer, so after this call pattern names
        // the directory it created.
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        root_ = pattern;
        std::filesystem::create_directories(root_ + "/proc/net");
    }
    void routes(const std::string& ipv4, const std::string& ipv6 = "") {
        // Both tables are rewritten on each call, so a case never sees the routes of the case
        // before it; IPv6 defaults to an empty table.
        std::ofstream(root_ + "/proc/net/route") << kRouteHeader << ipv4;
        std::ofstream(root_ + "/proc/net/ipv6_route") << ipv6;
    }
    void interface(const std::string& name, int type, const std::string& uevent = "") {
        auto folder = root_ + "/sys/class/net/" + name;
        std::filesystem::create_directories(folder);
        std::ofstream(folder + "/type") << type << "\n";
        // Each interface gets a type number and a uevent file that starts with its INTERFACE line
        // and optionally adds DEVTYPE.
        std::ofstream(folder + "/uevent") << "INTERFACE=" << name << "\n" << uevent;
    }
    // A new source is built on every call, so the status reflects the files as they are at that
    // moment.
    NetworkStatus status() { return net::RouteTableSource(root_ + "/proc", root_ + "/sys").currentStatus(); }

private:
    std::string root_;
};

TEST(RouteTableSource, DefaultRouteAndItsInterfaceGiveTheStatus) {
    const std::string everywhere = "00000000";
    const std::string ipv6Everywhere = "00000000000000000000000000000000";
    struct Case {
        const char* name;
        std::string ipv4;
        std::string ipv6;
        NetworkStatus expected;
    } cases[] = {
        {"no default route", ipv4Route("eth0", "000200C0", "0001", "00FFFFFF"), "", NetworkStatus::NotReachable},
        {"ethernet default", ipv4Route("eth0", everywhere, "0003", everywhere), "", NetworkStatus::ReachableViaWiFi},
        {"wireless default", ipv4Route("wlan0", everywhere, "0003", everywhere), "", NetworkStatus::ReachableViaWiFi},
        {"modem default", ipv4Route("wwan0", everywhere, "0003", everywhere), "", NetworkStatus::ReachableViaWWAN},
        {"point-to-point default", ipv4Route("ppp0", everywhere, "0003", everywhere), "",
         NetworkStatus::ReachableViaWWAN},
        {"raw-IP modem link", ipv4Route("rmnet_data0", everywhere, "0003", everywhere), "",
         NetworkStatus::ReachableViaWWAN},
        {"default route down", ipv4Route("eth0", everywhere, "0002", everywhere), "", NetworkStatus::NotReachable},
        {"reject route", ipv4Route("eth0", everywhere, "0201", everywhere), "", NetworkStatus::NotReachable},
        {"IPv6 only", "", ipv6Route(ipv6Everywhere, "00", "00000003", "eth0"), NetworkStatus::ReachableViaWiFi},
        {"IPv6 reject on loopback", "", ipv6Route(ipv6Everywhere, "00", "00200200", "lo"),
         NetworkStatus::NotReachable},
        {"IPv6 prefix route only", "", ipv6Route("fd000000000000000000000000000000", "40", "00000001", "eth0"),
         NetworkStatus::NotReachable},
    };
    // The interfaces are written once; only the routes change from case to case.
    RouteTree tree;
    tree.interface("eth0", 1);
    tree.interface("wlan0", 1, "DEVTYPE=wlan\n");
    tree.interface("wwan0", 65534, "DEVTYPE=wwan\n");
    tree.interface("ppp0", 512);
    tree.interface("rmnet_data0", 519);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tree.routes(c.ipv4, c.ipv6);
        EXPECT_EQ(tree.status(), c.expected);
    }
}

TEST(RouteTableSource, MissingTablesMeanNotReachable) {
    // Missing tables give NotReachable rather than an error.
    EXPECT_EQ(net::RouteTableSource("/nonexistent/proc", "/nonexistent/sys").currentStatus(),
              NetworkStatus::NotReachable);
}

class ReachabilityMonitor : public ManualClockTest {
protected:
    void SetUp() override {
        // The fake is installed before any monitor is created, so every monitor in these tests
        // reads it.
        Reachability::setSource(fake_);
        base::NotificationCenter::defaultCenter().addObserver(
            this, Reachability::kChangedNotification, nullptr, nullptr,
            [this](const base::Notification& notification) {
                senders_.push_back(notification.object);
                // A status absent from userInfo records -1, which no expectation matches.
                statuses_.push_back(notification.userInfo.value("status", -1));
            });
    }
    void TearDown() override {
        // The observer goes first, then the source, so nothing posted while tearing down is
        // recorded.
        base::NotificationCenter::defaultCenter().removeObserver(this);
        Reachability::setSource(nullptr);
        ManualClockTest::TearDown();
    }

    std::shared_ptr<net::FakeReachabilitySource> fake_ = std::make_shared<net::FakeReachabilitySource>();
    std::vector<const void*> senders_;
    std::vector<int> statuses_;
};

TEST_F(ReachabilityMonitor, PostsOnlyChangesWhileStarted) {
    auto monitor = Reachability::reachabilityForInternetConnection();
    EXPECT_TRUE(monitor->startNotifier());
    // The fake reports ReachableViaWiFi before any setStatus.
    EXPECT_EQ(monitor->currentReachabilityStatus(), NetworkStatus::ReachableViaWiFi);

    fake_->setStatus(NetworkStatus::NotReachable);
    loop().runUntilIdle();
    fake_->setStatus(NetworkStatus::NotReachable);
    loop().runUntilIdle();
    // The repeated NotReachable posts nothing, so the three changes give two posts, 0 and then 1,
    // both sent by the monitor.
    fake_->setStatus(NetworkStatus::ReachableViaWWAN);
    loop().runUntilIdle();
    EXPECT_EQ(statuses_, (std::vector<int>{0, 1}));
    EXPECT_EQ(senders_, (std::vector<const void*>{monitor.get(), monitor.get()}));
    EXPECT_EQ(Reachability::describe(monitor->currentReachabilityStatus()), "cell");

    monitor->stopNotifier();
    // The monitor is stopped, so even 10 units after this change nothing more is posted.
    fake_->setStatus(NetworkStatus::ReachableViaWiFi);
    loop().advance(10);
    EXPECT_EQ(statuses_.size(), 2u);
}

// A source that changes without saying so, as the route table does.
class SilentSource : public net::ReachabilitySource {
public:
    // This source never announces its changes, so the monitor only learns of them when it checks.
    NetworkStatus currentStatus() override { return status; }
    NetworkStatus status = NetworkStatus::ReachableViaWiFi;
};

TEST_F(ReachabilityMonitor, NoticesASilentChangeAtTheNextCheck) {
    auto source = std::make_shared<SilentSource>();
    // This replaces the fixture's fake, so the monitor reads this source.
    Reachability::setSource(source);
    auto monitor = Reachability::reachabilityForInternetConnection();
    monitor->startNotifier();
    loop().runUntilIdle();
    source->status = NetworkStatus::NotReachable;
    loop().advance(2.0 - 0.1);
    EXPECT_TRUE(statuses_.empty());
    // Nothing is posted at 1.9 units after the change, and the post arrives by 2.1, so the next
    // check falls in between.
    loop().advance(0.2);
    EXPECT_EQ(statuses_, (std::vector<int>{0}));
}

TEST_F(ReachabilityMonitor, AMonitorThatIsGoneIsNotCalled) {
    auto monitor = Reachability::reachabilityForInternetConnection();
    monitor->startNotifier();
    // The monitor is destroyed while started; the change after this must post nothing.
    monitor.reset();
    fake_->setStatus(NetworkStatus::NotReachable);
    loop().advance(10);
    EXPECT_TRUE(statuses_.empty());
}

}  // namespace
