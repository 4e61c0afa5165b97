/*
 * Implements the one-request loopback peer. The constructor binds a kernel-chosen port with a
 * small receive buffer and starts a thread. serve() takes one connection; serveConnection() reads
 * the head, drains the body in paced ticks, and replies only once Content-Length bytes have
 * arrived. Each wait polls in short slices and checks stopping_ and a 15 s deadline, so the
 * destructor's join returns promptly.
 */
#include "SlowReadingServer.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kGiveUpAfter = std::chrono::seconds(15);
// At 64000 bytes a second, each 62.5 ms tick may take 4000 bytes.
constexpr int kTicksPerSecond = 16;

// True only when poll reports the one descriptor readable; a timeout or error is false.
bool waitReadable(int fd, int timeoutMs) {
    pollfd entry{fd, POLLIN, 0};
    return poll(&entry, 1, timeoutMs) == 1;
}

// Scans the head's lines for the header, ignoring case, and returns 0 when absent so the body
// counts as empty.
int64_t contentLength(const std::string& head) {
    size_t start = 0;
    while (start < head.size()) {
        size_t end = head.find("\r\n", start);
        auto line = head.substr(start, end - start);
        if (strncasecmp(line.c_str(), "Content-Length:", 15) == 0) return std::stoll(line.substr(15));
        if (end == std::string::npos) break;
        start = end + 2;
    }
    return 0;
}

}  // namespace

SlowReadingServer::SlowReadingServer(int64_t bytesPerSecond) : bytesPerSecond_(bytesPerSecond) {
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Set before listen so the accepted socket starts with this small buffer and the sender's
    // writes stall.
    int small = 8 * 1024;  // inherited by the accepted socket
    setsockopt(listenFd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Port 0 lets the kernel pick, and getsockname reads the choice. If any step fails, port_
    // stays 0.
    if (bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(listenFd_, 1) == 0 &&
        getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port_ = ntohs(address.sin_port);
    }
    thread_ = std::thread([this] { serve(); });
}

SlowReadingServer::~SlowReadingServer() {
    stopping_ = true;
    thread_.join();
    close(listenFd_);
}

void SlowReadingServer::serve() {
    auto deadline = Clock::now() + kGiveUpAfter;
    while (!stopping_ && Clock::now() < deadline) {
        // The 50 ms poll lets a stop request or the deadline be noticed between waits.
        if (!waitReadable(listenFd_, 50)) continue;
        int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        serveConnection(fd);
        close(fd);
        // Only one connection is ever served; the thread ends after it.
        return;
    }
}

void SlowReadingServer::serveConnection(int fd) {
    auto deadline = Clock::now() + kGiveUpAfter;
    std::string head;
    char buffer[64 * 1024];
    // The head arrives in one go on loopback; anything read past it is already body.
    size_t headEnd = std::string::npos;
    while (headEnd == std::string::npos && Clock::now() < deadline && !stopping_) {
        if (!waitReadable(fd, 50)) continue;
        // Reads the head in 1 KiB steps, so little body is taken before pacing starts.
        ssize_t got = read(fd, buffer, 1024);
        if (got <= 0) return;
        head.append(buffer, got);
        headEnd = head.find("\r\n\r\n");
    }
    if (headEnd == std::string::npos) return;
    int64_t remaining = contentLength(head);
    // Bytes past the blank line are body already: with 1100 bytes read and the head ending at 900,
    // 196 count as read.
    int64_t early = static_cast<int64_t>(head.size() - headEnd - 4);
    bodyBytesRead_ += early;
    remaining -= early;

    const int64_t perTick = bytesPerSecond_ / kTicksPerSecond;
    auto nextTick = Clock::now();
    while (remaining > 0 && Clock::now() < deadline && !stopping_) {
        // Ticks are absolute times, so time spent reading does not push later ticks back and the
        // pace stays steady.
        nextTick += std::chrono::microseconds(1000000 / kTicksPerSecond);
        std::this_thread::sleep_until(nextTick);  // the pace of the slow peer
        int64_t budget = std::min(perTick, remaining);
        // Waits up to 200 ms for more; if the sender has none, the rest of this tick's budget
        // lapses.
        while (budget > 0 && waitReadable(fd, 200)) {
            ssize_t got = read(fd, buffer, static_cast<size_t>(std::min<int64_t>(budget, sizeof buffer)));
            if (got <= 0) return;
            budget -= got;
            remaining -= got;
            bodyBytesRead_ += got;
        }
    }
    // An unfinished body gets no reply, and the connection just closes.
    if (remaining > 0) return;
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
    ssize_t ignored = write(fd, reply.data(), reply.size());
    (void)ignored;
}
