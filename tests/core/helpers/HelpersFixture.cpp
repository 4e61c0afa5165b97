/*
 * Sets up and tears down the shared helpers fixture: a fresh temporary folder per test, English
 * localisation, a white image for the camera icon, and a key window with a root screen. It also
 * provides a colour comparison used across the tests.
 */
#include "HelpersFixture.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "core/QZLocalizationSystem.h"
#include "platform/base/Config.h"
#include "platform/base/Paths.h"
#include "platform/base/UserDefaults.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Image.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

void HelpersTest::SetUp() {
    std::string pattern = base::Paths::temporary() + "/helpers-XXXXXX";
    // mkdtemp replaces the trailing XXXXXX in place, so on success pattern holds the created
    // folder's path.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    folder_ = pattern;
    base::Config::shared().set(base::ConfigKey::kResourceRoot, ZORVIK_RESOURCES_DIR);
    useLanguage("en");

    // A camera-like silhouette: only its shape matters, as the plate tints it.
    ui::Image::filled({30, 20}, ui::Color::white())->writePNG(folder_ + "/change_camera.png");
    // Adding the folder to the image search path lets the offline disc find change_camera.png by
    // name.
    ui::Image::addSearchDirectory(folder_);

    // A 390 × 844 window with top and bottom safe-area insets; the HUD tests derive their numbers
    // from it, e.g. the bezel drop of 101 from 844.
    window = std::make_shared<ui::Window>(ui::Rect{0, 0, 390, 844});
    window->setSafeAreaInsets({kNotch, 0, 34, 0});
    screen = std::make_shared<ui::ViewController>();
    window->setRootViewController(screen);
    window->makeKeyAndVisible();
}

void HelpersTest::TearDown() {
    ManualClockTest::TearDown();
    // The folder is removed after the base teardown, taking the rendered PNGs and the icon with
    // it.
    std::filesystem::remove_all(folder_);
}

void HelpersTest::useLanguage(const std::string& language) {
    // The localisation singleton is reset before the language is set, so each switch starts from a
    // fresh system rather than altering the existing one.
    QZLocalizationSystem::resetForTesting();
    QZLocalizationSystem::sharedInstance().setLanguage(language);
}

std::shared_ptr<ui::View> HelpersTest::screenView() const { return screen->view(); }

// Passes when red, green, blue and alpha each differ by at most 1/255, one 8-bit level. The
// failure message prints colour channels scaled to 0 to 255.
testing::AssertionResult sameColor(const ui::Color& got, const ui::Color& want) {
    const double channels[][2] = {{got.r, want.r}, {got.g, want.g}, {got.b, want.b}, {got.a, want.a}};
    for (const auto& channel : channels) {
        if (std::fabs(channel[0] - channel[1]) > 1.0 / 255) {
            return testing::AssertionFailure() << "colour " << got.r * 255 << "," << got.g * 255 << ","
                                               << got.b * 255 << " @" << got.a << " is not " << want.r * 255 << ","
                                               << want.g * 255 << "," << want.b * 255 << " @" << want.a;
        }
    }
    return testing::AssertionSuccess();
}
