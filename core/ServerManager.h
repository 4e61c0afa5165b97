#pragma once
// The shared helper for three service requests that several screens make: registering this phone's
// push subscription for a camera code, withdrawing it, and storing a camera's brightness level.
// Failures are logged as "Error [address]: description" and handed to the caller; nothing retries.
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace net {
class HttpClient;
struct HttpError;
}  // namespace net

class ServerManager {
public:
    // reply: the parsed JSON reply, absent for an empty or non-JSON reply; error: set on failure.
    using Completion = std::function<void(const std::optional<nlohmann::json>& reply, const net::HttpError* error)>;
    using BrightnessSuccess = std::function<void(const std::optional<std::string>& text)>;
    using BrightnessFailure = std::function<void(const net::HttpError& error)>;

    static ServerManager& sharedManager();
    // A helper over its own client (raw replies, 25 s request timeout), made from the current
    // default transport.
    ServerManager();

    const std::shared_ptr<net::HttpClient>& manager() const { return manager_; }

    void postPushRequest(const std::string& address, const nlohmann::json& parameters, Completion completion);
    void setPushTranslationWithPlayerID(const std::string& playerID, const std::string& translationID,
                                        Completion completion);
    void deletePushTranslationWithPlayerID(const std::string& playerID, const std::string& translationID,
                                           Completion completion);
    void setBrightnessLevelWithTranslationCode(const std::string& code, double level, BrightnessSuccess success,
                                               BrightnessFailure failure);
    // Screens call this after changing a camera's settings; the service needs nothing from it.
    void sendPushInfoToServerWithStreamCode(const std::string& code) {}

private:
    void postPushRegistration(const std::string& endpoint, const std::string& playerID,
                              const std::string& translationID, const char* doneLine, Completion completion);

    std::shared_ptr<net::HttpClient> manager_;
};
