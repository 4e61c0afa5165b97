#pragma once
// A loopback HTTP peer for one request that takes the request body at a fixed, slow but steady
// pace (a congested uplink), then answers 200 "ok". Its receive buffer is small so the sender
// really feels the pace. Every wait is bounded; the destructor joins its thread.
#include <atomic>
#include <cstdint>
#include <thread>

class SlowReadingServer {
public:
    explicit SlowReadingServer(int64_t bytesPerSecond);
    ~SlowReadingServer();
    SlowReadingServer(const SlowReadingServer&) = delete;
    SlowReadingServer& operator=(const SlowReadingServer&) = delete;

    int port() const { return port_; }
    int64_t bodyBytesRead() const { return bodyBytesRead_; }

private:
    void serve();
    void serveConnection(int fd);

    int64_t bytesPerSecond_;
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<int64_t> bodyBytesRead_{0};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};
