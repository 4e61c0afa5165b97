#pragma once
// Before the application asks the system for a permission it explains why on a primer screen of
// its own, and when the permission was refused it explains how to allow it in Settings.
// QZPermissionPrimer holds the three flows (adding to the photo library, camera and microphone
// before streaming, the microphone for talk-back); QZPrimerScreen is the primer screen itself.
// Every completion may be empty, runs at most once, and always runs later on the main queue, also
// when the answer is known at once; it does not run when the person swipes away a primer that
// has a secondary button. Screens are main thread only; the flows may start on any thread.
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/ViewController.h"

namespace ui {
class Button;
class ImageView;
class Label;
class StackView;
}  // namespace ui

class QZPrimerScreen : public ui::ViewController {
public:
    // What the screen shows and does, fixed when it is made.
    struct Content {
        std::vector<std::string> iconNames;
        std::string titleText;
        std::string bodyText;
        std::string primaryTitle;
        // Empty: no secondary button.
        std::string secondaryTitle;
        // Run after the screen has been dismissed by their button.
        std::function<void()> onPrimary;
        std::function<void()> onSecondary;
    };

    explicit QZPrimerScreen(Content content) : content_(std::move(content)) {}

    const std::vector<std::string>& iconNames() const { return content_.iconNames; }
    const std::string& titleText() const { return content_.titleText; }
    const std::string& bodyText() const { return content_.bodyText; }
    const std::string& primaryTitle() const { return content_.primaryTitle; }
    const std::string& secondaryTitle() const { return content_.secondaryTitle; }

    void loadView() override;
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

    // Dismiss the screen animated, then run the button's block.
    void primaryTap();
    void secondaryTap();
    // A person's downward swipe on the sheet: refused while the screen is modal in presentation,
    // else the screen goes away and no block runs.
    void swipeDown();
    // Escape and a click above the sheet answer as the secondary button does; a primer without
    // one stays.
    bool dismissAsCancelled() override;

    bool hasSecondaryButton() const { return !content_.secondaryTitle.empty(); }
    const std::shared_ptr<ui::StackView>& iconRow() const { return iconRow_; }
    const std::shared_ptr<ui::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<ui::Label>& bodyLabel() const { return bodyLabel_; }
    const std::shared_ptr<ui::Button>& primaryButton() const { return primaryButton_; }
    // Null without a secondary title.
    const std::shared_ptr<ui::Button>& secondaryButton() const { return secondaryButton_; }

private:
    void addIconRow();
    void addTitleLabel();
    void addBodyLabel();
    void addButtons();
    void dismissThenRun(const std::function<void()>& block);

    const Content content_;
    std::shared_ptr<ui::StackView> iconRow_;
    std::shared_ptr<ui::Label> titleLabel_;
    std::shared_ptr<ui::Label> bodyLabel_;
    std::shared_ptr<ui::Button> primaryButton_;
    std::shared_ptr<ui::Button> secondaryButton_;
};

class QZPermissionPrimer {
public:
    using Presenter = std::shared_ptr<ui::ViewController>;
    using GrantCompletion = std::function<void(bool granted)>;
    using DoneCompletion = std::function<void()>;

    // Hops to the main queue (always later), builds a QZPrimerScreen with these values and
    // presents it animated; without a secondary title it cannot be swiped away.
    static void presentScreenFrom(const Presenter& presenter, const std::vector<std::string>& icons,
                                  const std::string& title, const std::string& body,
                                  const std::string& primaryTitle, const std::string& secondaryTitle,
                                  std::function<void()> onPrimary, std::function<void()> onSecondary);
    // completion(true) when the application may add to the photo library.
    static void ensurePhotoAddAccessFrom(const Presenter& presenter, GrantCompletion completion);
    // completion() once the primer is done, or at once when camera and microphone are both
    // determined. It asks the system for nothing: the caller does in its completion.
    static void primeCameraMicFrom(const Presenter& presenter, DoneCompletion completion);
    // completion(true) when the microphone may be used for talk-back.
    static void primeMicForTalkFrom(const Presenter& presenter, GrantCompletion completion);

    QZPermissionPrimer() = delete;
};
