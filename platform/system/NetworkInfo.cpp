/*
 * Keeps one process-wide optional technology behind a mutex. The setter stores a new value and
 * then posts the change notice; resetting clears it without a notice.
 */
#include "NetworkInfo.h"

#include <mutex>

#include "platform/base/NotificationCenter.h"

namespace sys {
namespace {

std::mutex radioMutex;

std::optional<std::string>& radioTechnology() {
    static std::optional<std::string> technology;
    return technology;
}

}  // namespace

std::optional<std::string> NetworkInfo::currentRadioAccessTechnology() const {
    std::lock_guard lock(radioMutex);
    return radioTechnology();
}

void NetworkInfo::setRadioAccessTechnology(std::optional<std::string> technology) {
    {
        std::lock_guard lock(radioMutex);
        // Equal values, including two nullopts, return without posting.
        if (radioTechnology() == technology) return;
        radioTechnology() = std::move(technology);
    }
    // The notice is posted after the lock is released, so observers that read the technology do
    // not wait on radioMutex.
    base::NotificationCenter::defaultCenter().post(kRadioAccessTechnologyDidChangeNotification);
}

void NetworkInfo::resetForTesting() {
    std::lock_guard lock(radioMutex);
    radioTechnology().reset();
}

}  // namespace sys
