/*
 * Checks the desktop command-line parser and the application's storyboard table. The parser tests
 * feed it argument lists as `main` would receive them and compare every parsed field, so an option
 * must not only be read but must also leave every other field at its default; refused lists must
 * come with an error text. The storyboard tests register the table on a fresh storyboard and
 * follow each named segue from its source scene to a destination the table can make.
 */
#include <gtest/gtest.h>

#include "app/CommandLine.h"
#include "account/AccountStoryboard.h"
#include "account/CodeVC.h"
#include "account/HomeVC.h"
#include "account/MainVC.h"
#include "account/Menu.h"
#include "app/StoryboardTable.h"
#include "monitor/WatchVC.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/View.h"

namespace {

// Each case is one argument list and the whole result expected from it; a list is refused when any
// option is unknown, lacks its value, has a malformed or non-positive number, or mixes the camera
// and monitor modes.
TEST(CommandLineTest, OptionsAreReadAndMistakesRefused) {
    // Fields left out of a case's initialiser become an empty optional or false, so a refused case
    // lists only its arguments and `false`, and a valid case stops after the last field that
    // differs from the defaults.
    struct Case {
        std::vector<const char*> arguments;
        bool valid;
        std::optional<std::string> config, dataDirectory;
        std::optional<double> seconds;
        bool help;
        bool camera = false;
        std::optional<std::string> videoFile, monitorCode, commandsFile;
        bool headless = false;
        std::optional<double> scale;
        bool verbose = false;
    } cases[] = {
        {{}, true, {}, {}, {}, false},
        {{"--config", "c.json", "--data-dir", "phone", "--seconds", "2.5"}, true, "c.json", "phone", 2.5, false},
        {{"--help"}, true, {}, {}, {}, true},
        {{"--seconds", "0"}, false},
        {{"--seconds", "-1"}, false},
        {{"--seconds", "2s"}, false},
        {{"--seconds"}, false},
        {{"--data-dir"}, false},
        {{"demo"}, false},
        {{"camera", "--seconds", "3"}, true, {}, {}, 3, false, true},
        {{"camera", "--video", "clip.mp4"}, true, {}, {}, {}, false, true, "clip.mp4"},
        {{"monitor", "ABCD2345", "--data-dir", "phone"}, true, {}, "phone", {}, false, false, {}, "ABCD2345"},
        {{"monitor"}, false},
        {{"--video", "clip.mp4"}, false},
        {{"camera", "--video"}, false},
        {{"camera", "monitor", "ABCD2345"}, false},
        {{"monitor", "ABCD2345", "--commands", "actions.txt"}, true, {}, {}, {}, false, false, {}, "ABCD2345", "actions.txt"},
        {{"--commands"}, false},
        {{"monitor", "ABCD2345", "--headless"}, true, {}, {}, {}, false, false, {}, "ABCD2345", {}, true},
        {{"camera", "--scale", "1.5"}, true, {}, {}, {}, false, true, {}, {}, {}, false, 1.5},
        {{"--scale", "0"}, false},
        {{"--scale", "big"}, false},
        {{"--scale"}, false},
        {{"camera", "--verbose"}, true, {}, {}, {}, false, true, {}, {}, {}, false, {}, true},
    };
    for (const auto& c : cases) {
        // The parser reads argv as `main` receives it, so the program's name is put first; the
        // cases list only what follows it.
        std::vector<const char*> argv = {"zorvik"};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        std::string error;
        const auto parsed = CommandLine::parse(static_cast<int>(argv.size()), argv.data(), &error);
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        // An ASSERT inside the loop ends the whole test at the first case whose acceptance
        // differs, and the error text printed is the parser's own reason.
        ASSERT_EQ(parsed.has_value(), c.valid) << error;
        if (!parsed) {
            // The fields of a refused result are not compared; only that the parser said why.
            EXPECT_FALSE(error.empty());
            continue;
        }
        // Every field is compared even when the case does not mention it, so, for example, `camera
        // --seconds 3` must set `camera` and `seconds` only.
        EXPECT_EQ(parsed->configPath, c.config);
        EXPECT_EQ(parsed->dataDirectory, c.dataDirectory);
        EXPECT_EQ(parsed->seconds, c.seconds);
        EXPECT_EQ(parsed->help, c.help);
        EXPECT_EQ(parsed->camera, c.camera);
        EXPECT_EQ(parsed->videoFile, c.videoFile);
        EXPECT_EQ(parsed->monitorCode, c.monitorCode);
        EXPECT_EQ(parsed->commandsFile, c.commandsFile);
        EXPECT_EQ(parsed->headless, c.headless);
        EXPECT_EQ(parsed->scale, c.scale);
        EXPECT_EQ(parsed->verbose, c.verbose);
    }
}

TEST(CommandLineTest, DeviceOptionsNameTheCameraAndSoundDevices) {
    const char* argv[] = {"zorvik",       "camera",    "--camera-device", "HD Webcam",        "--sound-input",
                          "auto",         "--sound-output", "synthetic", "--sound-receiver", "earpiece"};
    std::string error;
    // The count of ten matches the entries of argv; "HD Webcam" stays one argument because the
    // list is already split, as a shell would pass a quoted name.
    const auto parsed = CommandLine::parse(10, argv, &error);
    ASSERT_TRUE(parsed) << error;
    EXPECT_EQ(parsed->cameraDevice, "HD Webcam");
    EXPECT_EQ(parsed->soundInput, "auto");
    EXPECT_EQ(parsed->soundOutput, "synthetic");
    EXPECT_EQ(parsed->soundReceiver, "earpiece");
    // Each device option given as the last argument, with no value after it, must be refused with
    // an error that names that option.
    for (const char* option : {"--camera-device", "--sound-input", "--sound-output", "--sound-receiver"}) {
        const char* missing[] = {"zorvik", option};
        EXPECT_FALSE(CommandLine::parse(2, missing, &error)) << option;
        EXPECT_NE(error.find(option), std::string::npos) << error;
    }
}

TEST(StoryboardTableTest, TheFirstSceneIsANavigationStackOnTheHomeScreenWithItsRoads) {
    auto storyboard = std::make_shared<ui::Storyboard>("Main");
    StoryboardTable::registerScreens(*storyboard);

    // The initial scene must be a navigation controller holding exactly one screen, the home
    // screen.
    auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(storyboard->instantiateInitialViewController());
    ASSERT_NE(navigation, nullptr);
    ASSERT_EQ(navigation->viewControllers().size(), 1u);
    EXPECT_NE(std::dynamic_pointer_cast<HomeVC>(navigation->viewControllers().front()), nullptr);

    // Every road of the home screen, the list and code entry ends on a screen the table makes.
    const std::pair<const char*, const char*> roads[] = {
        {HomeVC::kStoryboardIdentifier, HomeVC::kCameraSegue},    {HomeVC::kStoryboardIdentifier, HomeVC::kMonitorSegue},
        {HomeVC::kStoryboardIdentifier, HomeVC::kStartRecSegue},  {HomeVC::kStoryboardIdentifier, HomeVC::kEventLogSegue},
        {MainVC::kStoryboardIdentifier, MainVC::kOpenSegue},      {MainVC::kStoryboardIdentifier, MainVC::kStartCodeEnterSegue},
        {MainVC::kStoryboardIdentifier, MainVC::kEventLogSegue},  {CodeVC::kStoryboardIdentifier, CodeVC::kWatchSegue},
        // The menu, from the home screen and the list, and its roads.
        {HomeVC::kStoryboardIdentifier, AccountStoryboard::kShowMenuSegue},
        {MainVC::kStoryboardIdentifier, AccountStoryboard::kShowMenuSegue},
        {Menu::kStoryboardIdentifier, Menu::kEventLogSegue},      {Menu::kStoryboardIdentifier, Menu::kMyVideosSegue},
        {Menu::kStoryboardIdentifier, Menu::kChangeLanguageSegue}, {Menu::kStoryboardIdentifier, Menu::kLoginSegue},
    };
    // Each segue is looked up from its source scene; a missing segue stops the test, and its
    // destination must be an identifier the storyboard can make.
    for (const auto& [source, segue] : roads) {
        SCOPED_TRACE(std::string(source) + " " + segue);
        const auto definition = storyboard->segue(source, segue);
        ASSERT_TRUE(definition.has_value());
        EXPECT_TRUE(storyboard->hasViewController(definition->destinationIdentifier));
    }
    // Two destinations are also checked by identifier: the code entry's segue leads to the live
    // screen, and the menu opens modally as the menu's own navigation stack rather than the bare
    // menu scene.
    const auto live = storyboard->segue(CodeVC::kStoryboardIdentifier, CodeVC::kWatchSegue);
    EXPECT_EQ(live->destinationIdentifier, WatchVC::kStoryboardIdentifier);
    const auto menu = storyboard->segue(HomeVC::kStoryboardIdentifier, AccountStoryboard::kShowMenuSegue);
    EXPECT_EQ(menu->destinationIdentifier, Menu::kNavigationIdentifier);
    EXPECT_EQ(menu->kind, ui::SegueKind::modal);
}

}  // namespace

