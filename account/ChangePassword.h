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

    const std::shared_ptr<ui::TextField>& currentPassword() const { return currentPassword_; }
    const std::shared_ptr<ui::TextField>& passwordField() const { return passwordField_; }
    const std::shared_ptr<ui::TextField>& confirmPasswordField() const { return confirmPasswordField_; }
    const std::shared_ptr<ui::Button>& changeButton() const { return changeButton_; }
    const std::shared_ptr<ui::Button>& backButtons() const { return backButtons_; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    bool textFieldShouldReturn(ui::TextField& field) override;
    void showHUDWithText(const std::string& text);
    static std::string sha256HashFor(const std::string& password);

    void changePassword();
    void backButton();

private:
    std::shared_ptr<ui::TextField> currentPassword_;
    std::shared_ptr<ui::TextField> passwordField_;
    std::shared_ptr<ui::TextField> confirmPasswordField_;
    std::shared_ptr<ui::Label> titleLabel_;
    std::shared_ptr<ui::Label> oldPass_;
    std::shared_ptr<ui::Label> pass_;
    std::shared_ptr<ui::Label> confPass_;
    std::shared_ptr<ui::Button> changeButton_;
    std::shared_ptr<ui::Button> backButtons_;

};
