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
        {"monitor/WatchVC.cpp", "core/widgets/QZPermissionPrimer.h", true},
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
        // the screen's folder is above publishing and detection
        {"camera/publish/YMLiveSession.cpp", "camera/StreamVC.h", false},
        {"camera/detect/SoundDetector.cpp", "camera/StreamVC.h", false},
        // core and platform look only down; core's own floors too
        {"core/QZToast.cpp", "core/QZPalette.h", true},
        {"core/QZToast.cpp", "core/widgets/ZTSlideView.h", false},
        {"core/QZDiagnostics.cpp", "core/link/QZMqttSync.h", false},
        {"core/link/QZPip.cpp", "core/QZDiagnostics.h", true},
        {"core/link/QZPip.cpp", "core/widgets/AllowSettings.h", false},
        {"core/widgets/AllowSettings.cpp", "core/link/QZMqttSync.h", true},
        {"core/link/QZPip.cpp", "monitor/WatchVC.h", false},
        {"core/widgets/AllowSettings.cpp", "account/HomeVC.h", false},
        {"platform/rtc/GstStack.cpp", "platform/media/VideoFrame.h", true},
        {"platform/ui/VideoView.h", "platform/media/VideoFrame.h", true},
        {"platform/ui/VideoView.h", "platform/rtc/MediaStreamTrack.h", false},
        {"platform/rtc/FakeStack.h", "platform/ui/View.h", false},
        {"platform/base/RunLoop.cpp", "platform/media/PixelBuffer.h", false},
        {"platform/rtc/FakeStack.h", "core/link/QZRtcSession.h", false},
        {"platform/ui/View.cpp", "camera/StreamVC.h", false},
        // the desktop window sits over the views; only the top opens it
        {"platform/desktop/TouchRouter.cpp", "platform/ui/View.h", true},
        {"platform/ui/View.cpp", "platform/desktop/TouchRouter.h", false},
        {"monitor/WatchVC.cpp", "platform/desktop/DesktopWindow.h", false},
        {"core/AppDelegate.cpp", "platform/desktop/DesktopWindow.h", false},
        {"app/main.cpp", "platform/desktop/DesktopWindow.h", true},
        // the other side of the wire speaks only through the platform
        {"standin/Server.cpp", "platform/net/HttpClient.h", true},
        {"standin/Server.cpp", "core/ConnectCode.h", false},
        // the top wires everything, and nothing reaches up into it or into the tests
        {"app/StoryboardTable.cpp", "monitor/WatchVC.h", true},
        {"core/QZAppDelegate.cpp", "app/StoryboardTable.h", false},
        {"monitor/WatchVC.cpp", "app/PhoneCommands.h", false},
        {"core/QZDiagnostics.cpp", "tests/support/ManualClockTest.h", false},
        {"standin/Server.cpp", "tests/support/LoopbackPorts.h", false},
        {"tests/monitor/WatchVCTalkTest.cpp", "camera/publish/YMLiveSession.h", true},
        {"tests/app/PhoneCommandsTest.cpp", "app/PhoneCommands.h", true},
        {"bench/link/MqttBench.cpp", "tests/support/MosquittoServer.h", true},
        {"fuzz/FuzzSetup.cpp", "tests/support/LoopbackPorts.h", true},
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
                         "platform/ui/View.cpp:1 includes core/Palette.h (platform/ui may not include core)",
                     }));
}

// The wrong includes the compiler lets through, each in the form it was once written in: the
// tree's folders are all on the include path, so only this scan refuses them.
TEST_F(IncludeScan, RefusesEveryFormOfAWrongArrow) {
    write("app/StoryboardTable.h", "#pragma once\n");
    write("tests/support/Fixture.h", "#pragma once\n");
    write("camera/StreamVC.h", "#pragma once\n");
    write("platform/ui/View.h", "#pragma once\n");
    write("account/Home.hpp", "#pragma once\n");
    write("core/Delegate.cpp", "#include <app/StoryboardTable.h>\n");
    write("core/Journal.cpp", "#include \"tests/support/Fixture.h\"\n");
    write("camera/publish/Session.cpp", "#include \"camera/StreamVC.h\"\n");
    write("camera/detect/Motion.cpp", "#include \"../StreamVC.h\"\n");
    write("platform/rtc/Stack.cpp", "#include <platform/ui/View.h>\n");
    write("monitor/Watch.hpp", "#include \"account/Home.hpp\"\n");
    write("app/main.cpp", "#include \"app/StoryboardTable.h\"\n#include <camera/StreamVC.h>\n");
    write("tests/app/AppTest.cc", "#include <app/StoryboardTable.h>\n#include \"tests/support/Fixture.h\"\n");

    std::vector<std::string> found;
    for (const auto& arrow :
         layering::wrongArrows(root_, {"app", "tests", "core", "camera", "monitor", "platform"})) {
        found.push_back(layering::describe(arrow));
    }
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{
                         "camera/detect/Motion.cpp:1 includes camera/StreamVC.h (camera/detect may not include camera)",
                         "camera/publish/Session.cpp:1 includes camera/StreamVC.h "
                         "(camera/publish may not include camera)",
                         "core/Delegate.cpp:1 includes app/StoryboardTable.h (core may not include app)",
                         "core/Journal.cpp:1 includes tests/support/Fixture.h (core may not include tests)",
                         "monitor/Watch.hpp:1 includes account/Home.hpp (monitor may not include account)",
                         "platform/rtc/Stack.cpp:1 includes platform/ui/View.h "
                         "(platform/rtc may not include platform/ui)",
                     }));
}

// The check CI runs: every include of every folder against the layout.
TEST(SourceTree, HasNoWrongIncludeArrow) {
    const auto arrows = layering::wrongArrows(ZORVIK_SOURCE_DIR, {"platform", "core", "camera", "monitor", "account",
                                                                  "recordings", "standin", "app", "tests", "bench",
                                                                  "fuzz"});
    for (const auto& arrow : arrows) ADD_FAILURE() << layering::describe(arrow);
    EXPECT_TRUE(arrows.empty());
}

}  // namespace
