/*
 * Finds the socket a request came in on. It scans the process's open descriptors and compares each
 * one's local and peer address and port with those httplib recorded for the request. The socket
 * whose ends both match is shut down both ways.
 */
#include "standin/ServerConnections.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <charconv>
#include <filesystem>
#include <optional>

namespace standin::ServerConnections {

namespace {

struct Endpoint {
    std::string address;
    int port = -1;

    bool is(const std::string& otherAddress, int otherPort) const {
        return port == otherPort && address == otherAddress;
    }
};

std::optional<Endpoint> endpointOf(int fd, bool peer) {
    sockaddr_storage storage{};
    socklen_t length = sizeof(storage);
    auto* address = reinterpret_cast<sockaddr*>(&storage);
    // Fails for descriptors that are not sockets, so files and pipes among the descriptors are
    // skipped here.
    if ((peer ? getpeername(fd, address, &length) : getsockname(fd, address, &length)) != 0) return std::nullopt;
    char text[INET6_ADDRSTRLEN] = {};
    if (storage.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&storage);
        inet_ntop(AF_INET, &v4->sin_addr, text, sizeof(text));
        // The port is turned from network to host byte order. The address is inet_ntop's text,
        // which is compared as text with the request's address strings.
        return Endpoint{text, ntohs(v4->sin_port)};
    }
    if (storage.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&storage);
        inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof(text));
        return Endpoint{text, ntohs(v6->sin6_port)};
    }
    return std::nullopt;
}

}  // namespace

bool drop(const httplib::Request& request) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        const std::string name = entry.path().filename();
        int fd = -1;
        // Entries whose names do not start with a number are skipped.
        if (std::from_chars(name.data(), name.data() + name.size(), fd).ec != std::errc()) continue;
        const auto local = endpointOf(fd, false);
        // The peer end is looked up only after the local end matches.
        if (!local || !local->is(request.local_addr, request.local_port)) continue;
        const auto peer = endpointOf(fd, true);
        // The first socket with both ends matching ends the scan; the result is true only when
        // shutdown succeeds.
        if (peer && peer->is(request.remote_addr, request.remote_port)) return shutdown(fd, SHUT_RDWR) == 0;
    }
    // Also reached when the descriptor folder cannot be opened: the error code then leaves the
    // loop without entries.
    return false;
}

}  // namespace standin::ServerConnections
