#include "account/CodeVC.h"

#include <nlohmann/json.hpp>

#include "account/JXPinCodeTextField.h"
#include "account/QZButton.h"
#include "account/QZLiveViewInputs.h"
#include "account/QZQRScanController.h"
#include "core/CodesHistory.h"
#include "core/ConnectCode.h"
#include "core/DefaultsKeys.h"
#include "core/QZFonts.h"
#include "core/QZLocalizationSystem.h"
#include "core/QZUserSettingsManager.h"
#include "core/ServiceAddress.h"
#include "core/QZPalette.h"
#include "platform/base/Clock.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Text.h"
#include "platform/base/UserDefaults.h"
#include "platform/net/HttpClient.h"
#include "platform/store/Database.h"
#include "platform/store/Error.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Button.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"

using json = nlohmann::json;

namespace {

constexpr double kStartButtonHeight = 60;
constexpr double kStartButtonMargin = 30;

std::vector<std::shared_ptr<CodesHistory>> historyNewestFirst() {
    try {
        return store::Database::defaultDatabase()->objects<CodesHistory>(store::Query().sortedBy("created", false));
    } catch (const store::Error& error) {
        base::Log::log(std::string("[code] history cannot be read: ") + error.what());
        return {};
    }
}

}  // namespace

CodeVC::CodeVC() = default;

CodeVC::~CodeVC() { base::NotificationCenter::defaultCenter().removeObserver(this); }

QZUserSettingsManager& CodeVC::userSettings() const { return QZUserSettingsManager::sharedInstance(); }

// The storyboard's scene: back control, title and explanation, the eight boxes, the last three
// codes, the tip picture and the start control at the bottom.
void CodeVC::loadView() {
    auto root = std::make_shared<ui::View>(ui::Rect{0, 0, 390, 844});
    root->setBackgroundColor(QZPalette::darkSurface());
    const unsigned width = ui::Autoresizing::flexibleWidth;

    backButton = std::make_shared<ui::Button>(ui::Rect{16, 50, 44, 44});
    backButton->setImage(ui::Image::named("back"));
    onAction(*backButton, ui::ControlEvent::touchUpInside, &CodeVC::backButtonPressed);
    enterCodeLabel = std::make_shared<ui::Label>(ui::Rect{20, 100, 350, 34});
    enterCodeLabel->setAutoresizingMask(width);
    enterCodeLabel->setTextColor(ui::Color::white());
    enterCodeLabel->setTextAlignment(ui::TextAlignment::center);
    descriptionLabel = std::make_shared<ui::Label>(ui::Rect{20, 140, 350, 50});
    descriptionLabel->setAutoresizingMask(width);
    descriptionLabel->setNumberOfLines(0);
    descriptionLabel->setTextColor(QZPalette::secondaryGrey());

    translationIdTextField = std::make_shared<JXPinCodeTextField>(ui::Rect{20, 210, 350, 50});
    translationIdTextField->setAutoresizingMask(width);
    translationIdTextField->setDigitsCount(kDigits);
    translationIdTextField->setTextColor(ui::Color::white());

    root->addSubview(backButton);
    root->addSubview(enterCodeLabel);
    root->addSubview(descriptionLabel);
    root->addSubview(translationIdTextField);
    double codeTop = 360;
    for (auto* button : {&firstCode, &secondCode, &thirdCode}) {
        *button = std::make_shared<ui::Button>(ui::Rect{95, codeTop, 200, 36});
        (*button)->setTitleColor(ui::Color::white());
        root->addSubview(*button);
        codeTop += 42;
    }
    onAction(*firstCode, ui::ControlEvent::touchUpInside, &CodeVC::firstCodePressed);
    onAction(*secondCode, ui::ControlEvent::touchUpInside, &CodeVC::secondCodePressed);
    onAction(*thirdCode, ui::ControlEvent::touchUpInside, &CodeVC::thirdCodePressed);

    tipPreferredHeight_ = 160;
    qzTipImageView = std::make_shared<ui::ImageView>(ui::Rect{95, 490, 200, tipPreferredHeight_});
    qzTipImageView->setImage(ui::Image::named("code_tip"));
    root->addSubview(qzTipImageView);

    startMonitoringButton = std::make_shared<QZButton>(ui::Rect{20, 0, 350, kStartButtonHeight});
    startMonitoringButton->setAutoresizingMask(width);
    startMonitoringButton->setCornerRadius(QZPalette::kPrimaryButtonCornerRadius);
    startMonitoringButton->setBackColor(QZPalette::accentGreen());
    startMonitoringButton->awakeFromNib();
    onAction(*startMonitoringButton, ui::ControlEvent::touchUpInside, &CodeVC::startWatching);
    root->addSubview(startMonitoringButton);
    setView(root);
    layoutStartButton();
}

