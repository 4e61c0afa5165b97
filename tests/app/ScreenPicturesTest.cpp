// The pictures behind every image name the screens ask for: each comes from the application's
// image catalogue, draws a glyph a person sees, and is the icon font's glyph of the name the
// catalogue gives it.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "platform/ui/Image.h"
#include "platform/ui/ImageCatalogue.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Renderer.h"
#include "tests/support/look/ScreenLook.h"

namespace {

// Where the icon font's package lists each glyph's name and code point.
constexpr const char* kFontCodepoints = "/usr/share/fonts-material-design-icons-iconfont/scss/_variables.scss";

TEST(ScreenPicturesTest, EveryImageNameTheScreensUseDrawsAPicture) {
    const char* names[] = {
        // the monitor's live screen
        "speaker_icon", "speaker_off_icon", "talk_icon", "mic_icon", "lock_icon", "battery_icon", "birght_icon",
        "motion_icon", "audio_icon", "ear_icon", "recorder_icon", "screenshot_icon", "up_icon", "down_icon",
        "change_camera", "night_mode", "torch", "pip.enter", "back",
        // the camera screen and the permission screens
        "mic_on", "mic_off", "camera", "allow_camera_mic", "bell_icon",
        // home, camera list, code entry, sign-up, the menu
        "menu_icon", "event_log_icon", "share_icon", "edit_icon", "checkmark", "code_tip", "qrcode.viewfinder",
        "logo", "placeholder", "close_icon", "event_icon", "language_icon", "help_icon", "tutorial_icon",
        "menu_recordedVideos", "privacy_icon", "terms_icon",
        // recordings and the voice-message recorder
        "folder.fill", "audio_record", "stop_recording", "stop_playing", "scissor", "microphone_access",
        // a recording's context menu
        "play.fill", "square.and.arrow.up", "arrow.down.circle", "checkmark.circle", "trash",
        // the onboarding pages
        "onboard_1", "onboard_2", "onboard_3", "onboard_4", "onboard_5", "onboard_6", "onboard_7", "onboard_8",
        "onboard_9", "onboard_10", "onboard_11", "onboard_12"};
    // One sheet of them all, with their names, for a person to judge what each means.
    auto sheet = std::make_shared<ui::View>(ui::Rect{0, 0, 8 * 100, 8 * 80});
    sheet->setBackgroundColor(ui::Color::rgb255(36, 38, 52));
    int cell = 0;
    for (const char* name : names) {
        SCOPED_TRACE(name);
        auto image = ui::Image::named(name);
        ASSERT_NE(image, nullptr);
        EXPECT_TRUE(image->glyph().has_value());
        ui::ImageView view({0, 0, 32, 32}, image->withRenderingMode(ui::ImageRenderingMode::alwaysTemplate));
        view.setTintColor(ui::Color::white());
        auto picture = ui::Renderer::render(view, 2);
        int ink = 0;
        for (int y = 0; y < picture->pixelHeight(); ++y) {
            for (int x = 0; x < picture->pixelWidth(); ++x) ink += picture->pixelAt(x, y).a > 0.5;
        }
        EXPECT_GT(ink, 64 * 64 / 50) << "too little of the picture is drawn";

        const double x = (cell % 8) * 100, y = (cell / 8) * 80;
        ++cell;
        sheet->addSubview(std::make_shared<ui::ImageView>(ui::Rect{x + 34, y + 8, 32, 32}, image));
        auto label = std::make_shared<ui::Label>(ui::Rect{x, y + 48, 100, 20});
        label->setFont(ui::Font::system(10));
        label->setTextColor(ui::Color::white());
        label->setTextAlignment(ui::TextAlignment::center);
        label->setText(name);
        sheet->addSubview(label);
    }
    screen_look::keepPicture(*sheet, "image-names");
}

TEST(ScreenPicturesTest, EachCataloguedPictureIsTheFontsGlyphOfItsIconName) {
    std::ifstream file(kFontCodepoints);
    ASSERT_TRUE(file) << kFontCodepoints;
    std::stringstream text;
    text << file.rdbuf();
    std::map<std::string, std::string> codepoints;
    const std::string scss = text.str();
    const std::regex entry(R"re("?([a-z0-9_]+)"?: ([0-9a-f]+))re");
    for (auto at = std::sregex_iterator(scss.begin(), scss.end(), entry); at != std::sregex_iterator(); ++at) {
        codepoints.emplace((*at)[1].str(), (*at)[2].str());
    }
    auto catalogue = ui::ImageCatalogue::load("resources/Images.json");
    ASSERT_TRUE(catalogue.has_value());
    EXPECT_EQ(catalogue->font(), "Material Icons");
    for (const auto& [name, picture] : catalogue->entries()) {
        SCOPED_TRACE(name + " as " + picture.icon);
        auto known = codepoints.find(picture.icon);
        ASSERT_NE(known, codepoints.end());
        EXPECT_EQ(std::stoul(known->second, nullptr, 16), static_cast<unsigned long>(picture.glyph.codepoint));
    }
}

}  // namespace
