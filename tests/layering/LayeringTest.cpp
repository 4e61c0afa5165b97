/*
 * Checks the include layout at three depths: a table of path pairs run straight through allowed(),
 * small trees written to a temporary folder and read back by wrongArrows() as sorted describe()
 * lines, a grid of folder rows crossed with every source extension, and finally the real source
 * tree. The IncludeScan fixture owns a fresh temporary base folder per test with the scanned tree
 * one level inside it, so files can also be placed beside the tree. Every scan test compares the
 * complete sorted list, so both a missed arrow and an extra one fail.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "IncludeArrows.h"

namespace fs = std::filesystem;

namespace {

// allowed() looks only at the strings: none of these files has to exist, and each path's row comes
// from its parent folder alone.
TEST(IncludeArrowRules, FollowTheLayout) {
    struct Case {
        const char* from;
        const char* to;
        bool allowed;
    };
    // For example, "platform/media/devices/DeviceVideoSource.h" to "platform/media/VideoSource.h"
    // is true because the devices row is matched by exact folder and lists "platform/media"; the
    // reverse pair is false because the media row does not list its devices folder.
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
        // camera's own floors: publishing over detection, one way
        {"camera/publish/YMVideoCapture.h", "camera/detect/DetectionRecorder.h", true},
        {"camera/detect/VideoMotionDetector.h", "camera/publish/CaptureSources.h", false},
        {"camera/StreamVC.cpp", "camera/publish/YMLiveSession.h", true},
        // the screen's folder is above publishing and detection
        {"camera/publish/YMLiveSession.cpp", "camera/StreamVC.h", false},
        {"camera/detect/SoundDetector.cpp", "camera/StreamVC.h", false},
        // core and platform look only down; core's own floors too
        {"core/QZToast.cpp", "core/Palette.h", true},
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
        // the device sources stand over media; media reaches them only through what they install
        {"platform/media/devices/DeviceVideoSource.h", "platform/media/VideoSource.h", true},
        {"platform/media/devices/DeviceSoundOutput.cpp", "platform/media/SoundDevices.h", true},
        {"platform/media/CaptureDevice.cpp", "platform/media/devices/DeviceVideoSource.h", false},
        {"platform/media/AudioOutput.cpp", "platform/media/devices/DeviceSoundOutput.h", false},
        {"platform/media/devices/DeviceList.cpp", "platform/ui/View.h", false},
        {"app/main.cpp", "platform/media/devices/DeviceList.h", true},
        {"tests/support/ProcessState.cpp", "platform/media/devices/DeviceSoundInput.h", true},
        // the text layer lies under the views: the toolkit's geometry and colour, nothing else of it
        {"platform/ui/Label.h", "platform/ui/text/TextLayout.h", true},
        {"platform/ui/text/TextLayout.h", "platform/ui/Geometry.h", true},
        {"platform/ui/text/AttributedString.h", "platform/ui/Color.h", true},
        {"platform/ui/text/TextLayout.cpp", "platform/ui/View.h", false},
        {"platform/ui/text/Font.cpp", "platform/ui/Image.h", false},
        {"platform/ui/text/PangoText.cpp", "platform/media/PixelBuffer.h", false},
        {"platform/ui/text/Font.h", "platform/ui/text/PangoText.h", true},
        {"core/Fonts.h", "platform/ui/text/Font.h", true},
        {"platform/media/VideoFrame.h", "platform/ui/Geometry.h", false},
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
        {"bench/avflow/AvFlowBench.cpp", "tests/e2e/MonitorStatusLine.h", true},
        {"bench/PhoneServers.h", "standin/StandinServer.h", true},
        {"fuzz/MqttStreamTarget.cpp", "tests/core/link/FakeByteStream.h", true},
        {"tests/camera/publish/audio/MixerTest.cpp", "camera/publish/YMAudioMixer.h", true},
        {"tests/fuzz/FuzzTargetsTest.cpp", "fuzz/FuzzTargets.h", true},
        {"app/main.cpp", "tests/support/LoopbackPorts.h", false},
        {"app/main.cpp", "bench/PhoneServers.h", false},
        {"app/main.cpp", "standin/StandinServer.h", false},
        {"standin/Server.cpp", "platform/desktop/DesktopWindow.h", false},
        // the tests' helpers serve the tests and know nothing of them
        {"tests/support/look/ScreenLook.cpp", "platform/ui/View.h", true},
        {"tests/support/PhoneScreensFixture.h", "app/StoryboardTable.h", true},
        {"tests/support/MosquittoServer.cpp", "tests/e2e/MonitorStatusLine.h", false},
        {"tests/support/MosquittoServer.cpp", "bench/PhoneServers.h", false},
        {"tests/support/MosquittoServer.cpp", "fuzz/FuzzTargets.h", false},
        // the voice recorder stands on core; the recordings list may open it, not the other way
        {"recordings/MyVideos.cpp", "recordings/recorder/PXAudioRecorderViewController.h", true},
        {"recordings/recorder/BarsView.cpp", "recordings/MyVideos.h", false},
        {"recordings/recorder/BarsView.cpp", "core/Palette.h", true},
        {"monitor/WatchVC.cpp", "recordings/recorder/PXAudioRecorderViewController.h", false},
    };
    // EXPECT rather than ASSERT, so one run reports every wrong case, each named by its pair.
    for (const auto& c : cases) {
        EXPECT_EQ(layering::allowed(c.from, c.to), c.allowed) << c.from << " -> " << c.to;
    }
}

// A tree written to a temporary folder, with a sibling folder outside it.
class IncludeScan : public testing::Test {
protected:
    // mkdtemp fills in the XXXXXX in place, so the pattern must be a writable buffer; it returns
    // null on failure, and the ASSERT then stops the test before any file is written.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "layering-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        base_ = pattern;
        // The tree folder is not created here; the first write() creates it along with its
        // parents.
        root_ = base_ / "tree";
    }
    // Removing the base folder deletes the tree and anything written beside it.
    void TearDown() override { fs::remove_all(base_); }

    void write(const std::string& path, const std::string& text) { writeAt(root_ / path, text); }
    // Used so that a relative include can reach a real file outside the tree; resolve() then finds
    // a path starting with "..", and that include is ignored instead of reported.
    void writeOutside(const std::string& path, const std::string& text) { writeAt(base_ / path, text); }

    // Sorted because recursive_directory_iterator gives no fixed order, and the expected lists are
    // written in sorted order.
    std::vector<std::string> found() const {
        std::vector<std::string> all;
        for (const auto& arrow : layering::wrongArrows(root_)) all.push_back(layering::describe(arrow));
        std::sort(all.begin(), all.end());
        return all;
    }

    fs::path root_;

private:
    static void writeAt(const fs::path& file, const std::string& text) {
        fs::create_directories(file.parent_path());
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before any scan reads it.
        std::ofstream(file) << text;
    }

    fs::path base_;
};

TEST_F(IncludeScan, ResolvesBesideTheFileThenFromTheRootAndNamesTheLine) {
    write("core/Palette.h", "#pragma once\n");
    write("account/Home.h", "#pragma once\n");
    write("monitor/Screen.h", "#pragma once\n");
    write("camera/publish/Sources.h", "#pragma once\n");
    write("camera/detect/Capture.h", "#pragma once\n#include \"../publish/Sources.h\"\n");
    writeOutside("outside/Library.h", "#pragma once\n");
    write("monitor/Screen.cpp",
          "#include \"Screen.h\"\n"
          "#include \"account/Home.h\"\n"
          "#include <vector>\n"
          "#include \"core/Palette.h\"\n"
          "#include \"nowhere/Thing.h\"\n"
          "  #  include \"camera/publish/Sources.h\"  // spaced\n"
          "// #include notes in comments are not includes: \"account/Home.h\"\n"
          "#include \"../outside/Library.h\"\n"
          "#include_next <account/Home.h>\n");
    // The platform/ui row lists only platform folders, so core is refused even though it sits
    // below the subsystems.
    write("platform/ui/View.cpp", "#include \"core/Palette.h\"\n");
    // A .txt file is not scanned at all, whatever it contains.
    write("monitor/notes.txt", "#include \"account/Home.h\"\n");
    // Build trees and hidden folders hold generated and tool files, not the layout's.
    write("build/CMakeCache.txt", "");
    write("build/monitor/unity_0_cxx.cxx", "#include \"monitor/Screen.cpp\"\n#include \"account/Home.h\"\n");
    // Skipped because this folder holds a CMakeFiles directory.
    write("configuring/CMakeFiles/CompilerId.cpp", "#include \"account/Home.h\"\n");
    // Skipped because the folder name starts with a dot.
    write(".cache/clangd/Index.cpp", "#include \"account/Home.h\"\n");

    EXPECT_EQ(found(), (std::vector<std::string>{
                           "camera/detect/Capture.h:2 includes camera/publish/Sources.h "
                           "(camera/detect may not include camera/publish)",
                           "monitor/Screen.cpp:2 includes account/Home.h (monitor may not include account)",
                           "monitor/Screen.cpp:6 includes camera/publish/Sources.h "
                           "(monitor may not include camera/publish)",
                           "monitor/Screen.cpp:9 includes account/Home.h (monitor may not include account)",
                           "platform/ui/View.cpp:1 includes core/Palette.h (platform/ui may not include core)",
                       }));
}

// The wrong includes the compiler lets through, each in the form it was once written in: the
// tree's folders are all on the include path, so only this scan refuses them.
TEST_F(IncludeScan, RefusesEveryFormOfAWrongArrow) {
    // The included headers must exist, because an include that names no file of the tree is left
    // alone.
    write("app/StoryboardTable.h", "#pragma once\n");
    write("tests/support/Fixture.h", "#pragma once\n");
    write("camera/StreamVC.h", "#pragma once\n");
    write("platform/ui/View.h", "#pragma once\n");
    write("account/Home.hpp", "#pragma once\n");
    write("core/Delegate.cpp", "#include <app/StoryboardTable.h>\n");
    write("core/Journal.cpp", "#include \"tests/support/Fixture.h\"\n");
    write("camera/publish/Session.cpp", "#include \"camera/StreamVC.h\"\n");
    // Resolved beside camera/detect, this becomes camera/StreamVC.h, the same target as the quoted
    // full path above.
    write("camera/detect/Motion.cpp", "#include \"../StreamVC.h\"\n");
    write("platform/rtc/Stack.cpp", "#include <platform/ui/View.h>\n");
    write("monitor/Watch.hpp", "#include \"account/Home.hpp\"\n");
    // These two files produce no arrows: app may include its own row and the subsystems, and the
    // tests row allows every folder.
    write("app/main.cpp", "#include \"app/StoryboardTable.h\"\n#include <camera/StreamVC.h>\n");
    write("tests/app/AppTest.cc", "#include <app/StoryboardTable.h>\n#include \"tests/support/Fixture.h\"\n");

    EXPECT_EQ(found(), (std::vector<std::string>{
                           "camera/detect/Motion.cpp:1 includes camera/StreamVC.h "
                           "(camera/detect may not include camera)",
                           "camera/publish/Session.cpp:1 includes camera/StreamVC.h "
                           "(camera/publish may not include camera)",
                           "core/Delegate.cpp:1 includes app/StoryboardTable.h (core may not include app)",
                           "core/Journal.cpp:1 includes tests/support/Fixture.h (core may not include tests/support)",
                           "monitor/Watch.hpp:1 includes account/Home.hpp (monitor may not include account)",
                           "platform/rtc/Stack.cpp:1 includes platform/ui/View.h "
                           "(platform/rtc may not include platform/ui)",
                       }));
}

// One include, from `includer` of `included` ('@' stands for the file extension of the row), and
// the rule it breaks ("" when it is right).
struct FolderRow {
    const char* name;
    const char* includer;
    const char* included;
    const char* broken;
};

// Each row is scanned alone in its own tree. When either side has no row, describe() names the
// includer's folder first: "Version@" has an empty parent folder and is reported as the top of the
// tree. WithinANewPlatformFolder is still refused, because rowOf() gives nothing for both files
// and allowed() returns false before it compares them.
const FolderRow kFolderRows[] = {
    {"FileDirectlyInPlatform", "platform/Helpers@", "platform/base/Clock@", "platform has no row in the layout"},
    {"FromANewPlatformFolder", "platform/gpu/Shader@", "platform/base/Clock@", "platform/gpu has no row in the layout"},
    {"IntoANewPlatformFolder", "platform/ui/View@", "platform/gpu/Shader@", "platform/gpu has no row in the layout"},
    {"WithinANewPlatformFolder", "platform/gpu/Shader@", "platform/gpu/Program@",
     "platform/gpu has no row in the layout"},
    {"FromANewTopFolder", "plugins/Extra@", "core/Palette@", "plugins has no row in the layout"},
    {"IntoANewTopFolder", "monitor/WatchVC@", "plugins/Extra@", "plugins has no row in the layout"},
    {"FromTheTopOfTheTree", "Version@", "core/Palette@", "the top of the tree has no row in the layout"},
    {"FromResources", "resources/Strings@", "core/Palette@", "resources has no row in the layout"},
    {"IntoResources", "core/QZLocalizationSystem@", "resources/Strings@", "resources has no row in the layout"},
    {"FromANewSubfolder", "camera/night/Filter@", "camera/StreamVC@", "camera/night has no row in the layout"},
    {"AcrossRows", "monitor/WatchVC@", "account/HomeVC@", "monitor may not include account"},
    {"UpOutOfThePlatform", "platform/media/VideoFrame@", "camera/publish/YMLiveSession@",
     "platform/media may not include camera/publish"},
    {"MediaUpIntoItsDevices", "platform/media/CaptureDevice@", "platform/media/devices/DeviceVideoSource@",
     "platform/media may not include platform/media/devices"},
    {"TextUpIntoTheViews", "platform/ui/text/TextLayout@", "platform/ui/View@",
     "platform/ui/text may not include platform/ui"},
    {"DevicesDownIntoMedia", "platform/media/devices/DeviceVideoSource@", "platform/media/VideoSource@", ""},
    {"DownIntoCore", "monitor/WatchVC@", "core/Palette@", ""},
    {"DownInsideThePlatform", "platform/ui/VideoView@", "platform/media/VideoFrame@", ""},
    {"FromDeepInTheTests", "tests/camera/publish/audio/MixerTest@", "camera/publish/YMAudioMixer@", ""},
};

// The same extensions isSource() accepts, so every row is checked once for each kind of file the
// scan reads.
const char* const kSourceExtensions[] = {".h",   ".H",   ".hh",  ".hpp", ".hxx", ".h++", ".inl", ".ipp",
                                         ".tpp", ".tcc", ".txx", ".inc", ".c",   ".C",   ".cc",  ".cp",
                                         ".cpp", ".cxx", ".c++", ".ixx", ".cppm"};

std::string withExtension(std::string path, const std::string& extension) {
    // Only the first '@' is replaced: "platform/gpu/Shader@" with ".h++" becomes
    // "platform/gpu/Shader.h++".
    path.replace(path.find('@'), 1, extension);
    return path;
}

class FolderByExtension : public IncludeScan,
                          public testing::WithParamInterface<std::tuple<FolderRow, const char*>> {};

TEST_P(FolderByExtension, RefusesWhatTheLayoutDoesNotAllow) {
    const auto& [row, extension] = GetParam();
    const auto includer = withExtension(row.includer, extension);
    const auto included = withExtension(row.included, extension);
    // The target is written first, so the include below resolves to a real file of the tree.
    write(included, "#pragma once\n");
    write(includer, "#pragma once\n\n#include \"" + included + "\"\n");

    std::vector<std::string> expected;
    // An empty broken rule means the include is allowed and the scan must find nothing.
    if (*row.broken != '\0') expected.push_back(includer + ":3 includes " + included + " (" + row.broken + ")");
    EXPECT_EQ(found(), expected);
}

// Combine yields 18 rows times 21 extensions, 378 tests, each with a fresh temporary tree.
INSTANTIATE_TEST_SUITE_P(Rows, FolderByExtension,
                         testing::Combine(testing::ValuesIn(kFolderRows), testing::ValuesIn(kSourceExtensions)),
                         [](const testing::TestParamInfo<FolderByExtension::ParamType>& info) {
                             std::string name = std::get<0>(info.param).name;
                             name += "_";
                             // Test names allow only letters, digits and underscores, so dots are
                             // dropped and each '+' becomes "plus": ".h++" gives
                             // "AcrossRows_hplusplus". ".h" and ".H" stay distinct as "h" and "H".
                             for (const char c : std::string(std::get<1>(info.param))) {
                                 if (c == '+') name += "plus";
                                 else if (c != '.') name += c;
                             }
                             return name;
                         });

// The check CI runs: every include of every file of the tree against the layout.
TEST(SourceTree, HasNoWrongIncludeArrow) {
    // ZORVIK_SOURCE_DIR names the tree to read; it is not defined in this file.
    const auto arrows = layering::wrongArrows(ZORVIK_SOURCE_DIR);
    // One failure per arrow, each in describe() form, so a single run lists all of them; the final
    // EXPECT only adds a summary failure.
    for (const auto& arrow : arrows) ADD_FAILURE() << layering::describe(arrow);
    EXPECT_TRUE(arrows.empty());
}

}  // namespace
