// Every kind of sheet over the camera list leaves as a person expects: Escape and a click outside
// it do what its cancel or close does, and the click outside acts on nothing under the sheet.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "account/LanguagesVC.h"
#include "account/MainVC.h"
#include "core/widgets/AllowSettings.h"
#include "core/widgets/QZPermissionPrimer.h"
#include "core/widgets/QZQRSheet.h"
#include "tests/support/Click.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Button.h"
#include "platform/ui/ShareSheet.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Touch.h"
#include "tests/app/AppScreensFixture.h"
#include "tests/support/Press.h"

namespace {

class SheetsLeaveTest : public AppScreensTest {
protected:
    void SetUp() override {
        AppScreensTest::SetUp();
        pastFirstStart();
        store("ABCD2345", 1700000000);
        http->respond(MainVC::kCameraListEndpoint,
                      {.body = nlohmann::json{{"code", 200}, {"data", nlohmann::json::array({{{"code", "ABCD2345"}}})}}.dump()});
    }

    // On a phone's screen (its notch and home indicator): a sheet leaves a strip of the list above it.
    std::shared_ptr<MainVC> openList() {
        home = std::dynamic_pointer_cast<HomeVC>(ui::Storyboard::main()->instantiateViewController(HomeVC::kStoryboardIdentifier));
        phone.openWindow(home);
        settle();
        EXPECT_TRUE(press(home->watchButton()));
        settle();
        return std::dynamic_pointer_cast<MainVC>(shown());
    }

    // A mouse click at a point of the window, as the desktop window delivers it: through the
    // window's hit-testing to whatever lies there, its gestures included.
    void clickAt(ui::Point point) {
        ::clickAt(window, point);
        settle();
    }

    std::shared_ptr<ui::ViewController> sheetOverList() const { return navigation->presentedViewController(); }
};

TEST_F(SheetsLeaveTest, EscapeAndAClickOutsideLeaveEverySheetAsItsCancelDoesAndNothingUnderItActs) {
    struct Kind {
        const char* name;
        // Brings the sheet up over the list; `cancelled` is set by the sheet's cancel, where it has
        // a handler of its own.
        std::function<void(MainVC& list, bool& cancelled)> open;
        bool cancelHandler;
    };
    const Kind kinds[] = {
        {"the language popover", [](MainVC& list, bool&) { ASSERT_TRUE(press(list.chooseLanguageButton())); }, false},
        {"the share sheet", [](MainVC& list, bool&) { ASSERT_TRUE(press(list.shareAppButton())); }, false},
        {"an action sheet",
         [](MainVC& list, bool& cancelled) {
             auto sheet = ui::AlertController::make("Recording", "", ui::AlertStyle::actionSheet);
             sheet->addAction(ui::AlertAction::make("Play"));
             sheet->addAction(ui::AlertAction::make("Cancel", ui::AlertActionStyle::cancel,
                                                    [&cancelled](ui::AlertAction&) { cancelled = true; }));
             list.present(sheet, true);
         },
         true},
        {"an alert",
         [](MainVC& list, bool& cancelled) {
             auto alert = ui::AlertController::make("Delete account?", "It cannot be undone.");
             alert->addAction(ui::AlertAction::make("Cancel", ui::AlertActionStyle::cancel,
                                                    [&cancelled](ui::AlertAction&) { cancelled = true; }));
             alert->addAction(ui::AlertAction::make("Delete", ui::AlertActionStyle::destructive));
             list.present(alert, true);
         },
         true},
        {"the QR card", [](MainVC& list, bool&) { QZQRSheet::presentFrom(list.shared_from_this(), "ABCD2345"); }, false},
        {"a primer",
         [](MainVC& list, bool& cancelled) {
             QZPermissionPrimer::presentScreenFrom(list.shared_from_this(), {"camera"}, "Talk to the camera",
                                                   "Allow the microphone.", "Continue", "Not now", [] {},
                                                   [&cancelled] { cancelled = true; });
         },
         true},
        {"the allow-in-Settings screen",
         [](MainVC& list, bool&) {
             list.present(ui::Storyboard::main()->instantiateViewController(AllowSettings::kStoryboardIdentifier), true);
         },
         false},
    };
    for (const auto& kind : kinds) {
        for (const bool byEscape : {true, false}) {
            SCOPED_TRACE(std::string(kind.name) + (byEscape ? ", Escape" : ", a click outside"));
            auto list = openList();
            ASSERT_NE(list, nullptr);
            const auto under = list->shareAppButton();
            const ui::Point onUnder = ui::centreIn(*window, *under);
            bool cancelled = false;
            kind.open(*list, cancelled);
            settle();
            auto sheet = sheetOverList();
            ASSERT_NE(sheet, nullptr) << "the sheet is up";
            EXPECT_FALSE(ui::reachesCentre(*window, *under)) << "the list's share button takes clicks while the sheet is up";

            if (byEscape) {
                EXPECT_TRUE(window->pressEscape());
                settle();
            } else {
                clickAt(onUnder);
            }
            EXPECT_EQ(sheetOverList(), nullptr) << "the sheet is still up";
            EXPECT_EQ(shown(), list) << "something opened under the sheet";
            if (kind.cancelHandler) {
                EXPECT_TRUE(cancelled) << "the cancel's own work did not run";
            }

            // With the sheet gone, the same click reaches the list.
            clickAt(onUnder);
            EXPECT_NE(std::dynamic_pointer_cast<ui::ShareSheet>(sheetOverList()), nullptr) << "the list did not act again";

            window.reset();
            navigation.reset();
            home.reset();
            settle();
        }
    }
}

}  // namespace