void CodeVC::viewDidLoad() {
    // No visible cursor in the boxes.
    translationIdTextField->setTintColor(ui::Color::clear());
    setLocalizedStrings();
    observeKeyboard();
    auto tap = std::make_shared<ui::TapGestureRecognizer>(weakly(&CodeVC::handleGesture));
    view()->addGestureRecognizer(tap);
    qzInstallScanButton();
}

void CodeVC::observeKeyboard() {
    auto& center = base::NotificationCenter::defaultCenter();
    center.removeObserver(this);
    observe(ui::Keyboard::kWillShow, nullptr, [](CodeVC& self, const base::Notification& notification) {
        self.keyboardDidShow(notification.userInfo);
    });
    observe(ui::Keyboard::kWillHide, nullptr, &CodeVC::keyboardDidHide);
}

void CodeVC::viewWillAppear(bool animated) {
    // Both observations come back on every appearance, so a second visit still follows the keyboard.
    observeKeyboard();
    updateLastCodesButtons();
    translationIdTextField->becomeFirstResponder();
}

void CodeVC::viewDidAppear(bool animated) { consumePendingLinkedCode(); }

void CodeVC::viewWillDisappear(bool animated) { base::NotificationCenter::defaultCenter().removeObserver(this); }

void CodeVC::viewDidLayoutSubviews() {
    layoutStartButton();
    layoutTip();
}

void CodeVC::setLocalizedStrings() {
    startMonitoringButton->setTitleText(localized("monitoring.code_start", "START MONITORING"));
    enterCodeLabel->setText(localized("monitoring.code_title", "Enter your code"));
    ui::AttributedString description(localized("monitoring.code_subtitle", "To connect to the broadcast enter the code"));
    description.paragraph().lineSpacing = 4;
    description.paragraph().alignment = ui::TextAlignment::center;
    descriptionLabel->setAttributedText(description);
    if (qzScanButton) qzScanButton->setTitle(localized("qr.scan_button", ""));
}

// ---- the last codes ----

void CodeVC::updateLastCodesButtons() {
    const auto history = historyNewestFirst();
    const std::shared_ptr<ui::Button> buttons[] = {firstCode, secondCode, thirdCode};
    for (size_t i = 0; i < 3; ++i) {
        const bool shown = history.size() > i;
        buttons[i]->setHidden(!shown);
        if (shown) buttons[i]->setTitle(history[i]->code().value_or(""));
    }
}

void CodeVC::useCodeOf(const std::shared_ptr<ui::Button>& button) { newConenctionWithUsedCode(button->title()); }
void CodeVC::firstCodePressed() { useCodeOf(firstCode); }
void CodeVC::secondCodePressed() { useCodeOf(secondCode); }
void CodeVC::thirdCodePressed() { useCodeOf(thirdCode); }

// ---- using a code ----

void CodeVC::startWatching() { newConenctionWithUsedCode(""); }

void CodeVC::newConenctionWithUsedCode(const std::string& usedCode) {
    const std::string code = usedCode.empty() ? base::text::upperCased(translationIdTextField->text()) : usedCode;
    // The code goes into a form, the live view's addresses and topics: only eight letters and digits.
    const auto accepted = ConnectCode::normalized(code);
    if (!accepted) {
        showIncorrectCodeAlert();
        return;
    }
    codeValue = *accepted;
    sendLinkRequest(codeValue);
    auto& defaults = base::UserDefaults::standard();
    defaults.setString(codeValue, kLastUsedCodeKey);
    defaults.synchronize();
    recordInHistory(codeValue);
    updateLastCodesButtons();
    performSegue(kWatchSegue);
}

void CodeVC::showIncorrectCodeAlert() {
    auto alert = ui::AlertController::make("Error", "Incorrect code");
    alert->addAction(ui::AlertAction::make("OK", ui::AlertActionStyle::standard));
    present(alert, true);
}

// The reply is not read: the live view links the code again when it opens.
void CodeVC::sendLinkRequest(const std::string& code) const {
    auto& defaults = base::UserDefaults::standard();
    const std::string userId = defaults.boolForKey(DefaultsKey::kUserLoggedIn)
                                   ? defaults.stringForKey(DefaultsKey::kUserID).value_or("")
                                   : defaults.stringForKey(DefaultsKey::kOneCodePerDevice).value_or("");
    json form = {{"user_id", userId}, {"translation_id", code}};
    if (nameString) form["name"] = *nameString;
    net::HttpClient::create({.replyMode = net::ReplyMode::Raw})
        ->post(ServiceAddress::api(kLinkEndpoint), form, [](const net::HttpTask&, const net::Reply&) {},
               [](const net::HttpTask&, const net::HttpError& error) {
                   base::Log::log("[code] camera link failed: " + error.localizedDescription);
               });
}

// A known code moves to the top of the list; a new one gets a record of its own.
void CodeVC::recordInHistory(const std::string& code) {
    try {
        auto database = store::Database::defaultDatabase();
        const double now = base::Clock::wallTime();
        auto records = database->objects<CodesHistory>(CodesHistory::withCode(code));
        database->write([&] {
            if (records.empty()) {
                auto record = std::make_shared<CodesHistory>();
                record->setCode(code);
                record->setCreated(now);
                database->add(record);
                return;
            }
            for (const auto& record : records) record->setCreated(now);
        });
    } catch (const store::Error& error) {
        base::Log::log("[code] code " + code + " cannot be recorded: " + error.what());
    }
}

