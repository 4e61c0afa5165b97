// The share sheet as a person at the desktop meets it: mouse clicks, drags and the Escape key go
// through SdlInput and the window's hit-testing; the clipboard, the downloads folder and the
// default application are the machine's (a recording clipboard writer, a folder of the test's own;
// the window tests open with a stand-in opener).
#include <gtest/gtest.h>

#include <SDL2/SDL_events.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/base/Bundle.h"
#include "platform/base/Config.h"
#include "platform/desktop/ScreenFit.h"
#include "platform/desktop/SdlInput.h"
#include "platform/system/Clipboard.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ShareSheet.h"
#include "platform/ui/Window.h"
#include "tests/platform/desktop/SaidMinimised.h"
#include "tests/support/ManualClockTest.h"
#include "tests/support/look/ScreenLook.h"

namespace {

namespace fs = std::filesystem;
using ui::ShareItem;
using Outcome = std::pair<std::string, bool>;

// The sheet's window is never minimised.
constexpr bool kNeverMinimised = false;

constexpr const char* kLink = "https://zorvik.localhost/app";

// Motion events carry the left button as held, so SdlInput sees a drag. Coordinates are truncated
// to int pixels; with the fixture's fit of 390x844 points into 390x844 pixels, a point equals a
// pixel.
SDL_Event mouse(Uint32 type, ui::Point at) {
    SDL_Event event{};
    event.type = type;
    if (type == SDL_MOUSEMOTION) {
        event.motion.state = SDL_BUTTON_LMASK;
        event.motion.x = static_cast<int>(at.x);
        event.motion.y = static_cast<int>(at.y);
    } else {
        event.button.button = SDL_BUTTON_LEFT;
        event.button.x = static_cast<int>(at.x);
        event.button.y = static_cast<int>(at.y);
    }
    return event;
}

class ShareSheetTest : public ManualClockTest {
protected:
    void SetUp() override {
        // The folder is named by process id so concurrent runs do not share it. It is removed
        // before it is created, which clears anything left by an earlier run.
        folder_ = fs::temp_directory_path() / ("share-sheet-" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_ / "downloads");
        ::setenv("XDG_DOWNLOAD_DIR", (folder_ / "downloads").c_str(), 1);
        // The English strings come from the source tree's resources, so the tests can compare
        // titles such as "Copy" and "Cancel" literally.
        english_ = base::Bundle::withPath(ZORVIK_SOURCE_DIR "/resources/en.lproj");
        // The localizer captures this and is static, so TearDown clears it before the fixture
        // dies.
        ui::ShareSheet::setLocalizer([this](const std::string& key) { return english_->localizedStringForKey(key, ""); });
        // The writer records each text and reports success; tests read copied_ instead of a real
        // clipboard.
        sys::Clipboard::shared().setWriter([this](const std::string& text) {
            copied_.push_back(text);
            return true;
        });
        window_ = std::make_shared<ui::Window>(ui::Rect{0, 0, 390, 844});
        // The bottom inset of 34 is where the test checks the card's maxY against 844 - 34 = 810.
        window_->setSafeAreaInsets({47, 0, 34, 0});
        screen_ = std::make_shared<ui::ViewController>();
        window_->setRootViewController(screen_);
        window_->makeKeyAndVisible();
        // With a scale of 1 and no bars, a point from centreOf can be sent as pixel coordinates
        // unchanged.
        input_ = std::make_unique<desktop::SdlInput>(window_, desktop::ScreenFit::of({390, 844}, 390, 844),
                                                     std::make_unique<SaidMinimised>(kNeverMinimised), [] {});
    }

    // Undoes every global that SetUp changed: the localizer, the clipboard, the download variable
    // and the temporary folder.
    void TearDown() override {
        input_.reset();
        window_.reset();
        ui::ShareSheet::setLocalizer(nullptr);
        sys::Clipboard::shared().resetForTesting();
        ::unsetenv("XDG_DOWNLOAD_DIR");
        fs::remove_all(folder_);
        ManualClockTest::TearDown();
    }

