#pragma once
// An RTMP server that keeps a publisher busy without ever accepting its publish: each of its
// tricks sends something at least every 1.5 s, so no single read of the publisher waits long
// enough to time out. It listens on 127.0.0.1 at an ephemeral port and plays its trick on every
// connection it accepts, on a thread of the connection's own, reading and dropping whatever the
// publisher sends; steps() counts what it has sent of the trick.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TalkativeRtmpServer {
public:
    enum class Trick {
        pingWithoutAnswer,     // the handshake, then a ping every second; connect is never answered
        malformedCommands,     // the handshake, then an unreadable command message every second
        hugeChunkSlowMessage,  // the handshake, a 2 GiB chunk size, then a 16 MB message at 1 KB/s
        dribbledHandshake,     // the handshake's answer a byte every 1.5 s
    };

    explicit TalkativeRtmpServer(Trick trick);
    ~TalkativeRtmpServer();
    TalkativeRtmpServer(const TalkativeRtmpServer&) = delete;
    TalkativeRtmpServer& operator=(const TalkativeRtmpServer&) = delete;

    // rtmp://127.0.0.1:<port>/live/<stream>
    std::string url(const std::string& stream) const;
    int connectionsAccepted() const { return accepted_; }
    // Steps of the trick sent on the first connection (pings, commands, kilobytes, bytes).
    int steps() const { return steps_; }

private:
    void acceptLoop();
    void play(int fd, bool first);
    // Reads and drops what the publisher sends for up to `seconds`; false once it has gone.
    bool drainFor(int fd, double seconds);
    bool readExactly(int fd, size_t count, std::vector<uint8_t>* bytes);
    bool sendAll(int fd, const std::vector<uint8_t>& bytes);
    // Reads C0 and C1; answers S0, S1 and S2 (S2 echoes C1), then reads C2.
    bool handshake(int fd);
    void playTalk(int fd, bool first);
    void playDribble(int fd, bool first);

    const Trick trick_;
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> accepted_{0};
    std::atomic<int> steps_{0};
    std::thread acceptThread_;
    std::mutex mutex_;
    std::vector<std::thread> players_;
};
