#pragma once
// A small RTMP server for wire-level tests of a publisher. It listens on 127.0.0.1 at an
// ephemeral port, runs librtmp's server side on each connection (handshake, then messages),
// answers connect, createStream and publish the way a media server does, and records every
// message it receives: the header type of its first chunk, chunk stream, message type, the
// timestamp as rebuilt from the chunk headers, message stream id and body.
// Fault modes let a test play a server that goes away, stops reading, turns connections away or
// never accepts them. Each connection is read on its own thread; every accessor is thread-safe.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class RtmpSink {
public:
    enum class Mode {
        Serve,        // a well-behaved server
        Stall,        // accepts the publish, then never reads again (until the connection is dropped)
        Refuse,       // accepts each TCP connection and closes it at once
        NeverAccept,  // leaves connections waiting in the listen queue
    };

    struct Message {
        int connection = 0;  // 1 for the first connection accepted, 2 for the next, ...
        int headerType = 0;  // 0 large, 1 medium, 2 small, 3 minimal
        int chunkStream = 0;
        int type = 0;        // 8 audio, 9 video, 18 data, 20 command
        uint32_t timestamp = 0;
        int32_t streamId = 0;
        std::vector<uint8_t> body;
    };

    // Listens at once; throws std::runtime_error when no port can be had.
    explicit RtmpSink(Mode mode = Mode::Serve);
    ~RtmpSink();
    RtmpSink(const RtmpSink&) = delete;
    RtmpSink& operator=(const RtmpSink&) = delete;

    int port() const { return port_; }
    // rtmp://127.0.0.1:<port>/live/<stream>
    std::string url(const std::string& stream) const;

    // Applies to connections accepted from now on, and Stall also to a connection not yet publishing.
    void setMode(Mode mode);
    // Closes every open connection, as a server that goes away does.
    void dropConnections();

    std::vector<Message> messages() const;
    // Audio, video and data messages only, in arrival order.
    std::vector<Message> media() const;
    // The names of the commands received ("connect", "createStream", "publish", ...).
    std::vector<std::string> commands() const;
    int connectionsAccepted() const;
    int openConnections() const;
    int publishesStarted() const;

private:
    struct Connection;
    void acceptLoop();
    void serve(const std::shared_ptr<Connection>& connection);
    void record(Message message);
    bool shouldStall(const std::shared_ptr<Connection>& connection);

    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptThread_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    Mode mode_;
    std::vector<Message> messages_;
    std::vector<std::string> commands_;
    std::map<int, std::shared_ptr<Connection>> open_;
    std::vector<std::thread> readers_;
    int accepted_ = 0;
    int publishes_ = 0;
};