    // Presents without animation and drains the loop, so the sheet is laid out and on screen
    // before the test clicks. Every completion call is appended to outcomes_.
    std::shared_ptr<ui::ShareSheet> open(std::vector<ShareItem> items, std::vector<std::string> excluded = {}) {
        auto sheet = std::make_shared<ui::ShareSheet>(std::move(items));
        sheet->setExcludedActivityTypes(std::move(excluded));
        sheet->setCompletion([this](const std::string& activity, bool completed) { outcomes_.push_back({activity, completed}); });
        screen_->present(sheet, false);
        loop().runUntilIdle();
        return sheet;
    }

    bool shown(const std::shared_ptr<ui::ShareSheet>& sheet) const { return screen_->presentedViewController() == sheet; }

    static ui::Point centreOf(const ui::View& view) {
        // The tests click this rectangle's middle as window pixels, which works because the fit is
        // one to one.
        const auto frame = view.convertRect(view.bounds(), nullptr);
        return {frame.midX(), frame.midY()};
    }

    void click(ui::Point at) {
        input_->handle(mouse(SDL_MOUSEBUTTONDOWN, at));
        input_->handle(mouse(SDL_MOUSEBUTTONUP, at));
        loop().runUntilIdle();
    }

    // Intermediate points are fractional, and mouse() truncates them.
    void drag(ui::Point from, ui::Point to, int steps) {
        input_->handle(mouse(SDL_MOUSEBUTTONDOWN, from));
        for (int step = 1; step <= steps; ++step) {
            input_->handle(mouse(SDL_MOUSEMOTION, {from.x + (to.x - from.x) * step / steps,
                                                   from.y + (to.y - from.y) * step / steps}));
        }
        input_->handle(mouse(SDL_MOUSEBUTTONUP, to));
        loop().runUntilIdle();
    }

    // Sends only a key-down; the Escape road needs nothing more.
    void pressKey(SDL_Keycode code) {
        SDL_Event event{};
        event.type = SDL_KEYDOWN;
        event.key.keysym.sym = code;
        input_->handle(event);
        loop().runUntilIdle();
    }

    std::shared_ptr<ui::Button> buttonTitled(const ui::ShareSheet& sheet, const std::string& title) const {
        for (const auto& button : sheet.activityButtons()) {
            if (button->currentTitle() == title) return button;
        }
        // Callers dereference the result, so a title the sheet does not offer fails the test by
        // crashing.
        return nullptr;
    }

    static std::vector<std::string> titles(const ui::ShareSheet& sheet) {
        std::vector<std::string> found;
        for (const auto& button : sheet.activityButtons()) found.push_back(button->currentTitle());
        return found;
    }

