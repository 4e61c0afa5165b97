// The liveness probe with the real writer: its result read back from the clip it wrote, and its
// file gone afterwards whatever the result.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "tests/camera/capture/CaptureTestSupport.h"

namespace {

TEST_F(CaptureTest, ProbeResultComesFromTheClipItWroteAndItsFileIsAlwaysRemoved) {
    struct Case {
        const char* name;
        bool microphone;
        double seconds;
        const char* result;
    } cases[] = {
        {"sound and pictures for 2 s", true, 2.0, "ok"},
        {"no microphone", false, 2.0, "dead_capture"},
        {"a clip of 0.4 s", true, 0.4, "dead_writer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        media::CaptureDevice::builtInMicrophones().front()->setInputFailsForTesting(!c.microphone);
        startCapture();
        std::optional<std::string> result;
        capture->qzStartAdmProbeForSeconds(c.seconds, [&](const std::string& text) { result = text; });
        auto files = movies();
        ASSERT_EQ(files.size(), 1u);
        EXPECT_NE(files[0].find("qz_adm_probe"), std::string::npos);

        capturing(c.seconds + 0.2);
        ASSERT_TRUE(loop().runUntil([&] { return result.has_value(); }, 20));
        EXPECT_EQ(*result, c.result);
        EXPECT_TRUE(movies().empty());
        capture.reset();
        loop().runUntilIdle();
    }
}

TEST_F(CaptureTest, ProbeFilesNeverReplaceAnotherFile) {
    std::string taken = base::Paths::temporary() + "/qz_adm_probe.mp4";
    { std::ofstream(taken) << "someone else's"; }
    startCapture();
    std::optional<std::string> result;
    capture->qzStartAdmProbeForSeconds(1.0, [&](const std::string& text) { result = text; });
    capturing(1.2);
    ASSERT_TRUE(loop().runUntil([&] { return result.has_value(); }, 20));
    EXPECT_EQ(*result, "ok");
    std::ifstream kept(taken);
    std::string content((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "someone else's");
}

}  // namespace
