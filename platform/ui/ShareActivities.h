#pragma once
// What the desktop can do with the items a screen shares, in the order the share sheet offers it:
// copy the texts and addresses to the clipboard, save the files and pictures to the user's
// downloads folder, open the first file or address with the desktop's default application. An
// activity that a screen excludes, or that no item suits, is not offered.
#include <optional>
#include <string>
#include <vector>

#include "ShareSheet.h"

namespace ui {

class ShareActivities {
public:
    explicit ShareActivities(std::vector<ShareItem> items) : items_(std::move(items)) {}

    std::vector<std::string> offered(const std::vector<std::string>& excluded) const;
    // Nothing when it was done for every item it suits; else the key, in the string tables, of
    // the text saying why not.
    std::optional<std::string> perform(const std::string& activityType) const;

    // The key of the activity's title in the string tables, and of the text saying it is done
    // ("" when doing it says enough: an application opens).
    static std::string titleKey(const std::string& activityType);
    static std::string doneKey(const std::string& activityType);

private:
    bool suits(const std::string& activityType, const ShareItem& item) const;
    std::optional<std::string> copy() const;
    std::optional<std::string> save() const;
    std::optional<std::string> open() const;

    std::vector<ShareItem> items_;
};

}  // namespace ui
