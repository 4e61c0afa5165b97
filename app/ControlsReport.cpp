/*
 * Walks the window's view tree depth first, skipping hidden views together with their subtrees. It
 * keeps each view that is a control or table cell, has gesture recognisers or has a nonzero tag,
 * and that whyUnreachable reports nothing against. Each kept view becomes a JSON object with its
 * demangled type name, its frame in window coordinates, and its tag, button image and title, or
 * text where present.
 */
#include "app/ControlsReport.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Touch.h"
#include "platform/ui/Window.h"

namespace {

// The class's name as written, without the file-local namespace a screen may keep it in.
std::string typeNameOf(const ui::View& view) {
    int status = 0;
    // __cxa_demangle returns a malloc'd buffer, which unique_ptr frees with std::free; on failure
    // status is nonzero and the mangled name is used instead.
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(typeid(view).name(), nullptr, nullptr, &status),
                                                std::free);
    std::string written = status == 0 && name ? name.get() : typeid(view).name();
    const std::string fileLocal = "(anonymous namespace)::";
    // Only the first occurrence is removed: "(anonymous namespace)::PlayCell" becomes "PlayCell".
    if (const auto at = written.find(fileLocal); at != std::string::npos) written.erase(at, fileLocal.size());
    return written;
}

bool worthNaming(const ui::View& view) {
    return dynamic_cast<const ui::Control*>(&view) || dynamic_cast<const ui::TableViewCell*>(&view) ||
           !view.gestureRecognizers().empty() || view.tag() != 0;
}

nlohmann::json describe(ui::Window& window, const ui::View& view) {
    const auto frame = view.convertRect(view.bounds(), &window);
    nlohmann::json entry{{"type", typeNameOf(view)},
                         {"frame", {frame.origin.x, frame.origin.y, frame.size.width, frame.size.height}}};
    if (view.tag() != 0) entry["tag"] = view.tag();
    if (const auto* button = dynamic_cast<const ui::Button*>(&view)) {
        if (auto image = button->image(); image && !image->name().empty()) entry["image"] = image->name();
        if (!button->currentTitle().empty()) entry["title"] = button->currentTitle();
    }
    // A text field's text is written even when empty, while a button's title only when nonempty.
    if (const auto* field = dynamic_cast<const ui::TextField*>(&view)) entry["text"] = field->text();
    if (const auto* label = dynamic_cast<const ui::Label*>(&view)) entry["text"] = label->text();
    return entry;
}

void collect(ui::Window& window, const ui::View& view, nlohmann::json& out) {
    if (view.isHidden()) return;
    // The window itself is never listed, but its subviews are walked; a view that fails the test
    // still has its own subviews visited.
    if (&view != &window && worthNaming(view) && ui::whyUnreachable(window, view).empty()) {
        out.push_back(describe(window, view));
    }
    for (const auto& subview : view.subviews()) collect(window, *subview, out);
}

}  // namespace

nlohmann::json reachableControls(ui::Window& window) {
    auto controls = nlohmann::json::array();
    collect(window, window, controls);
    return controls;
}
