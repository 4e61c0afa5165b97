/*
 * Decides and carries out the desktop's share activities for a fixed list of items. offered walks
 * a fixed order and keeps each activity that some item suits. perform sends the same activity type
 * to copy, save or open, which each apply suits again to pick their items. Results are
 * string-table keys for the sheet to show.
 */
#include "ShareActivities.h"

#include <algorithm>

#include "Image.h"
#include "platform/system/Clipboard.h"
#include "platform/system/DefaultApplication.h"
#include "platform/system/UserFolder.h"

namespace ui {
namespace {

using Kind = ShareItem::Kind;

constexpr const char* kFailed = "share.failed";

// The order the sheet lists activities in; other activity types are never offered.
constexpr const char* kOrder[] = {ActivityType::kCopyToPasteboard, ActivityType::kSaveToDownloads,
                                  ActivityType::kOpenInDefaultApplication};

bool savePicture(const Image& image) {
    const auto path = sys::UserFolder::downloads().newFilePath("Picture.png");
    // No free path in downloads, or a failed write, counts as not saved.
    return path && image.writePNG(*path);
}

}  // namespace

std::vector<std::string> ShareActivities::offered(const std::vector<std::string>& excluded) const {
    std::vector<std::string> activities;
    for (const char* activity : kOrder) {
        if (std::find(excluded.begin(), excluded.end(), activity) != excluded.end()) continue;
        const bool suited = std::any_of(items_.begin(), items_.end(),
                                        [&](const ShareItem& item) { return suits(activity, item); });
        if (suited) activities.emplace_back(activity);
    }
    return activities;
}

bool ShareActivities::suits(const std::string& activityType, const ShareItem& item) const {
    // Images and files never go to the clipboard; addresses go as text.
    if (activityType == ActivityType::kCopyToPasteboard) return item.kind == Kind::text || item.kind == Kind::url;
    if (activityType == ActivityType::kSaveToDownloads) {
        return (item.kind == Kind::file && !item.value.empty()) || (item.kind == Kind::image && item.image);
    }
    if (activityType == ActivityType::kOpenInDefaultApplication) {
        return (item.kind == Kind::file || item.kind == Kind::url) && !item.value.empty();
    }
    // Any type outside the three suits nothing.
    return false;
}

std::optional<std::string> ShareActivities::perform(const std::string& activityType) const {
    if (activityType == ActivityType::kCopyToPasteboard) return copy();
    if (activityType == ActivityType::kSaveToDownloads) return save();
    if (activityType == ActivityType::kOpenInDefaultApplication) return open();
    // An unknown type reports the generic failure.
    return kFailed;
}

// Texts and addresses together, a line each, as one paste gives them back.
std::optional<std::string> ShareActivities::copy() const {
    if (!sys::Clipboard::shared().available()) return "share.no_clipboard";
    std::string text;
    for (const auto& item : items_) {
        if (!suits(ActivityType::kCopyToPasteboard, item)) continue;
        // The texts "hi" and "there" become two lines, "hi" then "there".
        if (!text.empty()) text += "\n";
        text += item.value;
    }
    return sys::Clipboard::shared().setText(text) ? std::nullopt : std::optional<std::string>(kFailed);
}

std::optional<std::string> ShareActivities::save() const {
    bool saved = true;
    for (const auto& item : items_) {
        if (!suits(ActivityType::kSaveToDownloads, item)) continue;
        // The save comes before && saved so that one failed item does not skip the rest; each is
        // attempted and any failure marks the whole.
        saved = (item.kind == Kind::image ? savePicture(*item.image) : sys::UserFolder::downloads().saveCopy(item.value).has_value()) &&
                saved;
    }
    return saved ? std::nullopt : std::optional<std::string>(kFailed);
}

std::optional<std::string> ShareActivities::open() const {
    if (!sys::DefaultApplication::available()) return "share.no_opener";
    // Only the first suited item is opened, even if more suit.
    const auto first = std::find_if(items_.begin(), items_.end(), [this](const ShareItem& item) {
        return suits(ActivityType::kOpenInDefaultApplication, item);
    });
    const bool opened = first != items_.end() && sys::DefaultApplication::open(first->value);
    return opened ? std::nullopt : std::optional<std::string>(kFailed);
}

std::string ShareActivities::titleKey(const std::string& activityType) {
    if (activityType == ActivityType::kCopyToPasteboard) return "share.copy";
    if (activityType == ActivityType::kSaveToDownloads) return "share.save";
    // Any other type, unknown ones included, falls to the open title.
    return "share.open";
}

std::string ShareActivities::doneKey(const std::string& activityType) {
    if (activityType == ActivityType::kCopyToPasteboard) return "share.copied";
    if (activityType == ActivityType::kSaveToDownloads) return "share.saved";
    // Empty for open, so the sheet finishes at once instead of showing a word.
    return "";
}

}  // namespace ui