namespace {

// The identifiers and segue names are spelled out as text rather than taken from the screens'
// constants, so the check holds against the exact strings the screens ask the storyboard for.
TEST(StoryboardTableTest, EveryScreenAndRoadTheScreensAskForIsInTheApplicationsTable) {
    auto storyboard = std::make_shared<ui::Storyboard>("Main");
    StoryboardTable::registerScreens(*storyboard);
    // The identifiers the screens instantiate, or that segues and the table lead to.
    for (const char* identifier :
         {"MainNavigation", "HomeVC", "MainVC", "QZEnterTranslanionIdViewController", "VideoInstructionViewController",
          "Onboarding", "PageViewController", "PageContentViewController", "EventLog", "MyVideos", "StreamVC",
          "WatchVC", "MotionSettings", "BrightnessSettings", "SendSound", "PXAudioRecorderViewController",
          "AdController", "AllowSettingsController", "Menu", "MenuNavigation", "Login", "Registration",
          "ChangePassword", "LanguagesVC", "QZChooseLanguageViewController"}) {
        SCOPED_TRACE(identifier);
        // A registered identifier must also produce a screen: instantiation returning null fails
        // that identifier and the loop goes on to the next.
        EXPECT_NE(storyboard->instantiateViewController(identifier), nullptr);
    }
    // The segues the screens perform, each from its own scene.
    const std::pair<const char*, const char*> roads[] = {
        {"HomeVC", "showFirstStartLogin"}, {"HomeVC", "startRec"},       {"HomeVC", "showMenu"},
        {"MainVC", "startRec"},            {"MainVC", "showMenu"},       {"Login", "showRegistration"},
        {"Menu", "changePassword"},        {"Menu", "eventLog"},         {"Menu", "myVideos"},
        {"WatchVC", "motionSettings"},     {"WatchVC", "audioMotionSettings"}, {"WatchVC", "brightnessSettings"},
        {"WatchVC", "sendSound"},
    };
    // The same check as the home screen's roads: the segue must exist on its own source scene and
    // end on a screen the table registers.
    for (const auto& [source, segue] : roads) {
        SCOPED_TRACE(std::string(source) + " " + segue);
        const auto definition = storyboard->segue(source, segue);
        ASSERT_TRUE(definition.has_value());
        EXPECT_TRUE(storyboard->hasViewController(definition->destinationIdentifier));
    }
}

}  // namespace
