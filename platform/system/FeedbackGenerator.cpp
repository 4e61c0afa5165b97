/*
 * Keeps one process-wide log of played feedback types behind a function-local mutex. Every
 * generator appends to that list, played() returns a copy, and resetForTesting() empties it.
 */
#include "FeedbackGenerator.h"

namespace sys {

std::mutex& NotificationFeedbackGenerator::mutex() {
    static std::mutex lock;
    return lock;
}

std::vector<NotificationFeedbackType>& NotificationFeedbackGenerator::log() {
    static std::vector<NotificationFeedbackType> played;
    return played;
}

void NotificationFeedbackGenerator::notificationOccurred(NotificationFeedbackType type) {
    std::lock_guard lock(mutex());
    log().push_back(type);
}

std::vector<NotificationFeedbackType> NotificationFeedbackGenerator::played() {
    std::lock_guard lock(mutex());
    return log();
}

void NotificationFeedbackGenerator::resetForTesting() {
    std::lock_guard lock(mutex());
    log().clear();
}

}  // namespace sys
