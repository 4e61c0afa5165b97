#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "IncludeArrows.h"

namespace fs = std::filesystem;

namespace {

TEST(IncludeArrowRules, FollowTheLayout) {
    struct Case {
        const char* from;
        const char* to;
        bool allowed;
    };
    const Case cases[] = {
        // subsystems over core and platform, never each other
        {"monitor/WatchVC.cpp", "core/link/QZRtc.h", true},
        {"monitor/WatchVC.cpp", "core/widgets/QZPalette.h", true},
        {"monitor/WatchVC.cpp", "platform/ui/View.h", true},
        {"monitor/WatchVCTalk.cpp", "camera/publish/YMLiveSession.h", false},
        {"monitor/MonitorRole.cpp", "account/HomeVC.h", false},
        {"camera/StreamVC.h", "account/ZTSlideContainerView.h", false},
        {"recordings/MyVideos.cpp", "account/QZPermissionPrimer.h", false},
        {"account/HomeVC.cpp", "recordings/MyVideos.h", false},
        {"recordings/MyVideos.cpp", "recordings/recorder/PXAudioRecorderViewController.h", true},
        // camera's own floors: publishing over detection, one way
        {"camera/publish/YMVideoCapture.h", "camera/detect/DetectionRecorder.h", true},
        {"camera/detect/VideoMotionDetector.h", "camera/publish/YMCaptureSources.h", false},
        {"camera/StreamVC.cpp", "camera/publish/YMLiveSession.h", true},
        // core and platform look only down
        {"core/QZToast.cpp", "core/widgets/QZPalette.h", true},
        {"core/link/QZPip.cpp", "monitor/WatchVC.h", false},
        {"core/widgets/AllowSettings.cpp", "account/HomeVC.h", false},
        {"platform/rtc/FakeStack.h", "platform/ui/View.h", true},
        {"platform/rtc/FakeStack.h", "core/link/QZRtcSession.h", false},
        {"platform/ui/View.cpp", "camera/StreamVC.h", false},
        // the other side of the wire speaks only through the platform
        {"standin/Server.cpp", "platform/net/HttpClient.h", true},
        {"standin/Server.cpp", "core/ConnectCode.h", false},
        // the top wires everything
        {"app/StoryboardTable.cpp", "monitor/WatchVC.h", true},
        {"tests/monitor/WatchVCTalkTest.cpp", "camera/publish/YMLiveSession.h", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(layering::allowed(c.from, c.to), c.allowed) << c.from << " -> " << c.to;
    }
}

class IncludeScan : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "layering-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    void TearDown() override { fs::remove_all(root_); }

    void write(const std::string& path, const std::string& text) {
        fs::create_directories((root_ / path).parent_path());
        std::ofstream(root_ / path) << text;
    }

    fs::path root_;
};

TEST_F(IncludeScan, ResolvesBesideTheFileThenFromTheRootAndNamesTheLine) {
    write("core/Palette.h", "#pragma once\n");
    write("account/Home.h", "#pragma once\n");
    write("monitor/Screen.h", "#pragma once\n");
    write("camera/publish/Sources.h", "#pragma once\n");
    write("camera/detect/Capture.h", "#pragma once\n#include \"../publish/Sources.h\"\n");
    write("monitor/Screen.cpp",
          "#include \"Screen.h\"\n"
          "#include \"account/Home.h\"\n"
          "#include <vector>\n"
          "#include \"core/Palette.h\"\n"
          "#include \"nowhere/Thing.h\"\n"
          "  #  include \"camera/publish/Sources.h\"  // spaced\n"
          "// #include notes in comments are not includes: \"account/Home.h\"\n");
    write("platform/ui/View.cpp", "#include \"core/Palette.h\"\n");
    write("monitor/notes.txt", "#include \"account/Home.h\"\n");

    std::vector<std::string> found;
    for (const auto& arrow : layering::wrongArrows(root_, {"camera", "monitor", "platform"})) {
        found.push_back(layering::describe(arrow));
    }
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{
                         "camera/detect/Capture.h:2 includes camera/publish/Sources.h "
                         "(camera/detect may not include camera/publish)",
                         "monitor/Screen.cpp:2 includes account/Home.h (monitor may not include account)",
                         "monitor/Screen.cpp:6 includes camera/publish/Sources.h "
                         "(monitor may not include camera/publish)",
                         "platform/ui/View.cpp:1 includes core/Palette.h (platform may not include core)",
                     }));
}

// The check CI runs: every include of the application and platform folders against the layout.
TEST(SourceTree, HasNoWrongIncludeArrow) {
    const auto arrows = layering::wrongArrows(
        ZORVIK_SOURCE_DIR, {"platform", "core", "camera", "monitor", "account", "recordings", "standin"});
    for (const auto& arrow : arrows) ADD_FAILURE() << layering::describe(arrow);
    EXPECT_TRUE(arrows.empty());
}

}  // namespace
