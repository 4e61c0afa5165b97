#pragma once
// The system's share sheet, recorded: the items a screen shares, the activities it excludes and
// (on a tablet) the popover anchor it gives. It presents as a sheet, so the screen under it does
// not disappear. finish() is the person's choice: the sheet goes away and the completion hears
// the activity chosen ("" and not completed when cancelled).
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ViewController.h"

namespace ui {

class Image;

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
inline constexpr const char* kAirDrop = "ui.activity.airDrop";
inline constexpr const char* kPrint = "ui.activity.print";
inline constexpr const char* kAssignToContact = "ui.activity.assignToContact";
inline constexpr const char* kAddToReadingList = "ui.activity.addToReadingList";
}  // namespace ActivityType

class ShareSheet : public ViewController {
public:
    using Completion = std::function<void(const std::string& activityType, bool completed)>;

    explicit ShareSheet(std::vector<ShareItem> items);

    const std::vector<ShareItem>& items() const { return items_; }
    const std::vector<std::string>& excludedActivityTypes() const { return excluded_; }
    void setExcludedActivityTypes(std::vector<std::string> types) { excluded_ = std::move(types); }
    void setCompletion(Completion completion) { completion_ = std::move(completion); }

    void finish(const std::string& activityType, bool completed);

private:
    std::vector<ShareItem> items_;
    std::vector<std::string> excluded_;
    Completion completion_;
};

}  // namespace ui
