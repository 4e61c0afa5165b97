/*
 * Builds and runs the code-entry screen. loadView lays out the controls at fixed points,
 * viewDidLoad adds the scan button under the boxes and pushes the tip picture below it, and each
 * layout pass keeps the start control above the keyboard and fits the tip into the room that is
 * left. A typed code, one of the last three codes, a scanned code and a pending link code all end
 * in newConenctionWithUsedCode. It normalizes the code, posts it to the link endpoint without
 * waiting, stores it as last used and in the history database, refreshes the three buttons and
 * performs the watch segue. prepareForSegue then hands the code to the live view.
 */
#include "account/CodeVC.h"

#include <nlohmann/json.hpp>

#include "account/JXPinCodeTextField.h"
#include "account/QZButton.h"
#include "account/LiveViewInputs.h"
#include "account/QZQRScanController.h"
#include "core/CodesHistory.h"
#include "core/ConnectCode.h"
#include "core/DefaultsKeys.h"
#include "core/Fonts.h"
#include "core/QZLocalizationSystem.h"
#include "core/QZUserSettingsManager.h"
#include "core/ServiceAddress.h"
#include "core/Palette.h"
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

// Newest first by the "created" time; a store error is logged and gives an empty list, so all
// three code buttons hide.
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

// Removes every observation this screen holds in the default center, so none can reach it after
// destruction.
CodeVC::~CodeVC() { base::NotificationCenter::defaultCenter().removeObserver(this); }

QZUserSettingsManager& CodeVC::userSettings() const { return QZUserSettingsManager::sharedInstance(); }

// The storyboard's scene: back control, title and explanation, the eight boxes, the last three
// codes, the tip picture and the start control at the bottom.
void CodeVC::loadView() {
    auto root = std::make_shared<ui::View>(ui::Rect{0, 0, 390, 844});
    root->setBackgroundColor(Palette::darkSurface());
    // Controls with this mask stretch with the root's width.
    const unsigned width = ui::Autoresizing::flexibleWidth;

    backButton_ = std::make_shared<ui::Button>(ui::Rect{16, 50, 44, 44});
    backButton_->setImage(ui::Image::named("back"));
    onAction(*backButton_, ui::ControlEvent::touchUpInside, &CodeVC::backButtonPressed);
    enterCodeLabel_ = std::make_shared<ui::Label>(ui::Rect{20, 100, 350, 34});
    enterCodeLabel_->setAutoresizingMask(width);
    enterCodeLabel_->setTextColor(ui::Color::white());
    enterCodeLabel_->setTextAlignment(ui::TextAlignment::center);
    descriptionLabel_ = std::make_shared<ui::Label>(ui::Rect{20, 140, 350, 50});
    descriptionLabel_->setAutoresizingMask(width);
    descriptionLabel_->setNumberOfLines(0);
    descriptionLabel_->setTextColor(Palette::secondaryGrey());

    translationIdTextField_ = std::make_shared<JXPinCodeTextField>(ui::Rect{20, 210, 350, 50});
    translationIdTextField_->setAutoresizingMask(width);
    translationIdTextField_->setDigitsCount(kDigits);
    translationIdTextField_->setTextColor(ui::Color::white());

    root->addSubview(backButton_);
    root->addSubview(enterCodeLabel_);
    root->addSubview(descriptionLabel_);
    root->addSubview(translationIdTextField_);
    // The three code buttons stack 42 points apart: tops at 360, 402 and 444, each 36 tall,
    // leaving 6-point gaps.
    double codeTop = 360;
    for (auto* button : {&firstCode_, &secondCode_, &thirdCode_}) {
        *button = std::make_shared<ui::Button>(ui::Rect{95, codeTop, 200, 36});
        (*button)->setTitleColor(ui::Color::white());
        root->addSubview(*button);
        codeTop += 42;
    }
    onAction(*firstCode_, ui::ControlEvent::touchUpInside, &CodeVC::firstCodePressed);
    onAction(*secondCode_, ui::ControlEvent::touchUpInside, &CodeVC::secondCodePressed);
    onAction(*thirdCode_, ui::ControlEvent::touchUpInside, &CodeVC::thirdCodePressed);

    // The designed height of the tip; layoutTip may shrink the picture but never makes it taller
    // than this.
    tipPreferredHeight_ = 160;
    qzTipImageView_ = std::make_shared<ui::ImageView>(ui::Rect{95, 490, 200, tipPreferredHeight_});
    qzTipImageView_->setImage(ui::Image::named("code_tip"));
    root->addSubview(qzTipImageView_);

    // The top of 0 is temporary: layoutStartButton at the end of loadView sets the real one.
    startMonitoringButton_ = std::make_shared<QZButton>(ui::Rect{20, 0, 350, kStartButtonHeight});
    startMonitoringButton_->setAutoresizingMask(width);
    startMonitoringButton_->setCornerRadius(Palette::kPrimaryButtonCornerRadius);
    startMonitoringButton_->setBackColor(Palette::accentGreen());
    startMonitoringButton_->setTxtColor(Palette::onAccentInk());
    startMonitoringButton_->awakeFromNib();
    onAction(*startMonitoringButton_, ui::ControlEvent::touchUpInside, &CodeVC::startWatching);
    root->addSubview(startMonitoringButton_);
    setView(root);
    // Must come after setView, because layoutStartButton reads the root through viewIfLoaded and
    // does nothing without it.
    layoutStartButton();
}

