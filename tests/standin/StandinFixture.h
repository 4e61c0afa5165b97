#pragma once
// A stand-in service on an ephemeral loopback port for each test, and a plain HTTP client to it
// whose every wait is bounded. The token salt and the report key are the fixture's own, so expected
// tokens can be written down independently of the code under test.
#include <gtest/gtest.h>
#include <httplib.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "platform/base/Config.h"
#include "standin/StandinServer.h"
#include "standin/Store.h"

class StandinFixture : public testing::Test {
protected:
    static constexpr const char* kSalt = "standin_salt1";
    static constexpr const char* kReportKey = "zv_rk_0123456789abcdef";

    void SetUp() override {
        auto& config = base::Config::shared();
        savedSalt_ = config.value(base::ConfigKey::kRequestTokenSalt);
        savedReportKey_ = config.value(base::ConfigKey::kDiagnosticsReportKey);
        config.set(base::ConfigKey::kRequestTokenSalt, kSalt);
        config.set(base::ConfigKey::kDiagnosticsReportKey, kReportKey);
        server_ = std::make_unique<standin::StandinServer>();
        ASSERT_TRUE(server_->start());
    }

    void TearDown() override {
        server_.reset();
        base::Config::shared().set(base::ConfigKey::kRequestTokenSalt, savedSalt_);
        base::Config::shared().set(base::ConfigKey::kDiagnosticsReportKey, savedReportKey_);
    }

    standin::StandinServer& server() { return *server_; }
    standin::Store& store() { return server_->store(); }

    httplib::Client client(double readTimeoutSeconds = 3) const {
        httplib::Client made("127.0.0.1", server_->port());
        made.set_connection_timeout(std::chrono::seconds(2));
        made.set_read_timeout(std::chrono::duration<double>(readTimeoutSeconds));
        made.set_write_timeout(std::chrono::seconds(2));
        return made;
    }

    // The reply's JSON body; a failed request or a body that is no JSON fails the test.
    static nlohmann::json jsonOf(const httplib::Result& result) {
        if (!result) {
            ADD_FAILURE() << "request failed: " << httplib::to_string(result.error());
            return nullptr;
        }
        auto body = nlohmann::json::parse(result->body, nullptr, false);
        if (body.is_discarded()) ADD_FAILURE() << "not JSON: " << result->body;
        return body;
    }

    nlohmann::json get(const std::string& target) { return jsonOf(client().Get(target)); }
    nlohmann::json postForm(const std::string& path, const httplib::Params& fields) {
        return jsonOf(client().Post(path, fields));
    }

private:
    std::unique_ptr<standin::StandinServer> server_;
    nlohmann::json savedSalt_;
    nlohmann::json savedReportKey_;
};
