#pragma once
// The change-password screen of a signed-in e-mail account: the current password and the new one
// typed twice. The two new ones must match character for character; nothing else is checked. The
// service judges the current password; an accepted change returns to the menu at the root of the
// navigation stack. The account state stays as it is. Main thread.
#include <memory>
#include <string>

#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"

namespace ui {
class Button;
class Label;
}  // namespace ui

class ChangePassword : public ui::ViewController, public ui::TextFieldDelegate {
public:
    static constexpr const char* kStoryboardIdentifier = "ChangePassword";

    std::shared_ptr<ui::TextField> currentPassword;
    std::shared_ptr<ui::TextField> passwordField;
    std::shared_ptr<ui::TextField> confirmPasswordField;
    std::shared_ptr<ui::Label> titleLabel;
    std::shared_ptr<ui::Label> oldPass;
    std::shared_ptr<ui::Label> pass;
    std::shared_ptr<ui::Label> confPass;
    std::shared_ptr<ui::Button> changeButton;
    std::shared_ptr<ui::Button> backButtons;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    bool textFieldShouldReturn(ui::TextField& field) override;
    void showHUDWithText(const std::string& text);
    static std::string sha256HashFor(const std::string& password);

    void changePassword();
    void backButton();

private:
};