void CodeVC::viewDidLoad() {
    // No visible cursor in the boxes.
    translationIdTextField_->setTintColor(ui::Color::clear());
    setLocalizedStrings();
    observeKeyboard();
    // A tap anywhere on the background resigns the field, which hides the keyboard.
    auto tap = std::make_shared<ui::TapGestureRecognizer>(weakly(&CodeVC::handleGesture));
    view()->addGestureRecognizer(tap);
    // Installed last, because the scan button takes its place and width from the field's frame and
    // superview.
    qzInstallScanButton();
}

void CodeVC::observeKeyboard() {
    auto& center = base::NotificationCenter::defaultCenter();
    // Clearing first keeps repeated calls from registering the keyboard handlers twice.
    center.removeObserver(this);
    observe(ui::Keyboard::kWillShow, nullptr, [](CodeVC& self, const base::Notification& notification) {
        self.keyboardDidShow(notification.userInfo);
    });
    observe(ui::Keyboard::kWillHide, nullptr, &CodeVC::keyboardDidHide);
}

void CodeVC::viewWillAppear(bool animated) {
    // Both observations come back on every appearance, so a second visit still follows the keyboard.
    observeKeyboard();
    // The history is read again on each appearance, then the field takes focus and brings up the
    // keyboard.
    updateLastCodesButtons();
    translationIdTextField_->becomeFirstResponder();
}

// The pending code is removed from the defaults before it is used, so one link opens the live view
// only once.
void CodeVC::viewDidAppear(bool animated) { consumePendingLinkedCode(); }

// Keyboard tracking stops while the screen is away; viewWillAppear registers it again.
void CodeVC::viewWillDisappear(bool animated) { base::NotificationCenter::defaultCenter().removeObserver(this); }

// The start control goes first: layoutTip measures its room against the start control's new top.
void CodeVC::viewDidLayoutSubviews() {
    layoutStartButton();
    layoutTip();
}

void CodeVC::setLocalizedStrings() {
    startMonitoringButton_->setTitleText(localized("monitoring.code_start", "START MONITORING"));
    enterCodeLabel_->setText(localized("monitoring.code_title", "Enter your code"));
    ui::AttributedString description(localized("monitoring.code_subtitle", "To connect to the broadcast enter the code"));
    description.paragraph().lineSpacing = 4;
    description.paragraph().alignment = ui::TextAlignment::center;
    descriptionLabel_->setAttributedText(description);
    // On the first call from viewDidLoad the scan button does not exist yet; qzInstallScanButton
    // sets its title itself.
    if (qzScanButton_) qzScanButton_->setTitle(localized("qr.scan_button", ""));
}

// ---- the last codes ----

void CodeVC::updateLastCodesButtons() {
    // With two stored codes, buttons one and two show them and the third hides; a record without a
    // code gives an empty title.
    const auto history = historyNewestFirst();
    const std::shared_ptr<ui::Button> buttons[] = {firstCode_, secondCode_, thirdCode_};
    for (size_t i = 0; i < 3; ++i) {
        const bool shown = history.size() > i;
        buttons[i]->setHidden(!shown);
        if (shown) buttons[i]->setTitle(history[i]->code().value_or(""));
    }
}

