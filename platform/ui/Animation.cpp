/*
 * Records animations instead of interpolating them. While a changes closure runs, its record sits
 * on a stack of open blocks. Each view reports animatable changes through noteAnimatedChange,
 * which adds the view to the innermost open record. Finished records go into a history capped at
 * 64. A completion is posted to the main run loop, delayed by delay plus duration when that total
 * is positive.
 */
#include "Animation.h"

#include <deque>

#include "View.h"
#include "platform/base/RunLoop.h"

namespace ui {
namespace {

constexpr size_t kHistoryLimit = 64;

std::deque<AnimationRecord>& history() {
    static std::deque<AnimationRecord> records;
    return records;
}

// Open animate() blocks, innermost last; a null entry is a performWithoutAnimation block.
std::vector<AnimationRecord*>& openBlocks() {
    static std::vector<AnimationRecord*> blocks;
    return blocks;
}

struct OpenBlock {
    explicit OpenBlock(AnimationRecord* record) { openBlocks().push_back(record); }
    // Popping in the destructor keeps the stack balanced even if changes() throws.
    ~OpenBlock() { openBlocks().pop_back(); }
};

}  // namespace

bool AnimationRecord::touched(const View& view) const {
    for (const auto& weak : views) {
        // Views are compared by address, and expired entries lock to null and never match.
        if (auto strong = weak.lock(); strong.get() == &view) return true;
    }
    return false;
}

namespace {

void run(AnimationRecord record, const std::function<void()>& changes, AnimationCompletion completion) {
    const double total = record.delay + record.duration;
    if (changes) {
        // The stack points at this local record only while changes() runs; the record is moved
        // into history afterwards.
        OpenBlock open(&record);
        changes();
    }
    history().push_back(std::move(record));
    if (history().size() > kHistoryLimit) history().pop_front();
    if (!completion) return;
    if (total > 0) {
        // finished is always true. A zero total still defers the completion to a later loop turn
        // instead of calling it inline.
        base::RunLoop::main().postAfter(total, [completion] { completion(true); });
    } else {
        base::RunLoop::main().post([completion] { completion(true); });
    }
}

}  // namespace

void animate(double duration, double delay, const std::function<void()>& changes, AnimationCompletion completion) {
    run({duration, delay, {}, std::nullopt}, changes, std::move(completion));
}

void animate(double duration, const std::function<void()>& changes, AnimationCompletion completion) {
    animate(duration, 0, changes, std::move(completion));
}

void animateWithSpring(double duration, double delay, SpringParameters spring, const std::function<void()>& changes,
                       AnimationCompletion completion) {
    run({duration, delay, {}, spring}, changes, std::move(completion));
}

void performWithoutAnimation(const std::function<void()>& changes) {
    OpenBlock open(nullptr);
    if (changes) changes();
}

std::vector<AnimationRecord> AnimationLog::recent() { return {history().begin(), history().end()}; }

std::optional<AnimationRecord> AnimationLog::last() {
    if (history().empty()) return std::nullopt;
    return history().back();
}

void AnimationLog::clear() { history().clear(); }

namespace detail {

void noteAnimatedChange(View& view) {
    auto& blocks = openBlocks();
    // A performWithoutAnimation entry on top hides all outer animate() blocks.
    if (blocks.empty() || blocks.back() == nullptr) return;
    auto* record = blocks.back();
    if (!record->touched(view)) record->views.push_back(view.weak_from_this());
}

}  // namespace detail
}  // namespace ui
