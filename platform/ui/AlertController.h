#pragma once
// A modal alert or action sheet: a title, a message, optional text fields and a list of
// actions. It presents over the full screen, so the screen under it does not disappear. A tap
// on an action (tapAction(), or a touch on its button) dismisses the alert and then runs the
// action's handler; a disabled action does nothing. Escape and a click beside the card tap the
// cancel action, when there is one; without one they do nothing.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ViewController.h"

namespace ui {

class TextField;

enum class AlertStyle { alert, actionSheet };
enum class AlertActionStyle { standard, cancel, destructive };

class AlertAction {
public:
    using Handler = std::function<void(AlertAction&)>;

    static std::shared_ptr<AlertAction> make(std::string title, AlertActionStyle style = AlertActionStyle::standard,
                                             Handler handler = {});
    AlertAction(std::string title, AlertActionStyle style, Handler handler)
        : title_(std::move(title)), style_(style), handler_(std::move(handler)) {}

    const std::string& title() const { return title_; }
    AlertActionStyle style() const { return style_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }
    void runHandler() {
        if (handler_) handler_(*this);
    }

private:
    std::string title_;
    AlertActionStyle style_;
    Handler handler_;
    bool enabled_ = true;
};

class AlertController : public ViewController {
public:
    static std::shared_ptr<AlertController> make(std::string title, std::string message,
                                                 AlertStyle style = AlertStyle::alert);
    AlertController(std::string title, std::string message, AlertStyle style);

    const std::string& message() const { return message_; }
    void setMessage(std::string message) { message_ = std::move(message); }
    AlertStyle preferredStyle() const { return style_; }

    void addAction(const std::shared_ptr<AlertAction>& action);
    const std::vector<std::shared_ptr<AlertAction>>& actions() const { return actions_; }
    // Alerts only; the configuration runs on the new field.
    void addTextField(const std::function<void(TextField&)>& configure = {});
    const std::vector<std::shared_ptr<TextField>>& textFields() const { return textFields_; }

    // False when no enabled action has that title (or index).
    bool tapAction(const std::string& title);
    bool tapAction(size_t index);

    void loadView() override;
    bool dismissAsCancelled() override;

private:
    bool tap(const std::shared_ptr<AlertAction>& action);
    void tappedBackdrop(Point location);

    std::string message_;
    AlertStyle style_;
    std::vector<std::shared_ptr<AlertAction>> actions_;
    std::vector<std::shared_ptr<TextField>> textFields_;
    std::shared_ptr<View> card_;
};

}  // namespace ui
