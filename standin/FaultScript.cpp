/*
 * Keeps one counted fault per path, guarded by one mutex.
 */
#include "standin/FaultScript.h"

namespace standin {

void FaultScript::add(const std::string& path, Fault fault, int times) {
    std::lock_guard lock(mutex_);
    // Zero times removes the path's fault.
    if (times == 0) {
        entries_.erase(path);
        return;
    }
    entries_.insert_or_assign(path, Entry{std::move(fault), times});
}

std::optional<Fault> FaultScript::take(const std::string& path) {
    std::lock_guard lock(mutex_);
    const auto found = entries_.find(path);
    if (found == entries_.end()) return std::nullopt;
    Fault fault = found->second.fault;
    // A negative count is never decremented, so that fault stays. With times 2, the second take
    // erases the entry and the third finds none.
    if (found->second.remaining > 0 && --found->second.remaining == 0) entries_.erase(found);
    return fault;
}

void FaultScript::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

}  // namespace standin
