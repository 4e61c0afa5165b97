#pragma once
// A value one thread sets and another reads (a delegate, a block, the newest frame): the latest
// value, copied or taken out under its own lock, so no caller holds a lock while it calls out.
#include <mutex>
#include <utility>

namespace base {

template <class T>
class Handover {
public:
    Handover() = default;
    explicit Handover(T value) : value_(std::move(value)) {}
    Handover(const Handover&) = delete;
    Handover& operator=(const Handover&) = delete;

    void set(T value) {
        std::lock_guard lock(mutex_);
        value_ = std::move(value);
    }
    T get() const {
        std::lock_guard lock(mutex_);
        return value_;
    }
    // The value, leaving an empty one: a one-shot block runs at most once.
    T take() {
        std::lock_guard lock(mutex_);
        return std::exchange(value_, T{});
    }

private:
    mutable std::mutex mutex_;
    T value_{};
};

}  // namespace base