    fs::path folder_;
    std::shared_ptr<base::Bundle> english_;
    std::vector<std::string> copied_;
    std::vector<Outcome> outcomes_;
    std::shared_ptr<ui::Window> window_;
    std::shared_ptr<ui::ViewController> screen_;
    std::unique_ptr<desktop::SdlInput> input_;
};

TEST_F(ShareSheetTest, ItOffersWhatTheDesktopCanDoWithTheItems) {
    const fs::path clip = folder_ / "clip.mp4";
    // The file must exist and hold bytes, so that the recording case can be offered.
    std::ofstream(clip) << "movie";
    struct Case {
        const char* name;
        std::vector<ShareItem> items;
        std::vector<std::string> excluded;
        std::vector<std::string> titles;
    };
    const std::vector<Case> cases = {
        {"a code", {ShareItem::text("ABCD2345")}, {}, {"Copy"}},
        {"a link", {ShareItem::url(kLink)}, {}, {"Copy", "Open"}},
        {"a recording", {ShareItem::file(clip.string())}, {}, {"Save to Downloads", "Open"}},
        {"a link without copying", {ShareItem::url(kLink)}, {ui::ActivityType::kCopyToPasteboard}, {"Open"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto sheet = open(c.items, c.excluded);
        // The comparison covers order as well as content, as activityButtons gives them.
        EXPECT_EQ(titles(*sheet), c.titles);
        EXPECT_TRUE(screen_look::isSeenAndReadable(*sheet->cancelButton()));
        EXPECT_LE(sheet->cardView()->frame().maxY(), 844 - 34) << "above the home indicator";
        EXPECT_EQ(sheet->cancelButton()->currentTitle(), "Cancel");
        for (const auto& button : sheet->activityButtons()) {
            EXPECT_TRUE(screen_look::isSeenAndReadable(*button)) << button->currentTitle();
            // Each action button must be at least 44 points tall.
            EXPECT_GE(button->bounds().height(), 44);
        }
        screen_look::keepPicture(*window_, std::string("share-sheet-") + c.name);
        // Closes the sheet between cases so the next open presents on a clear screen.
        sheet->finish("", false);
        loop().runUntilIdle();
    }
}

// Cancel, Escape, a click beside the card and a swipe of the card down each dismiss the sheet, and
// the completion hears that nothing was done; a short drag and a click on the card's text do not.
TEST_F(ShareSheetTest, EachRoadOutDismissesItAndTheCompletionHearsNothingWasDone) {
    struct Road {
        const char* name;
        std::function<void(ui::ShareSheet&)> take;
        bool dismisses;
    };
    const std::vector<Road> roads = {
        {"Cancel", [this](ui::ShareSheet& s) { click(centreOf(*s.cancelButton())); }, true},
        {"Escape", [this](ui::ShareSheet&) { pressKey(SDLK_ESCAPE); }, true},
        {"a click above the card", [this](ui::ShareSheet&) { click({195, 100}); }, true},
        {"a swipe down", [this](ui::ShareSheet& s) {
             const auto from = centreOf(*s.subjectLabel());
             // 120 points down dismisses, while the 30-point road below does not; the threshold
             // lies between the two.
             drag(from, {from.x, from.y + 120}, 6);
         }, true},
        {"a short drag down", [this](ui::ShareSheet& s) {
             const auto from = centreOf(*s.subjectLabel());
             drag(from, {from.x, from.y + 30}, 6);
         }, false},
        {"a click on the card's text", [this](ui::ShareSheet& s) { click(centreOf(*s.subjectLabel())); }, false},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        outcomes_.clear();
        auto sheet = open({ShareItem::url(kLink)});
        // Taken before the road, so the roads that do not dismiss can show that the card returned
        // to this frame.
        const auto resting = sheet->cardView()->frame();
        road.take(*sheet);
        EXPECT_EQ(shown(sheet), !road.dismisses);
        const std::vector<Outcome> expected = road.dismisses ? std::vector<Outcome>{{"", false}} : std::vector<Outcome>{};
        EXPECT_EQ(outcomes_, expected);
        // A dismissed sheet needs no finish.
        if (road.dismisses) continue;
        EXPECT_EQ(sheet->cardView()->frame(), resting) << "the card goes back where it rests";
        sheet->finish("", false);
        loop().runUntilIdle();
    }
    // No road out may touch the clipboard.
    EXPECT_TRUE(copied_.empty());
}

TEST_F(ShareSheetTest, CopyPutsTheLinkOnTheClipboardSaysSoAndGoes) {
    auto sheet = open({ShareItem::url(kLink)});
    click(centreOf(*buttonTitled(*sheet, "Copy")));
    EXPECT_EQ(copied_, std::vector<std::string>{kLink});
    EXPECT_EQ(sheet->subjectLabel()->text(), "Copied");
    EXPECT_TRUE(screen_look::isSeenAndReadable(*sheet->subjectLabel()));
    screen_look::keepPicture(*window_, "share-sheet-copied");
    // Two half-second steps: the sheet is still shown at 0.5 and gone at 1.0, and only then does
    // the completion report the copy.
    loop().advance(0.5);
    EXPECT_TRUE(shown(sheet)) << "the word stays a moment";
    EXPECT_TRUE(outcomes_.empty());
    loop().advance(0.5);
    EXPECT_FALSE(shown(sheet));
    EXPECT_EQ(outcomes_, (std::vector<Outcome>{{ui::ActivityType::kCopyToPasteboard, true}}));
}

// Saved twice, a recording keeps both copies; a file that is gone says the sharing failed and the
// sheet stays for another choice.
TEST_F(ShareSheetTest, SaveCopiesTheFileToTheDownloadsFolderWithoutOverwriting) {
    const fs::path clip = folder_ / "ABCD2345_1.mp4";
    std::ofstream(clip) << "movie";
    // The first save keeps the name; the second finds it taken and gets " (1)" before the
    // extension.
    for (const char* expected : {"ABCD2345_1.mp4", "ABCD2345_1 (1).mp4"}) {
        SCOPED_TRACE(expected);
        outcomes_.clear();
        auto sheet = open({ShareItem::file(clip.string())});
        EXPECT_EQ(sheet->subjectLabel()->text(), "ABCD2345_1.mp4");
        click(centreOf(*buttonTitled(*sheet, "Save to Downloads")));
        EXPECT_EQ(sheet->subjectLabel()->text(), "Saved to Downloads");
        // Reading the saved file checks both its name and its content, "movie".
        std::ifstream saved(folder_ / "downloads" / expected);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), {}), "movie");
        loop().advance(1);
        EXPECT_EQ(outcomes_, (std::vector<Outcome>{{ui::ActivityType::kSaveToDownloads, true}}));
    }

