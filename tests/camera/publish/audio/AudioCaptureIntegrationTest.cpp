// The sound alert against the stand-in service, on the real clock: the level tick runs every
// 0.2 s of real time while the test waits (bounded) for the service to log the request.
#include <gtest/gtest.h>

#include <memory>

#include "AudioCaptureFixture.h"
#include "camera/detect/CaptureKeys.h"
#include "platform/base/Config.h"
#include "platform/net/Transport.h"
#include "standin/StandinServer.h"
#include "tests/support/ManualClockTest.h"

namespace {

class AudioCaptureAgainstService : public AudioCaptureFixture<RealClockTest> {
protected:
    void SetUp() override {
        AudioCaptureFixture::SetUp();
        base::Config::shared().set(base::ConfigKey::kWebDomain, "zorvik.localhost");
        server_ = std::make_unique<standin::StandinServer>();
        ASSERT_TRUE(server_->start());
        base::Config::shared().set(base::ConfigKey::kApiBase, server_->apiBase());
    }

    void TearDown() override {
        AudioCaptureFixture::TearDown();
        server_->stop();
    }

    std::unique_ptr<standin::StandinServer> server_;
};

TEST_F(AudioCaptureAgainstService, ALoudSpellSendsOneSoundAlert) {
    auto capture = makeCapture();
    defaults().setBool(true, CaptureKey::kAudioMotionEnabled);
    media::Microphone::shared().burst(1.0);
    ASSERT_TRUE(loop().runUntil([&] { return !server_->requestsTo("/api/send_push.php").empty(); }, kRealWait));
    // The rest of the spell, and a little more, sends nothing else.
    loop().runUntil([] { return false; }, 1.2);

    const auto requests = server_->requestsTo("/api/send_push.php");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/api/send_push.php?translationID=ABCD2345&message=2");
    EXPECT_EQ(requests[0].query.at("translationID"), kPhoneCode);
    EXPECT_EQ(requests[0].query.at("message"), "2");
    EXPECT_EQ(capture->soundCount(), 0) << "the spell ended with a quiet tick";
}

}  // namespace
