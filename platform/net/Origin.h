#pragma once
// The origin of an address (scheme, host and port) as a browser compares them to keep a request
// on its own site: scheme and host without regard to case, a port left out read as the scheme's
// default one.
#include <optional>
#include <string>

namespace net {

struct Origin {
    std::string scheme;  // lower case
    std::string host;    // lower case
    std::string port;    // always written out
    bool operator==(const Origin&) const = default;
};

// Nothing for text that is no absolute address.
std::optional<Origin> originOf(const std::string& url);

}  // namespace net
