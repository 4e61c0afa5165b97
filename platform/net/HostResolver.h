#pragma once
// The one rule our own sockets use to turn a host name into an address: "localhost" and every
// "*.localhost" name are loopback (as libcurl treats them, so test host names never leave the
// machine); anything else goes to the system resolver, IPv4 first.
#include <string>

namespace net {

// The numeric address to connect to, or "" when the name does not resolve. Blocks on the
// system resolver for names that are not local: call it off the main thread.
std::string resolveHost(const std::string& host);

}  // namespace net
