#include "TextLayoutCache.h"

#include <algorithm>

namespace ui {
namespace {

// A view measures and draws at a few widths at most; more means its size keeps changing.
constexpr size_t kMostLayouts = 8;

}  // namespace

TextLayout TextLayoutCache::layout(const TextLayoutInputs& inputs, const std::function<AttributedString()>& text) const {
    auto found = std::find_if(layouts_.begin(), layouts_.end(), [&](const auto& made) { return made.first == inputs; });
    if (found != layouts_.end()) return found->second;
    auto shown = text();
    if (inputs.alignment) shown.paragraph().alignment = *inputs.alignment;
    if (layouts_.size() >= kMostLayouts) layouts_.clear();
    layouts_.emplace_back(inputs, TextLayout::make(shown, inputs.font, inputs.color, inputs.maxWidth, inputs.maxLines, inputs.mode));
    return layouts_.back().second;
}

}  // namespace ui
