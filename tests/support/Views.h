#pragma once
// Views found as a person finds them on a screen: by their kind and what they show. Shown means
// neither the view nor any view above it is hidden (a fading view shows until it is gone).
// Header only: its users link the UI library already.
#include <algorithm>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace views {

inline bool isShown(const ui::View& view) {
    for (auto at = view.shared_from_this(); at; at = at->superview()) {
        if (at->isHidden()) return false;
    }
    return true;
}

// Every view of kind `Kind` under `root` (the root included), depth first, that `matches`.
template <class Kind = ui::View>
std::vector<std::shared_ptr<Kind>> all(const ui::View& root, const std::function<bool(const Kind&)>& matches = {}) {
    std::vector<std::shared_ptr<Kind>> found;
    std::function<void(const std::shared_ptr<ui::View>&)> visit = [&](const std::shared_ptr<ui::View>& view) {
        if (auto typed = std::dynamic_pointer_cast<Kind>(view); typed && (!matches || matches(*typed))) {
            found.push_back(typed);
        }
        for (const auto& child : view->subviews()) visit(child);
    };
    visit(std::const_pointer_cast<ui::View>(root.shared_from_this()));
    return found;
}

// The first of them, or null.
template <class Kind = ui::View>
std::shared_ptr<Kind> first(const ui::View& root, const std::function<bool(const Kind&)>& matches = {}) {
    auto found = all<Kind>(root, matches);
    return found.empty() ? nullptr : found.front();
}

// The views of kind `Kind` directly inside `parent` that `matches`, back to front.
template <class Kind>
std::vector<std::shared_ptr<Kind>> children(const ui::View& parent, const std::function<bool(const Kind&)>& matches = {}) {
    std::vector<std::shared_ptr<Kind>> found;
    for (const auto& child : parent.subviews()) {
        if (auto typed = std::dynamic_pointer_cast<Kind>(child); typed && (!matches || matches(*typed))) {
            found.push_back(typed);
        }
    }
    return found;
}

// The first button under `root` that shows one of these icons, as a person tells it.
inline std::shared_ptr<ui::Button> iconButton(const ui::View& root, std::initializer_list<std::string> icons) {
    return first<ui::Button>(root, [&](const ui::Button& button) {
        return button.image() && std::find(icons.begin(), icons.end(), button.image()->name()) != icons.end();
    });
}

// The shown labels under `root` that read `text`.
inline std::vector<std::shared_ptr<ui::Label>> labelsShowing(const ui::View& root, const std::string& text) {
    return all<ui::Label>(root, [&](const ui::Label& label) { return label.text() == text && isShown(label); });
}

inline bool showsText(const ui::View& root, const std::string& text) { return !labelsShowing(root, text).empty(); }

}  // namespace views