// The button's title is the code; an empty title falls back to the field's text.
void CodeVC::useCodeOf(const std::shared_ptr<ui::Button>& button) { newConenctionWithUsedCode(button->title()); }
void CodeVC::firstCodePressed() { useCodeOf(firstCode_); }
void CodeVC::secondCodePressed() { useCodeOf(secondCode_); }
void CodeVC::thirdCodePressed() { useCodeOf(thirdCode_); }

// ---- using a code ----

void CodeVC::startWatching() { newConenctionWithUsedCode(""); }

void CodeVC::newConenctionWithUsedCode(const std::string& usedCode) {
    // The field's text is upper-cased before checking; a code from the history buttons is used as
    // it stands.
    const std::string code = usedCode.empty() ? base::text::upperCased(translationIdTextField_->text()) : usedCode;
    // The code goes into a form, the live view's addresses and topics: only eight letters and digits.
    const auto accepted = ConnectCode::normalized(code);
    // An invalid code only shows the alert: nothing is sent, stored or opened.
    if (!accepted) {
        showIncorrectCodeAlert();
        return;
    }
    // prepareForSegue reads codeValue_, so it must be set before performSegue.
    codeValue_ = *accepted;
    sendLinkRequest(codeValue_);
    auto& defaults = base::UserDefaults::standard();
    defaults.setString(codeValue_, kLastUsedCodeKey);
    defaults.synchronize();
    recordInHistory(codeValue_);
    // The refresh puts the code just used on the first button for when the person comes back.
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
    // A signed-in user is sent by user id, anyone else by the value under kOneCodePerDevice; a
    // missing value becomes an empty string.
    const std::string userId = defaults.boolForKey(DefaultsKey::kUserLoggedIn)
                                   ? defaults.stringForKey(DefaultsKey::kUserID).value_or("")
                                   : defaults.stringForKey(DefaultsKey::kOneCodePerDevice).value_or("");
    json form = {{"user_id", userId}, {"translation_id", code}};
    // The camera name goes along only when the opening screen set one.
    if (nameString_) form["name"] = *nameString_;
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
        // All records with this code are fetched; if there are several, each gets the new time.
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
        // A failed write is only logged; the caller still opens the live view.
        base::Log::log("[code] code " + code + " cannot be recorded: " + error.what());
    }
}

void CodeVC::prepareForSegue(ui::StoryboardSegue& segue, const std::any&) {
    // Other segues get no inputs from this screen.
    if (segue.identifier() != kWatchSegue) return;
    LiveViewInputs inputs;
    inputs.codeValue = codeValue_;
    LiveViewInputs::handOver(*segue.destination(), inputs);
}

// ---- codes from elsewhere ----

void CodeVC::takeCode(const std::string& code) {
    // Sending editingChanged lets the field's own handlers treat the code as typed; startWatching
    // then reads it from the field.
    translationIdTextField_->setText(code);
    translationIdTextField_->sendActions(ui::ControlEvent::editingChanged);
    startWatching();
}

void CodeVC::consumePendingLinkedCode() {
    auto& defaults = base::UserDefaults::standard();
    const auto pending = defaults.stringForKey(DefaultsKey::kPendingConnectCode);
    // A pending value of any length other than eight stays stored and is not used.
    if (!pending || pending->size() != kDigits) return;
    defaults.removeObjectForKey(DefaultsKey::kPendingConnectCode);
    takeCode(*pending);
}

