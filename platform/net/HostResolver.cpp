#include "HostResolver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <strings.h>

namespace net {
namespace {

bool isLocalhostName(std::string host) {
    if (!host.empty() && host.back() == '.') host.pop_back();  // a fully qualified "localhost."
    static const std::string suffix = ".localhost";
    if (strcasecmp(host.c_str(), "localhost") == 0) return true;
    // "api.localhost." loses its dot and matches the suffix; ".localhost" alone is not longer than
    // the suffix, so it does not match.
    return host.size() > suffix.size() &&
           strcasecmp(host.c_str() + host.size() - suffix.size(), suffix.c_str()) == 0;
}

std::string numericAddress(const addrinfo* entry) {
    char text[INET6_ADDRSTRLEN] = {};
    const void* address = entry->ai_family == AF_INET
                              ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr)
                              : static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(entry->ai_addr)->sin6_addr);
    // INET6_ADDRSTRLEN fits the text of either family; a failed conversion gives an empty string.
    return inet_ntop(entry->ai_family, address, text, sizeof text) ? text : "";
}

}  // namespace

std::string resolveHost(const std::string& host) {
    if (isLocalhostName(host)) return "127.0.0.1";
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* results = nullptr;
    if (host.empty() || getaddrinfo(host.c_str(), nullptr, &hints, &results) != 0) return "";
    const addrinfo* chosen = nullptr;
    for (auto* entry = results; entry; entry = entry->ai_next) {
        if (entry->ai_family == AF_INET) {
            chosen = entry;
            break;
        }
        if (entry->ai_family == AF_INET6 && !chosen) chosen = entry;
    }
    auto address = chosen ? numericAddress(chosen) : "";
    freeaddrinfo(results);
    return address;
}

}  // namespace net
