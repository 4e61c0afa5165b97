#include "Ads.h"

namespace sys {

Ads& Ads::shared() {
    static Ads ads;
    return ads;
}

void Ads::start(std::function<void()> completion) {
    {
        std::lock_guard lock(mutex_);
        started_ = true;
    }
    // The completion is posted outside the lock. It runs later on the main queue, and not at all
    // if a test reset comes first.
    if (completion) answers_.answerLater(std::move(completion));
}

bool Ads::isStarted() const {
    std::lock_guard lock(mutex_);
    return started_;
}

void Ads::setCrashReportingEnabled(bool enabled) {
    std::lock_guard lock(mutex_);
    crashReportingEnabled_ = enabled;
}

bool Ads::isCrashReportingEnabled() const {
    std::lock_guard lock(mutex_);
    return crashReportingEnabled_;
}

void Ads::loadBanner(const std::string& adUnitId, LoadCompletion completion) {
    AdLoadResult result;
    {
        std::lock_guard lock(mutex_);
        ++bannerRequests_[adUnitId];
        // The result is copied now, so a later setLoadResultForTesting does not change an answer
        // that was already asked for.
        result = loadResult_;
    }
    if (completion) answers_.answerLater([completion = std::move(completion), result] { completion(result); });
}

std::map<std::string, uint64_t> Ads::bannerRequests() const {
    std::lock_guard lock(mutex_);
    return bannerRequests_;
}

void Ads::setLoadResultForTesting(AdLoadResult result) {
    std::lock_guard lock(mutex_);
    loadResult_ = std::move(result);
}

void Ads::resetForTesting() {
    std::lock_guard lock(mutex_);
    started_ = false;
    crashReportingEnabled_ = true;
    bannerRequests_.clear();
    loadResult_ = {};
    answers_.advance();
}

}  // namespace sys
