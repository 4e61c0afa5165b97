/*
 * Runs a loopback TCP server that holds an RTMP client busy without ever finishing the session.
 * The constructor binds to a kernel-chosen port and starts acceptLoop, which gives each accepted
 * socket its own thread running play. play picks playDribble or playTalk by the trick. Both
 * alternate sendAll with drainFor, which reads and drops what the client sends, and both stop once
 * stopping_ is set or the peer is gone. Only the first connection adds to steps_.
 */
#include "TalkativeRtmpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace {

constexpr size_t kHandshakeBlock = 1536;
constexpr int kProtocolChunkStream = 2;
constexpr int kCommandChunkStream = 3;
constexpr uint8_t kSetChunkSize = 1;
constexpr uint8_t kUserControl = 4;
constexpr uint8_t kCommand = 20;
constexpr uint32_t kLargestMessage = 0xFFFFFF;  // 16 MB: the most a chunk header can announce

// Writes the low `count` bytes of value, most significant first; for example 0x010203 with count 3
// appends 01 02 03.
void appendBigEndian(std::vector<uint8_t>& bytes, uint32_t value, int count) {
    for (int shift = (count - 1) * 8; shift >= 0; shift -= 8) bytes.push_back(static_cast<uint8_t>(value >> shift));
}

// A message's first chunk header (type 0) on message stream 0, then as much of its body as given.
std::vector<uint8_t> message(int chunkStream, uint8_t type, uint32_t length, const std::vector<uint8_t>& body) {
    // The basic header is one byte whose top two bits stay zero, so the chunk format is 0 for the
    // small chunk stream ids used here.
    std::vector<uint8_t> bytes = {static_cast<uint8_t>(chunkStream)};
    appendBigEndian(bytes, 0, 3);
    // The announced length may exceed body: hugeChunkSlowMessage announces kLargestMessage with an
    // empty body, and playTalk's later steps supply that body.
    appendBigEndian(bytes, length, 3);
    bytes.push_back(type);
    bytes.insert(bytes.end(), {0, 0, 0, 0});
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

std::vector<uint8_t> ping(uint32_t stamp) {
    // A two-byte event code, then the stamp in four bytes; playTalk raises the stamp by 1000 for
    // each step.
    std::vector<uint8_t> body = {0x00, 0x06};
    appendBigEndian(body, stamp, 4);
    return message(kProtocolChunkStream, kUserControl, static_cast<uint32_t>(body.size()), body);
}

// A string marker that announces 65535 bytes and brings one.
std::vector<uint8_t> malformedCommand() {
    const std::vector<uint8_t> body = {0x02, 0xFF, 0xFF, 'x'};
    return message(kCommandChunkStream, kCommand, static_cast<uint32_t>(body.size()), body);
}

std::vector<uint8_t> hugeChunkSize() {
    std::vector<uint8_t> body;
    // The largest 31-bit value, so the 16 MB message that follows fits in a single chunk.
    appendBigEndian(body, 0x7FFFFFFF, 4);
    return message(kProtocolChunkStream, kSetChunkSize, 4, body);
}

}  // namespace

