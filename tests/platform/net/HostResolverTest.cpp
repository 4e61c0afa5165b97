#include <gtest/gtest.h>

#include "platform/net/HostResolver.h"

TEST(HostResolverTest, LocalhostNamesAreLoopbackOthersResolveNormally) {
    struct Case {
        std::string host;
        std::string address;
    };
    const Case cases[] = {
        {"localhost", "127.0.0.1"},
        {"LocalHost", "127.0.0.1"},
        {"stream.zorvik.localhost", "127.0.0.1"},
        {"mqtt.zorvik.localhost.", "127.0.0.1"},
        {"10.1.2.3", "10.1.2.3"},
        {"::1", "::1"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(net::resolveHost(c.host), c.address) << c.host;
}