    outcomes_.clear();
    // A path in the test folder that was never created.
    auto sheet = open({ShareItem::file((folder_ / "gone.mp4").string())});
    click(centreOf(*buttonTitled(*sheet, "Save to Downloads")));
    loop().advance(1);
    EXPECT_EQ(sheet->subjectLabel()->text(), "Could not share");
    EXPECT_TRUE(shown(sheet));
    // A failure reports no completion; only the later Cancel reports ("", false).
    EXPECT_TRUE(outcomes_.empty());
    click(centreOf(*sheet->cancelButton()));
    EXPECT_EQ(outcomes_, (std::vector<Outcome>{{"", false}}));
}

// Where the desktop cannot do what was chosen, the sheet says why and stays for another choice:
// no success is said for what did not happen.
TEST_F(ShareSheetTest, CopyWithoutAClipboardAndOpenWithoutAProgramSayWhyNot) {
    // Kept so DISPLAY can be restored afterwards; an unset DISPLAY stays unset.
    const char* display = std::getenv("DISPLAY");
    const std::string keptDisplay = display ? display : "";
    struct Case {
        const char* choice;
        const char* said;
    };
    for (const Case& road : {Case{"Copy", "No clipboard to copy to"}, Case{"Open", "No program to open it was found"}}) {
        SCOPED_TRACE(road.choice);
        // Each case starts with the clipboard reset and DISPLAY unset, which the Copy case expects
        // to leave it "No clipboard to copy to".
        sys::Clipboard::shared().resetForTesting();
        ::unsetenv("DISPLAY");
        // The opener command points into the test folder at a file that is never made, so Open has
        // no program to run.
        base::Config::shared().set(base::ConfigKey::kOpenCommand, (folder_ / "no-such-opener").string());
        outcomes_.clear();
        auto sheet = open({ShareItem::url(kLink)});
        click(centreOf(*buttonTitled(*sheet, road.choice)));
        loop().advance(1);
        EXPECT_EQ(sheet->subjectLabel()->text(), road.said);
        EXPECT_TRUE(shown(sheet));
        EXPECT_TRUE(outcomes_.empty());
        // Checked in both cases, so that neither choice leaves text behind.
        EXPECT_EQ(sys::Clipboard::shared().text(), "") << "nothing was copied";
        sheet->finish("", false);
        loop().runUntilIdle();
    }
    // Removes the opener command so later tests see the configuration without it.
    base::Config::shared().remove(base::ConfigKey::kOpenCommand);
    if (!keptDisplay.empty()) ::setenv("DISPLAY", keptDisplay.c_str(), 1);
}

}  // namespace
