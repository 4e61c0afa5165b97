#pragma once
// ByteStream is a two-way byte stream that tells its owner, on the main run loop, when it opened,
// when bytes wait, when it can take more, and when it failed or ended: the shape of a socket
// stream pair on the phone platform. Protocol clients (MQTT) are written against it, so a test
// can hand them a scripted stream.
//
// TlsStream is the real one: a TCP connection made without blocking the main loop, with TLS from
// OpenSSL on top. It checks the peer's certificate chain against the system's CAs plus the one
// named by the configuration key "extra_ca_file", checks that the certificate names the host it
// was asked for, and sends that name as SNI. These checks cannot be switched off. Host names go
// through net::resolveHost, so test names under ".localhost" stay on loopback.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace net {

class ByteStream {
public:
    enum class Event { OpenCompleted, HasBytesAvailable, HasSpaceAvailable, ErrorOccurred, EndEncountered };
    using EventHandler = std::function<void(Event)>;

    virtual ~ByteStream() = default;

    // Events arrive on the main run loop, never from inside a call on the stream, and none after
    // close(). ErrorOccurred and EndEncountered come at most once and end the stream.
    virtual void setEventHandler(EventHandler handler) = 0;
    virtual void open() = 0;
    virtual void close() = 0;

    // Bytes read (> 0); 0 when none wait now; -1 once the stream has failed or ended.
    virtual long read(uint8_t* buffer, size_t capacity) = 0;
    virtual bool hasBytesAvailable() const = 0;
    // Bytes taken (> 0); 0 when none can be taken now (HasSpaceAvailable follows); -1 once the
    // stream has failed or ended.
    virtual long write(const uint8_t* data, size_t length) = 0;
    virtual bool hasSpaceAvailable() const = 0;

    // Why the stream failed; empty while it has not.
    virtual std::string errorText() const = 0;
};

class TlsStream final : public ByteStream {
public:
    struct Params {
        std::string host;  // the name the certificate must carry
        int port = 0;
        double openTimeout = 30;  // seconds to resolve, connect and finish the handshake
    };

    static std::shared_ptr<TlsStream> create(Params params);
    ~TlsStream() override;

    void setEventHandler(EventHandler handler) override;
    void open() override;
    void close() override;
    long read(uint8_t* buffer, size_t capacity) override;
    bool hasBytesAvailable() const override;
    long write(const uint8_t* data, size_t length) override;
    bool hasSpaceAvailable() const override;
    std::string errorText() const override;

    TlsStream(const TlsStream&) = delete;
    TlsStream& operator=(const TlsStream&) = delete;

    struct Impl;
    explicit TlsStream(std::shared_ptr<Impl> impl);

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace net
