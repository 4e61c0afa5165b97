#pragma once
// The screen on which a monitor pairs a camera: the person types the camera's eight-symbol
// connect code into the boxed field, scans the camera's QR code, picks one of the last three
// codes used, or arrives with a code from a connect link. A valid code is linked to the user's
// account on the service (the reply is not awaited), moved to the top of the stored camera
// history and opened at once in the live view (segue "watchTranslation").
//
// Its state is plain public members, as the screens that open it set `nameString`. Main thread.
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "platform/ui/ViewController.h"

namespace ui {
class Button;
class ImageView;
class Label;
}  // namespace ui
class JXPinCodeTextField;
class QZButton;
class QZUserSettingsManager;

class CodeVC : public ui::ViewController {
public:
    static constexpr const char* kStoryboardIdentifier = "QZEnterTranslanionIdViewController";
    static constexpr const char* kWatchSegue = "watchTranslation";
    static constexpr const char* kLinkEndpoint = "add_translation.php";
    static constexpr const char* kLastUsedCodeKey = "lastUsedCode";
    static constexpr size_t kDigits = 8;
    static constexpr double kKeyboardAnimation = 0.3;
    static constexpr double kTipMinimumHeight = 64;
    static constexpr double kScanButtonGap = 26;
    static constexpr double kScanButtonHeight = 48;
    static constexpr double kTipGap = 12;

    CodeVC();
    ~CodeVC() override;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;
    void prepareForSegue(ui::StoryboardSegue& segue, const std::any& sender) override;

    void setLocalizedStrings();
    void updateLastCodesButtons();
    void firstCodePressed();
    void secondCodePressed();
    void thirdCodePressed();
    // The start control: uses the field's text.
    void startWatching();
    // Validates, links, records and opens the code; an empty code means the field's text.
    void newConenctionWithUsedCode(const std::string& usedCode);
    void qzInstallScanButton();
    void qzKeepTipClearOf(const std::shared_ptr<ui::Button>& scanButton);
    void qzScanTapped();
    void handleGesture();
    void keyboardDidShow(const nlohmann::json& userInfo);
    void keyboardDidHide();
    void backButtonPressed();

    QZUserSettingsManager& userSettings() const;

    // ---- controls, read by the command table and tests ----
    const std::shared_ptr<JXPinCodeTextField>& translationIdTextField() const { return translationIdTextField_; }
    const std::shared_ptr<QZButton>& startMonitoringButton() const { return startMonitoringButton_; }
    const std::shared_ptr<ui::Button>& firstCode() const { return firstCode_; }
    const std::shared_ptr<ui::Button>& secondCode() const { return secondCode_; }
    const std::shared_ptr<ui::Button>& thirdCode() const { return thirdCode_; }
    const std::shared_ptr<ui::Button>& backButton() const { return backButton_; }
    const std::shared_ptr<ui::Button>& qzScanButton() const { return qzScanButton_; }
    const std::shared_ptr<ui::ImageView>& qzTipImageView() const { return qzTipImageView_; }

    // The default name of a camera about to be paired, when the camera list handed one over.
    const std::optional<std::string>& nameString() const { return nameString_; }
    void setNameString(std::optional<std::string> value) { nameString_ = std::move(value); }

private:
    std::shared_ptr<JXPinCodeTextField> translationIdTextField_;
    std::shared_ptr<QZButton> startMonitoringButton_;
    std::shared_ptr<ui::Button> firstCode_;
    std::shared_ptr<ui::Button> secondCode_;
    std::shared_ptr<ui::Button> thirdCode_;
    std::shared_ptr<ui::Button> backButton_;
    std::shared_ptr<ui::Button> qzScanButton_;
    std::shared_ptr<ui::Label> enterCodeLabel_;
    std::shared_ptr<ui::Label> descriptionLabel_;
    std::shared_ptr<ui::ImageView> qzTipImageView_;
    // Distance of the start control from the bottom; follows the keyboard (0 or negative).
    double nextButtonBottom_ = 0;
    std::string codeValue_;
    std::optional<std::string> nameString_;

    void observeKeyboard();
    void sendLinkRequest(const std::string& code) const;
    void recordInHistory(const std::string& code);
    void showIncorrectCodeAlert();
    void layoutStartButton();
    void layoutTip();
    void useCodeOf(const std::shared_ptr<ui::Button>& button);
    void consumePendingLinkedCode();
    void takeCode(const std::string& code);

    double tipPreferredHeight_ = 0;
};
