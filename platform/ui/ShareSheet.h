#pragma once
// The share sheet of a desktop: over the screen that shares (which stays as it is), a card at the
// bottom names what is shared and offers what the machine can do with it (ShareActivities: copy,
// save to the downloads folder, open with the default application), with Cancel below it. A
// finished activity says so for a moment ("Copied") and the sheet goes; one that failed says so
// and the sheet stays for another choice. Cancel, Escape, a click beside the card and a swipe of
// the card downwards dismiss it. finish() is the person's choice: the sheet goes away and the
// completion hears the activity chosen ("" and not completed when cancelled). Texts come from the
// localizer the application installs, by the "share." keys.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "GestureRecognizer.h"
#include "ViewController.h"

namespace base {
class Timer;
}

namespace ui {

class Button;
class Image;
class Label;
class View;

struct ShareItem {
    enum class Kind { text, url, file, image };
    Kind kind = Kind::text;
    std::string value;  // text, address or file path
    std::shared_ptr<Image> image;

    static ShareItem text(std::string text) { return {Kind::text, std::move(text), nullptr}; }
    static ShareItem url(std::string address) { return {Kind::url, std::move(address), nullptr}; }
    static ShareItem file(std::string path) { return {Kind::file, std::move(path), nullptr}; }
    static ShareItem picture(std::shared_ptr<Image> image) { return {Kind::image, {}, std::move(image)}; }
};

namespace ActivityType {
inline constexpr const char* kSaveToCameraRoll = "ui.activity.saveToCameraRoll";
inline constexpr const char* kCopyToPasteboard = "ui.activity.copyToPasteboard";
inline constexpr const char* kSaveToDownloads = "ui.activity.saveToDownloads";
inline constexpr const char* kOpenInDefaultApplication = "ui.activity.openInDefaultApplication";
inline constexpr const char* kAirDrop = "ui.activity.airDrop";
inline constexpr const char* kPrint = "ui.activity.print";
inline constexpr const char* kAssignToContact = "ui.activity.assignToContact";
inline constexpr const char* kAddToReadingList = "ui.activity.addToReadingList";
}  // namespace ActivityType

class ShareSheet : public ViewController {
public:
    using Completion = std::function<void(const std::string& activityType, bool completed)>;
    using Localizer = std::function<std::string(const std::string& key)>;
    // How long a finished activity's word stays before the sheet goes.
    static constexpr double kDoneShowTime = 0.8;
    // How far the card is swiped down to dismiss the sheet, in points.
    static constexpr double kSwipeDistance = 60;

    explicit ShareSheet(std::vector<ShareItem> items);
    ~ShareSheet() override;

    // The texts of every sheet from now on; by default the main bundle's.
    static void setLocalizer(Localizer localizer);

    const std::vector<ShareItem>& items() const { return items_; }
    const std::vector<std::string>& excludedActivityTypes() const { return excluded_; }
    void setExcludedActivityTypes(std::vector<std::string> types) { excluded_ = std::move(types); }
    void setCompletion(Completion completion) { completion_ = std::move(completion); }

    void finish(const std::string& activityType, bool completed);

    void loadView() override;
    void viewWillAppear(bool animated) override;
    bool dismissAsCancelled() override;

    std::shared_ptr<Label> subjectLabel() const { return subject_; }
    const std::vector<std::shared_ptr<Button>>& activityButtons() const { return activityButtons_; }
    std::shared_ptr<Button> cancelButton() const { return cancel_; }
    std::shared_ptr<View> cardView() const { return sheet_; }

private:
    void choose(const std::string& activityType);
    void cancel() { finish("", false); }
    void tappedBackdrop(Point location);
    void panned(GestureState state, Point translation);
    std::string subjectText() const;

    std::vector<ShareItem> items_;
    std::vector<std::string> excluded_;
    Completion completion_;
    std::shared_ptr<View> sheet_;
    std::shared_ptr<Label> subject_;
    std::vector<std::shared_ptr<Button>> activityButtons_;
    std::shared_ptr<Button> cancel_;
    Rect restingFrame_;
    std::shared_ptr<base::Timer> doneTimer_;
    bool finished_ = false;
};

}  // namespace ui
