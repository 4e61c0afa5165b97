#pragma once
// The ads SDK: started once at launch (the application then switches its crash reporting off);
// banner views ask it for one ad at a time. There is no ad network here: each request is counted
// per ad unit and answered on the main queue with the result that tests set (an ad, by default).
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "AnswerGeneration.h"

namespace sys {

struct AdLoadResult {
    bool loaded = true;
    std::string error;  // why no ad came, when none did
    // What the ad that came says, for the banner to show: with no ad network, a test ad.
    std::string headline = "Test ad";
};

class Ads {
public:
    using LoadCompletion = std::function<void(const AdLoadResult&)>;

    static Ads& shared();

    // The completion runs on the main queue once the SDK is ready.
    void start(std::function<void()> completion);
    bool isStarted() const;
    // On until switched off.
    void setCrashReportingEnabled(bool enabled);
    bool isCrashReportingEnabled() const;

    void loadBanner(const std::string& adUnitId, LoadCompletion completion);
    // How many banners each ad unit was asked for: a banner on screen asks again at every drawing,
    // so the count stays as small as the app's few units however long it runs.
    std::map<std::string, uint64_t> bannerRequests() const;

    void setLoadResultForTesting(AdLoadResult result);
    // Not started, crash reporting on, nothing requested; answers still pending are dropped.
    void resetForTesting();

    Ads(const Ads&) = delete;
    Ads& operator=(const Ads&) = delete;

private:
    Ads() = default;

    mutable std::mutex mutex_;
    bool started_ = false;
    bool crashReportingEnabled_ = true;
    std::map<std::string, uint64_t> bannerRequests_;
    AdLoadResult loadResult_;
    AnswerGeneration answers_;
};

}  // namespace sys