TalkativeRtmpServer::TalkativeRtmpServer(Trick trick) : trick_(trick) {
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) throw std::runtime_error("TalkativeRtmpServer: no socket");
    // The zeroed address leaves the port at 0, so the kernel picks a free one, which getsockname
    // reads back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listenFd_, 8) != 0 ||
        getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(listenFd_);
        throw std::runtime_error("TalkativeRtmpServer: cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

TalkativeRtmpServer::~TalkativeRtmpServer() {
    // stopping_ is set first: every poll waits at most 50 ms, so acceptLoop and each player's
    // loops end soon after. The accept thread is joined before mutex_ is taken, so no player is
    // added while the others are joined.
    stopping_ = true;
    acceptThread_.join();
    std::lock_guard lock(mutex_);
    for (auto& player : players_) player.join();
    close(listenFd_);
}

std::string TalkativeRtmpServer::url(const std::string& stream) const {
    return "rtmp://127.0.0.1:" + std::to_string(port_) + "/live/" + stream;
}

void TalkativeRtmpServer::acceptLoop() {
    while (!stopping_) {
        pollfd ready{listenFd_, POLLIN, 0};
        // The 50 ms timeout lets the loop check stopping_; poll errors are retried the same way.
        if (poll(&ready, 1, 50) <= 0) continue;
        int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // Only the connection that raises accepted_ to 1 counts steps, so a reconnecting client
        // does not add to steps().
        const bool first = ++accepted_ == 1;
        std::lock_guard lock(mutex_);
        players_.emplace_back([this, fd, first] {
            play(fd, first);
            close(fd);
        });
    }
}

bool TalkativeRtmpServer::drainFor(int fd, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    uint8_t scratch[4096];
    while (!stopping_ && std::chrono::steady_clock::now() < end) {
        pollfd ready{fd, POLLIN, 0};
        int events = poll(&ready, 1, 50);
        if (events < 0) return false;
        if (events > 0 && read(fd, scratch, sizeof scratch) <= 0) return false;
    }
    return !stopping_;
}

bool TalkativeRtmpServer::readExactly(int fd, size_t count, std::vector<uint8_t>* bytes) {
    bytes->clear();
    while (bytes->size() < count && !stopping_) {
        pollfd ready{fd, POLLIN, 0};
        int events = poll(&ready, 1, 50);
        if (events < 0) return false;
        if (events == 0) continue;
        // One byte more than a handshake block, so C0 and C1 (1537 bytes) fit in one read; each
        // read asks for at most what is still missing.
        uint8_t chunk[kHandshakeBlock + 1];
        ssize_t got = read(fd, chunk, std::min(sizeof chunk, count - bytes->size()));
        if (got <= 0) return false;
        bytes->insert(bytes->end(), chunk, chunk + got);
    }
    return bytes->size() == count;
}

bool TalkativeRtmpServer::sendAll(int fd, const std::vector<uint8_t>& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

bool TalkativeRtmpServer::handshake(int fd) {
    std::vector<uint8_t> c0c1;
    if (!readExactly(fd, 1 + kHandshakeBlock, &c0c1)) return false;
    std::vector<uint8_t> answer = {0x03};
    // S0 is 0x03 and S1 is 1536 zeros; S2 echoes C1, taken from the byte after C0, which makes
    // 3073 bytes in all.
    answer.resize(1 + kHandshakeBlock, 0);
    answer.insert(answer.end(), c0c1.begin() + 1, c0c1.end());
    std::vector<uint8_t> c2;
    return sendAll(fd, answer) && readExactly(fd, kHandshakeBlock, &c2);
}

void TalkativeRtmpServer::play(int fd, bool first) {
    if (trick_ == Trick::dribbledHandshake) return playDribble(fd, first);
    playTalk(fd, first);
}

void TalkativeRtmpServer::playTalk(int fd, bool first) {
    if (!handshake(fd)) return;
    // A 16 MB message announced with no body: the 1 KB steps of the loop below become its body,
    // one per second.
    if (trick_ == Trick::hugeChunkSlowMessage &&
        (!sendAll(fd, hugeChunkSize()) || !sendAll(fd, message(kCommandChunkStream, kCommand, kLargestMessage, {})))) {
        return;
    }
    for (uint32_t second = 0;; ++second) {
        std::vector<uint8_t> step;
        switch (trick_) {
            case Trick::pingWithoutAnswer: step = ping(second * 1000); break;
            case Trick::malformedCommands: step = malformedCommand(); break;
            default: step.assign(1024, 0); break;
        }
        if (!sendAll(fd, step)) return;
        if (first) ++steps_;
        if (!drainFor(fd, 1.0)) return;
    }
}

void TalkativeRtmpServer::playDribble(int fd, bool first) {
    std::vector<uint8_t> c0c1;
    if (!readExactly(fd, 1 + kHandshakeBlock, &c0c1)) return;
    std::vector<uint8_t> answer = {0x03};
    // S0 followed by zeroed S1 and S2. C2 is never awaited, and 3073 bytes at one every 1.5 s
    // would take over 76 minutes.
    answer.resize(1 + 2 * kHandshakeBlock, 0);
    for (uint8_t byte : answer) {
        if (!sendAll(fd, {byte})) return;
        if (first) ++steps_;
        if (!drainFor(fd, 1.5)) return;
    }
}
