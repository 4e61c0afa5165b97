#pragma once
// What the live session needs of a publishing socket, and what the socket tells it back. The
// socket reports its connection status (the session's live states), a statistics record about
// once a second, the state of its send buffer for the adaptive bit rate, and a final error when
// reconnecting failed too often. Reports arrive on the socket's own thread.
#include <cstdint>
#include <memory>

class YMFrame;
class YMLiveDebug;
class YMStreamSocket;

// Connection status of a socket, taken over unchanged as the live session's state.
enum YMLiveState : uint64_t {
    YMLiveStateReady = 0,  // never reported: the value before the first report
    YMLiveStateConnecting = 1,
    YMLiveStateConnected = 2,
    YMLiveStateStopped = 3,
    YMLiveStateError = 4,
    YMLiveStateReconnecting = 5,
};

// The socket's one error code: its reconnect requests are used up.
inline constexpr uint64_t YMSocketErrorReconnectsUsedUp = 205;

class YMStreamSocketDelegate {
public:
    virtual ~YMStreamSocketDelegate() = default;
    virtual void socketStatus(YMStreamSocket* socket, uint64_t status) = 0;
    virtual void socketDidError(YMStreamSocket* socket, uint64_t errorCode) = 0;
    virtual void socketBufferStatus(YMStreamSocket* socket, uint64_t status) = 0;
    virtual void socketDebug(YMStreamSocket* socket, const std::shared_ptr<YMLiveDebug>& debugInfo) {}
};

class YMStreamSocket {
public:
    virtual ~YMStreamSocket() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
    // Any thread; frames carry timestamps relative to the first frame of the stream.
    virtual void sendFrame(const std::shared_ptr<YMFrame>& frame) = 0;
    virtual void setDelegate(std::weak_ptr<YMStreamSocketDelegate> delegate) = 0;
};
