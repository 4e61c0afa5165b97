#pragma once
// Which redirects a request follows and how. A POST answered with 301, 302 or 303 (and anything
// answered with 303) goes on as a GET without its body, as browsers do; 307 and 308 keep the
// method and the body. Refused: a step from https down to http, a body sent on to another origin
// (scheme, host and port), and any scheme but http and https.
#include <string>

namespace net {

struct RedirectStep {
    enum class Action { follow, followAsGet, refuse };
    Action action = Action::refuse;
    std::string reason;  // why it was refused
};

// True for the statuses whose Location is followed.
bool isFollowedRedirect(int statusCode);

RedirectStep redirectStep(int statusCode, const std::string& method, bool hasBody, const std::string& from,
                          const std::string& to);

}  // namespace net
