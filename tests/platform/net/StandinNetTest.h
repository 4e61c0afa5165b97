#pragma once
// Real libcurl against the stand-in service on loopback. Each test gets its own transport as the
// process default, and lets it go before the server stops, so no kept-alive connection from one
// test holds up the server's shutdown or leaks into the next test.
#include <memory>
#include <string>

#include "platform/net/CurlTransport.h"
#include "standin/StandinServer.h"
#include "tests/support/ManualClockTest.h"

class StandinNetTest : public RealClockTest {
protected:
    void SetUp() override {
        transport_ = std::make_shared<net::CurlTransport>();
        net::Transport::setDefault(transport_);
        server = std::make_unique<standin::StandinServer>();
        ASSERT_TRUE(server->start());
    }
    void TearDown() override {
        transport_.reset();
        server.reset();
        RealClockTest::TearDown();
    }

    std::string url(const std::string& path) const { return server->baseUrl() + path; }

    std::unique_ptr<standin::StandinServer> server;

private:
    std::shared_ptr<net::CurlTransport> transport_;
};
