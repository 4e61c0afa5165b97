#pragma once
// Publishes encoded frames to an RTMP server with librtmp. Frames wait in a streaming buffer and
// a serial send queue takes them out one at a time, as FLV tag bodies that FlvTagWriter builds:
// the stream's metadata right after each connect, then before the first video and the first audio
// frame of each connection their sequence header. A lost connection is retried after a fixed interval, up to a
// fixed number of requests over the socket's life; once they are used up the owner hears status 4
// and error 205. Connecting runs on the send queue and every network wait is bounded, so neither
// the main thread nor stop() waits on a dead server; a connect whose publish is not accepted
// within 10 s of its start fails like a refused one, however steadily the server keeps talking.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "YMStreamSocket.h"
#include "YMStreamingBuffer.h"
#include "platform/base/Handover.h"
#include "platform/base/WeakCalls.h"

namespace base {
class SerialQueue;
class Timer;
}  // namespace base
class YMAudioFrame;
class YMLiveStreamInfo;
class YMVideoFrame;

class YMStreamRTMPSocket : public YMStreamSocket,
                           public YMStreamingBufferDelegate,
                           public std::enable_shared_from_this<YMStreamRTMPSocket>,
                           public base::WeakCalls<YMStreamRTMPSocket> {
public:
    static constexpr int64_t kDefaultReconnectInterval = 3;
    static constexpr int64_t kDefaultReconnectCount = 5;

    // Throws std::invalid_argument ("YMStreamRtmpSocket init error: stream is nil") without a
    // stream. An interval or count that is not positive takes the default.
    static std::shared_ptr<YMStreamRTMPSocket> create(std::shared_ptr<YMLiveStreamInfo> stream,
                                                      int64_t reconnectInterval = 0, int64_t reconnectCount = 0);
    ~YMStreamRTMPSocket() override;
    YMStreamRTMPSocket(const YMStreamRTMPSocket&) = delete;
    YMStreamRTMPSocket& operator=(const YMStreamRTMPSocket&) = delete;

    void start() override;
    // Wakes a send or connect that is blocked on the network at once, then stops on the queue.
    void stop() override;
    void sendFrame(const std::shared_ptr<YMFrame>& frame) override;
    void setDelegate(std::weak_ptr<YMStreamSocketDelegate> delegate) override;
    // Before start(): told each picture's stream timestamp (ms) on the send queue once its packet
    // has gone out on the connection (what a capture-to-publish measurement times).
    void setPictureSentObserver(std::function<void(uint64_t timestamp)> observer);

    void bufferState(YMStreamingBuffer* buffer, uint64_t state) override;

    int64_t reconnectInterval() const { return reconnectInterval_; }
    int64_t reconnectCount() const { return reconnectCount_; }
    const std::shared_ptr<YMStreamingBuffer>& buffer() const { return buffer_; }
    // Main thread: a reconnect attempt waits for its interval.
    bool isReconnectScheduled() const;

private:
    class Connection;
    struct Message;

    YMStreamRTMPSocket(std::shared_ptr<YMLiveStreamInfo> stream, int64_t reconnectInterval, int64_t reconnectCount);

    // Send queue.
    void startOnQueue();
    void stopOnQueue();
    void connect();
    // The reason of a failed connect goes to the journal as "rtmp_<reason>".
    void journalConnectFailure(const std::string& reason);
    void requestReconnect();
    void attemptReconnect();
    void closeConnection();
    void scheduleSend();
    void sendAttempt();
    bool sendVideo(const YMVideoFrame& frame);
    bool sendAudio(const YMAudioFrame& frame);
    bool sendMetadata();
    static Message audioMessage(uint32_t timestamp, std::vector<uint8_t> body);
    bool sendMessage(const Message& message);
    void countSent(const YMFrame& frame, bool isVideo);
    void report(uint64_t status);
    std::shared_ptr<YMStreamSocketDelegate> currentDelegate();
    YMLiveDebug& debugInfo();

    // Main thread.
    void scheduleReconnectAttempt();
    void cancelReconnectAttempt();

    std::shared_ptr<YMLiveStreamInfo> stream_;
    int64_t reconnectInterval_;
    int64_t reconnectCount_;
    std::shared_ptr<YMStreamingBuffer> buffer_;
    std::shared_ptr<base::SerialQueue> rtmpSendQueue_;

    base::Handover<std::weak_ptr<YMStreamSocketDelegate>> delegate_;

    // Guards the handle swap, so stop() can reach a connection from any thread.
    mutable std::mutex connectionLock_;
    std::shared_ptr<Connection> connection_;

    std::atomic<bool> isSending_{false};
    std::atomic<bool> sendScheduled_{false};
    std::atomic<bool> isConnected_{false};
    std::atomic<bool> isConnecting_{false};
    std::atomic<bool> isReconnecting_{false};
    std::atomic<bool> isStoped_{false};

    std::function<void(uint64_t timestamp)> pictureSentObserver_;

    // Send queue only.
    bool sendVideoHead_ = false;
    bool sendAudioHead_ = false;
    int64_t retryTimes4netWorkBreaken_ = 0;
    std::shared_ptr<YMLiveDebug> debugInfo_;

    // Main thread only.
    std::shared_ptr<base::Timer> reconnectTimer_;
};
