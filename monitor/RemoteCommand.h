#pragma once
// A monitor's remote command: GET <endpoint>?code=<camera's code>&<field>=<value> on the service's
// API base, which sets one field of the camera's record. The reply body is never read; `onSuccess`
// runs on the main queue once the service answered, `onFailure` when the request failed (either
// may hold its screen).
#include <functional>
#include <string>

namespace RemoteCommand {

void send(const std::string& endpoint, const std::string& code, const std::string& field, int value,
          std::function<void()> onSuccess = {}, std::function<void()> onFailure = {});
// A number with a printf format ("%f" for the brightness level).
void send(const std::string& endpoint, const std::string& code, const std::string& field, double value,
          const char* format, std::function<void()> onSuccess = {});
// An address built by the caller (commands with more than one field).
void sendTo(const std::string& address, std::function<void()> onSuccess = {}, std::function<void()> onFailure = {});

}  // namespace RemoteCommand
