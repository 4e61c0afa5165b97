#include "ShareSheet.h"

namespace ui {

ShareSheet::ShareSheet(std::vector<ShareItem> items) : items_(std::move(items)) {
    setModalPresentationStyle(PresentationStyle::pageSheet);
}

void ShareSheet::finish(const std::string& activityType, bool completed) {
    auto keep = shared_from_this();
    auto completion = completion_;
    auto report = [completion, activityType, completed] {
        if (completion) completion(activityType, completed);
    };
    if (presentingViewController()) {
        dismiss(false, report);
    } else {
        report();
    }
}

}  // namespace ui
