/*
 * Collects a modal alert's actions and text fields, then loadView lays them out on a card over a
 * dimmed full-screen backdrop. Every way of choosing an action ends in tap(): tapAction, a button
 * touch, a backdrop tap or dismissAsCancelled. tap() refuses disabled actions, and it dismisses a
 * presented alert before running the handler. Buttons and the backdrop gesture hold the controller
 * and its actions only weakly.
 */
#include "AlertController.h"

#include <algorithm>

#include "Button.h"
#include "GestureRecognizer.h"
#include "Label.h"
#include "Layer.h"
#include "Screen.h"
#include "TextField.h"

namespace ui {
namespace {

constexpr double kCardWidth = 270;
constexpr double kPadding = 16;
constexpr double kButtonHeight = 44;
constexpr double kFieldHeight = 28;

// Places a wrapped, centred label at y and advances y by its fitted height plus 4, so successive
// calls stack labels downward.
std::shared_ptr<Label> cardLabel(const std::string& text, const Font& font, double width, double& y) {
    auto label = std::make_shared<Label>();
    label->setText(text);
    label->setFont(font);
    label->setNumberOfLines(0);
    label->setTextAlignment(TextAlignment::center);
    Size size = label->sizeThatFits({width, 0});
    label->setFrame({kPadding, y, width, size.height});
    y += size.height + 4;
    return label;
}

}  // namespace

std::shared_ptr<AlertAction> AlertAction::make(std::string title, AlertActionStyle style, Handler handler) {
    return std::make_shared<AlertAction>(std::move(title), style, std::move(handler));
}

std::shared_ptr<AlertController> AlertController::make(std::string title, std::string message, AlertStyle style) {
    return std::make_shared<AlertController>(std::move(title), std::move(message), style);
}

AlertController::AlertController(std::string title, std::string message, AlertStyle style)
    : message_(std::move(message)), style_(style) {
    setTitle(std::move(title));
    setModalPresentationStyle(PresentationStyle::overFullScreen);
    setModalTransitionStyle(TransitionStyle::crossDissolve);
}

void AlertController::addAction(const std::shared_ptr<AlertAction>& action) {
    // A null action is ignored; buttons follow the order actions were added.
    if (action) actions_.push_back(action);
}

void AlertController::addTextField(const std::function<void(TextField&)>& configure) {
    auto field = std::make_shared<TextField>();
    if (configure) configure(*field);
    textFields_.push_back(field);
}

bool AlertController::tapAction(const std::string& title) {
    auto found = std::find_if(actions_.begin(), actions_.end(),
                              [&title](const auto& action) { return action->title() == title && action->isEnabled(); });
    // The first enabled action with that title is tapped, so a later duplicate title is reached
    // only through its index.
    return found != actions_.end() && tap(*found);
}

// Disabled actions still count for the index; tap() then returns false.
bool AlertController::tapAction(size_t index) { return index < actions_.size() && tap(actions_[index]); }

bool AlertController::dismissAsCancelled() {
    auto cancel = std::find_if(actions_.begin(), actions_.end(),
                               [](const auto& action) { return action->style() == AlertActionStyle::cancel; });
    return cancel != actions_.end() && tap(*cancel);
}

void AlertController::tappedBackdrop(Point location) {
    // location is in backdrop coordinates, the same space as card_'s frame, so only taps outside
    // the card cancel.
    if (!card_->frame().contains(location)) dismissAsCancelled();
}

bool AlertController::tap(const std::shared_ptr<AlertAction>& action) {
    if (!action->isEnabled()) return false;
    // This strong reference keeps the controller alive through its own dismissal and the handler
    // call.
    auto keep = shared_from_this();
    if (presentingViewController()) {
        // When presented, the handler runs from the dismissal's completion, so the handler sees
        // the alert already gone.
        dismiss(false, [action] { action->runHandler(); });
    } else {
        action->runHandler();
    }
    return true;
}

// A dimmed backdrop with a centred card: title, message, fields, then a button per action.
void AlertController::loadView() {
    auto backdrop = std::make_shared<View>(Screen::main().bounds());
    backdrop->setBackgroundColor(Color::black(0.4));
    double inner = kCardWidth - 2 * kPadding;
    double y = kPadding;
    auto card = std::make_shared<View>();
    card->setBackgroundColor(Color::white(0.97));
    card->layer().setCornerRadius(14);
    card->setClipsToBounds(true);
    if (!title().empty()) card->addSubview(cardLabel(title(), Font::system(17, FontWeight::semibold), inner, y));
    if (!message_.empty()) card->addSubview(cardLabel(message_, Font::system(13), inner, y));
    for (auto& field : textFields_) {
        y += 4;
        field->setFrame({kPadding, y, inner, kFieldHeight});
        field->setBackgroundColor(Color::white());
        card->addSubview(field);
        y += kFieldHeight;
    }
    y += kPadding;
    // The button and gesture closures live in views this controller owns, so capturing weakly
    // avoids a reference cycle.
    std::weak_ptr<AlertController> weak = std::static_pointer_cast<AlertController>(shared_from_this());
    for (auto& action : actions_) {
        auto button = std::make_shared<Button>(Rect{0, y, kCardWidth, kButtonHeight}, ButtonType::system);
        button->setTitle(action->title());
        if (action->style() == AlertActionStyle::destructive) button->setTitleColor(Color::red());
        std::weak_ptr<AlertAction> weakAction = action;
        button->addAction(ControlEvent::touchUpInside, [weak, weakAction] {
            auto self = weak.lock();
            auto tapped = weakAction.lock();
            if (self && tapped) self->tap(tapped);
        });
        card->addSubview(button);
        y += kButtonHeight;
    }
    Rect screen = backdrop->bounds();
    // An action sheet ends 40 points above the bottom, and an alert is centred: on a 667-high
    // screen a 150-high card starts at 333.5 − 75 = 258.5.
    double top = style_ == AlertStyle::actionSheet ? screen.maxY() - y - 40 : screen.midY() - y / 2;
    card->setFrame({screen.midX() - kCardWidth / 2, top, kCardWidth, y});
    card->setAutoresizingMask(Autoresizing::flexibleLeftMargin | Autoresizing::flexibleRightMargin |
                              Autoresizing::flexibleTopMargin | Autoresizing::flexibleBottomMargin);
    backdrop->addSubview(card);
    backdrop->addGestureRecognizer(std::make_shared<TapGestureRecognizer>([weak](GestureRecognizer& recognizer) {
        auto self = weak.lock();
        if (self) self->tappedBackdrop(recognizer.locationIn(self->view().get()));
    }));
    card_ = card;
    setView(backdrop);
}

}  // namespace ui