void CodeVC::qzInstallScanButton() {
    auto container = translationIdTextField_->superview();
    // If the field is not in a superview yet, the scan button goes on the root view.
    if (!container) container = view();
    const ui::Rect field = translationIdTextField_->frame();
    // The button is 80% of the field's width and centered under it: for the field at x 20 and 350
    // wide, 280 wide at x 55, with its top at 210 + 50 + 26 = 286.
    const double buttonWidth = field.size.width * 0.8;
    qzScanButton_ = std::make_shared<ui::Button>(ui::Rect{field.origin.x + (field.size.width - buttonWidth) / 2,
                                                          field.origin.y + field.size.height + kScanButtonGap, buttonWidth,
                                                          kScanButtonHeight});
    qzScanButton_->layer().setCornerRadius(12);
    qzScanButton_->layer().setBorderWidth(1);
    qzScanButton_->layer().setBorderColor(ui::Color::white().withAlpha(0.25));
    qzScanButton_->setTitleColor(ui::Color::white());
    qzScanButton_->titleLabel()->setFont(ui::Font::named("MONT-SEMIBOLD", 15).value_or(ui::Font::system(15, ui::FontWeight::semibold)));
    if (auto symbol = ui::Image::named("qrcode.viewfinder")) {
        qzScanButton_->setImage(symbol);
        qzScanButton_->setImageEdgeInsets({0, -8, 0, 0});
    }
    qzScanButton_->setTitle(localized("qr.scan_button", ""));
    onAction(*qzScanButton_, ui::ControlEvent::touchUpInside, &CodeVC::qzScanTapped);
    container->addSubview(qzScanButton_);
    qzKeepTipClearOf(qzScanButton_);
}

// The tip picture gives way to the scan button: it starts at least 12 points below it and
// shrinks into the room left above the start control.
void CodeVC::qzKeepTipClearOf(const std::shared_ptr<ui::Button>& scanButton) {
    if (!qzTipImageView_) return;
    // With the scan button from 286 to 334, the tip may start no higher than 346; the designed top
    // of 490 is kept.
    const double top = scanButton->frame().origin.y + scanButton->frame().size.height + kTipGap;
    ui::Rect frame = qzTipImageView_->frame();
    frame.origin.y = std::max(frame.origin.y, top);
    qzTipImageView_->setFrame(frame);
    layoutTip();
}

void CodeVC::layoutTip() {
    if (!qzTipImageView_ || !startMonitoringButton_) return;
    ui::Rect frame = qzTipImageView_->frame();
    // With an 844-point root and no keyboard the start top is 754, so room is 754 − 12 − 490 = 252
    // and the tip keeps 160; a 300-point keyboard with a 34-point safe inset moves the start top
    // to 488, the room becomes −14 and the height 0.
    const double room = startMonitoringButton_->frame().origin.y - kTipGap - frame.origin.y;
    frame.size.height = std::max(0.0, std::min(tipPreferredHeight_, room));
    qzTipImageView_->setFrame(frame);
    // Below 64 points the tip is made fully transparent instead of being shown squashed.
    qzTipImageView_->setAlpha(frame.size.height < kTipMinimumHeight ? 0 : 1);
}

void CodeVC::layoutStartButton() {
    const auto root = viewIfLoaded();
    if (!root || !startMonitoringButton_) return;
    ui::Rect frame = startMonitoringButton_->frame();
    // nextButtonBottom_ is 0 or negative, so the keyboard lifts the control from 30 points above
    // the bottom edge.
    frame.origin.y = root->bounds().size.height - kStartButtonMargin - kStartButtonHeight + nextButtonBottom_;
    startMonitoringButton_->setFrame(frame);
}

void CodeVC::qzScanTapped() {
    translationIdTextField_->resignFirstResponder();
    // A scanned code comes back through takeCode, the same path a link code takes.
    QZQRScanController::presentFrom(std::static_pointer_cast<ui::ViewController>(shared_from_this()),
                                    weakly(&CodeVC::takeCode));
}

void CodeVC::handleGesture() { translationIdTextField_->resignFirstResponder(); }

void CodeVC::keyboardDidShow(const json& userInfo) {
    // The safe inset minus the keyboard height: with 34 and 300, −266.
    nextButtonBottom_ = view()->safeAreaInsets().bottom - ui::Keyboard::frameEnd(userInfo).size.height;
    ui::animate(kKeyboardAnimation, weakly(&CodeVC::viewDidLayoutSubviews));
}

void CodeVC::keyboardDidHide() {
    // Back to 0, which returns the start control to 30 points above the bottom edge.
    nextButtonBottom_ = 0;
    ui::animate(kKeyboardAnimation, weakly(&CodeVC::viewDidLayoutSubviews));
}

void CodeVC::backButtonPressed() {
    if (auto navigation = navigationController()) navigation->popViewController(true);
}