void CodeVC::prepareForSegue(ui::StoryboardSegue& segue, const std::any&) {
    if (segue.identifier() != kWatchSegue) return;
    QZLiveViewInputs inputs;
    inputs.codeValue = codeValue;
    QZLiveViewInputs::handOver(*segue.destination(), inputs);
}

// ---- codes from elsewhere ----

void CodeVC::takeCode(const std::string& code) {
    translationIdTextField->setText(code);
    translationIdTextField->sendActions(ui::ControlEvent::editingChanged);
    startWatching();
}

void CodeVC::consumePendingLinkedCode() {
    auto& defaults = base::UserDefaults::standard();
    const auto pending = defaults.stringForKey(DefaultsKey::kPendingConnectCode);
    if (!pending || pending->size() != kDigits) return;
    defaults.removeObjectForKey(DefaultsKey::kPendingConnectCode);
    takeCode(*pending);
}

void CodeVC::qzInstallScanButton() {
    auto container = translationIdTextField->superview();
    if (!container) container = view();
    const ui::Rect field = translationIdTextField->frame();
    const double buttonWidth = field.size.width * 0.8;
    qzScanButton = std::make_shared<ui::Button>(ui::Rect{field.origin.x + (field.size.width - buttonWidth) / 2,
                                                          field.origin.y + field.size.height + kScanButtonGap, buttonWidth,
                                                          kScanButtonHeight});
    qzScanButton->layer().setCornerRadius(12);
    qzScanButton->layer().setBorderWidth(1);
    qzScanButton->layer().setBorderColor(ui::Color::white().withAlpha(0.25));
    qzScanButton->setTitleColor(ui::Color::white());
    qzScanButton->titleLabel()->setFont(ui::Font::named("MONT-SEMIBOLD", 15).value_or(ui::Font::system(15, ui::FontWeight::semibold)));
    if (auto symbol = ui::Image::named("qrcode.viewfinder")) {
        qzScanButton->setImage(symbol);
        qzScanButton->setImageEdgeInsets({0, -8, 0, 0});
    }
    qzScanButton->setTitle(localized("qr.scan_button", ""));
    onAction(*qzScanButton, ui::ControlEvent::touchUpInside, &CodeVC::qzScanTapped);
    container->addSubview(qzScanButton);
    qzKeepTipClearOf(qzScanButton);
}

// The tip picture gives way to the scan button: it starts at least 12 points below it and
// shrinks into the room left above the start control.
void CodeVC::qzKeepTipClearOf(const std::shared_ptr<ui::Button>& scanButton) {
    if (!qzTipImageView) return;
    const double top = scanButton->frame().origin.y + scanButton->frame().size.height + kTipGap;
    ui::Rect frame = qzTipImageView->frame();
    frame.origin.y = std::max(frame.origin.y, top);
    qzTipImageView->setFrame(frame);
    layoutTip();
}

void CodeVC::layoutTip() {
    if (!qzTipImageView || !startMonitoringButton) return;
    ui::Rect frame = qzTipImageView->frame();
    const double room = startMonitoringButton->frame().origin.y - kTipGap - frame.origin.y;
    frame.size.height = std::max(0.0, std::min(tipPreferredHeight_, room));
    qzTipImageView->setFrame(frame);
    qzTipImageView->setAlpha(frame.size.height < kTipMinimumHeight ? 0 : 1);
}

void CodeVC::layoutStartButton() {
    const auto root = viewIfLoaded();
    if (!root || !startMonitoringButton) return;
    ui::Rect frame = startMonitoringButton->frame();
    frame.origin.y = root->bounds().size.height - kStartButtonMargin - kStartButtonHeight + nextButtonBottom;
    startMonitoringButton->setFrame(frame);
}

void CodeVC::qzScanTapped() {
    translationIdTextField->resignFirstResponder();
    QZQRScanController::presentFrom(std::static_pointer_cast<ui::ViewController>(shared_from_this()),
                                    weakly(&CodeVC::takeCode));
}

void CodeVC::handleGesture() { translationIdTextField->resignFirstResponder(); }

void CodeVC::keyboardDidShow(const json& userInfo) {
    nextButtonBottom = view()->safeAreaInsets().bottom - ui::Keyboard::frameEnd(userInfo).size.height;
    ui::animate(kKeyboardAnimation, weakly(&CodeVC::viewDidLayoutSubviews));
}

void CodeVC::keyboardDidHide() {
    nextButtonBottom = 0;
    ui::animate(kKeyboardAnimation, weakly(&CodeVC::viewDidLayoutSubviews));
}

void CodeVC::backButtonPressed() {
    if (auto navigation = navigationController()) navigation->popViewController(true);
}
