#pragma once
// What a phone's notification centre keeps of what it showed: the newest few of each sender (a
// push's thread, else the application itself) and the newest of all when the senders are many.
// Older ones drop out as newer ones come, so a flood of pushes holds no more than this.
#include <algorithm>
#include <cstddef>
#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace sys {

template <typename Item>
class NewestPerSender {
public:
    static constexpr size_t kNewestPerSender = 8;
    static constexpr size_t kNewestOfAll = 64;

    void add(std::string sender, Item item) {
        kept_.push_back({std::move(sender), std::move(item)});
        const auto& added = kept_.back().sender;
        if (std::count_if(kept_.begin(), kept_.end(), [&](const Kept& kept) { return kept.sender == added; }) >
            static_cast<std::ptrdiff_t>(kNewestPerSender)) {
            kept_.erase(std::find_if(kept_.begin(), kept_.end(), [&](const Kept& kept) { return kept.sender == added; }));
        }
        if (kept_.size() > kNewestOfAll) kept_.pop_front();
    }

    // Oldest first.
    std::vector<Item> items() const {
        std::vector<Item> items;
        for (const auto& kept : kept_) items.push_back(kept.item);
        return items;
    }

    // The newest item the predicate takes, or nullptr.
    template <typename Predicate>
    Item* newest(Predicate predicate) {
        auto found = std::find_if(kept_.rbegin(), kept_.rend(), [&](Kept& kept) { return predicate(kept.item); });
        return found == kept_.rend() ? nullptr : &found->item;
    }

    void clear() { std::deque<Kept>().swap(kept_); }

private:
    struct Kept {
        std::string sender;
        Item item;
    };
    std::deque<Kept> kept_;
};

}  // namespace sys
