/*
 * Implements TlsStream through a shared Impl that goes from Idle through Resolving (name look-up
 * on a serial queue), Connecting and Handshaking to Open, or ends in Failed, Ended or Closed. One
 * FdWatch on the main run loop drives every stage. Each stage resets its event mask, and in Open
 * updateWatch sets it from the readiness flags. Final events are posted for a later turn and
 * dropped once closed. The TlsStream wrapper forwards each call and closes Impl when destroyed.
 */
#include "platform/net/TlsStream.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "platform/base/Config.h"
#include "platform/base/Log.h"
#include "platform/base/Queue.h"
#include "platform/base/RunLoop.h"
#include "platform/base/WeakCalls.h"
#include "platform/net/HostResolver.h"

namespace net {
namespace {

// Name look-ups may block, so they run off the main loop, one at a time.
base::SerialQueue& resolverQueue() {
    // Created on first use, so every stream shares this one serial queue.
    static auto queue = base::SerialQueue::create("net.tls.resolve");
    return *queue;
}

std::string openSslErrorText() {
    // Takes only the oldest queued OpenSSL error; callers clear the queue before each operation so
    // the text belongs to that operation.
    unsigned long code = ERR_get_error();
    if (code == 0) return "TLS failure";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

bool isIpLiteral(const std::string& host) {
    // in6_addr is large enough for either family, so one buffer serves both tries.
    in6_addr address;
    return inet_pton(AF_INET, host.c_str(), &address) == 1 || inet_pton(AF_INET6, host.c_str(), &address) == 1;
}

struct SslContextDeleter {
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
struct SslDeleter {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
};

}  // namespace

struct TlsStream::Impl : std::enable_shared_from_this<Impl>, base::WeakCalls<Impl> {
    // Failed, Ended and Closed are final: hasEnded covers all three, and finish does nothing once
    // one is reached.
    enum class State { Idle, Resolving, Connecting, Handshaking, Open, Failed, Ended, Closed };

    Params params;
    EventHandler handler;
    State state = State::Idle;
    std::string error;
    int fd = -1;
    std::unique_ptr<SSL_CTX, SslContextDeleter> context;
    std::unique_ptr<SSL, SslDeleter> ssl;
    std::shared_ptr<base::FdWatch> watch;
    std::shared_ptr<base::Timer> openTimer;
    // Set when the socket reported bytes; cleared when TLS wants more from the socket.
    bool readable = false;
    // readWantsWrite: SSL_read needs the socket writable; writeBlocked: the last write took
    // nothing and HasSpaceAvailable is owed; writeWantsRead: that blocked write waits on
    // readability instead.
    bool readWantsWrite = false;
    bool writeBlocked = false;
    bool writeWantsRead = false;

    explicit Impl(Params p) : params(std::move(p)) {}
    ~Impl() { release(); }

    bool isOpen() const { return state == State::Open; }
    bool hasEnded() const { return state == State::Failed || state == State::Ended || state == State::Closed; }

    void open() {
        // Only the first call starts anything; open after a prior open, a failure or close is
        // ignored.
        if (state != State::Idle) return;
        state = State::Resolving;
        startOpenTimer();
        // The host is copied into the task; resolved rechecks the state, so a result arriving
        // after a timeout, failure or close does nothing.
        resolverQueue().async([resolved = weaklyOnMain(&Impl::resolved), host = params.host] {
            resolved(resolveHost(host));
        });
    }

    void startOpenTimer() {
        // One timer covers look-up, connect and handshake; opened invalidates it, stopWatching
        // cancels it, and it fails the stream only if it is neither open nor ended.
        openTimer = scheduleTimer(params.openTimeout, false, [](Impl& self) {
            if (!self.isOpen() && !self.hasEnded()) self.fail("timed out");
        });
    }

    void resolved(const std::string& address) {
        if (state != State::Resolving) return;
        // An empty address means the look-up failed.
        if (address.empty()) return fail("cannot resolve " + params.host);
        connectTo(address);
    }

    void connectTo(const std::string& address) {
        addrinfo hints{};
        // The address is already numeric, so getaddrinfo only builds the socket address and does
        // no look-up.
        hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (getaddrinfo(address.c_str(), std::to_string(params.port).c_str(), &hints, &found) != 0 || !found) {
            return fail("bad address " + address);
        }
        fd = socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        int result = fd < 0 ? -1 : ::connect(fd, found->ai_addr, found->ai_addrlen);
        // errno is saved before freeaddrinfo can change it; it comes from socket() when fd < 0 and
        // from connect() otherwise.
        int connectError = errno;
        freeaddrinfo(found);
        if (fd < 0) return fail(std::string("socket: ") + std::strerror(connectError));
        int one = 1;
        // Nagle's delay is turned off so small writes go out at once.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        watchSocket();
        // A connect can finish at once; otherwise EINPROGRESS means the first writable event ends
        // it, and connectFinished reads the outcome through SO_ERROR.
        if (result == 0) return startHandshake();
        if (connectError != EINPROGRESS) return fail(std::string("connect: ") + std::strerror(connectError));
        state = State::Connecting;
    }

    void watchSocket() {
        // Writable comes first because a pending non-blocking connect completes by becoming
        // writable.
        watch = base::RunLoop::main().watch(fd, base::FdWatch::Writable, weakly(&Impl::socketReady));
    }

    void socketReady(int events) {
        // Keeps Impl alive for the whole dispatch, since a handler run inside may drop the last
        // outside reference.
        auto keep = shared_from_this();
        switch (state) {
            case State::Connecting: return connectFinished();
            case State::Handshaking: return continueHandshake();
            case State::Open: return transferReady(events);
            default: return;
        }
    }

    void connectFinished() {
        int socketError = 0;
        socklen_t length = sizeof socketError;
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &socketError, &length);
        if (socketError != 0) return fail(std::string("connect: ") + std::strerror(socketError));
        startHandshake();
    }

    bool makeContext() {
        context.reset(SSL_CTX_new(TLS_client_method()));
        if (!context) return false;
        // Anything below TLS 1.2 is refused, and SSL_VERIFY_PEER makes the handshake fail on a
        // chain that does not verify.
        SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION);
        SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);
        SSL_CTX_set_default_verify_paths(context.get());
        auto extraCa = base::Config::shared().string(base::ConfigKey::kExtraCaFile);
        // A missing or unreadable extra CA file is only logged and its error cleared; the system
        // CAs still apply.
        if (!extraCa.empty() && SSL_CTX_load_verify_locations(context.get(), extraCa.c_str(), nullptr) != 1) {
            ERR_clear_error();
            base::Log::log("TlsStream: cannot load the extra CA file " + extraCa);
        }
        return true;
    }

    bool makeSsl() {
        ssl.reset(SSL_new(context.get()));
        if (!ssl) return false;
        // Partial writes let write() report how many bytes were taken; a moving buffer lets a
        // retried write pass the same bytes from a different address.
        SSL_set_mode(ssl.get(), SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
        if (SSL_set_fd(ssl.get(), fd) != 1) return false;
        // An IP host must appear as an address in the certificate and gets no SNI; a name gets
        // hostname checking and is sent as SNI.
        if (isIpLiteral(params.host)) {
            return X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl.get()), params.host.c_str()) == 1;
        }
        return SSL_set1_host(ssl.get(), params.host.c_str()) == 1 &&
               SSL_set_tlsext_host_name(ssl.get(), params.host.c_str()) == 1;
    }

    void startHandshake() {
        ERR_clear_error();
        // The error queue is cleared first so openSslErrorText reports this setup's failure, not
        // an older one.
        if (!makeContext() || !makeSsl()) return fail(openSslErrorText());
        state = State::Handshaking;
        continueHandshake();
    }

    void continueHandshake() {
        ERR_clear_error();
        int result = SSL_connect(ssl.get());
        if (result == 1) return opened();
        switch (SSL_get_error(ssl.get(), result)) {
            // The watch waits on the direction OpenSSL asked for, and socketReady calls
            // continueHandshake again on that event.
            case SSL_ERROR_WANT_READ: return watch->setEvents(base::FdWatch::Readable);
            case SSL_ERROR_WANT_WRITE: return watch->setEvents(base::FdWatch::Writable);
            default: return fail(handshakeErrorText());
        }
    }

    std::string handshakeErrorText() {
        // A failed chain or name check gets the verifier's own message instead of the generic
        // handshake error.
        long verify = SSL_get_verify_result(ssl.get());
        if (verify != X509_V_OK) {
            return std::string("certificate verify failed: ") + X509_verify_cert_error_string(verify);
        }
        return openSslErrorText();
    }

    void opened() {
        state = State::Open;
        if (openTimer) openTimer->invalidate();
        updateWatch();
        emit(Event::OpenCompleted);
        // The OpenCompleted handler may close the stream, so the state is checked again before
        // offering space.
        if (isOpen()) emit(Event::HasSpaceAvailable);
    }

    void transferReady(int events) {
        // An error event counts as both readable and writable, so a waiting side calls read or
        // write and learns the failure from OpenSSL.
        bool socketReadable = events & (base::FdWatch::Readable | base::FdWatch::Error);
        bool socketWritable = events & (base::FdWatch::Writable | base::FdWatch::Error);
        // A blocked write is freed only by the direction it waited on: readability when SSL_write
        // wanted to read, writability otherwise.
        if (writeBlocked && (writeWantsRead ? socketReadable : socketWritable)) {
            writeBlocked = false;
            writeWantsRead = false;
            updateWatch();
            emit(Event::HasSpaceAvailable);
        }
        if (isOpen() && (socketReadable || (readWantsWrite && socketWritable))) {
            readable = true;
            readWantsWrite = false;
            updateWatch();
            emit(Event::HasBytesAvailable);
        }
        // Records already decrypted raise no socket event: hand them over now.
        if (isOpen() && SSL_pending(ssl.get()) > 0) {
            // Posted for the next turn, after the handler above had its chance to read; the stream
            // may have closed by then, hence the check.
            onNextTurn([](Impl& self) {
                if (self.isOpen()) self.emit(Event::HasBytesAvailable);
            });
        }
    }

    void updateWatch() {
        if (!watch) return;
        int events = base::FdWatch::Readable;
        // Readable is always watched while open so peer data and closure are seen; Writable is
        // added only while a blocked write or a read needs it.
        if ((writeBlocked && !writeWantsRead) || readWantsWrite) events |= base::FdWatch::Writable;
        watch->setEvents(events);
    }

    long read(uint8_t* buffer, size_t capacity) {
        if (hasEnded()) return -1;
        if (!isOpen() || capacity == 0) return 0;
        ERR_clear_error();
        errno = 0;
        // Capped at INT32_MAX because SSL_read takes an int length.
        int result = SSL_read(ssl.get(), buffer, static_cast<int>(std::min<size_t>(capacity, INT32_MAX)));
        if (result > 0) return result;
        int code = SSL_get_error(ssl.get(), result);
        if (code == SSL_ERROR_WANT_READ) {
            // readable stays false until the socket reports more bytes, so hasBytesAvailable then
            // depends only on decrypted bytes OpenSSL still holds.
            readable = false;
            return 0;
        }
        if (code == SSL_ERROR_WANT_WRITE) {
            // SSL_read can go on only once the socket can write, so Writable is watched and
            // transferReady treats that event as readiness to read again.
            readWantsWrite = true;
            updateWatch();
            return 0;
        }
        if (isEndOfStream(code)) {
            // The end is reported as EndEncountered with empty error text, posted so this -1
            // returns before the event arrives.
            finish(State::Ended, "", Event::EndEncountered);
        } else {
            fail(code == SSL_ERROR_SYSCALL ? std::string("read: ") + std::strerror(errno) : openSslErrorText());
        }
        return -1;
    }

    // A close_notify, or the peer closing its socket without one: either way nothing more comes.
    static bool isEndOfStream(int code) {
        if (code == SSL_ERROR_ZERO_RETURN) return true;
        // With both the error queue and errno cleared before the read, a syscall error that leaves
        // them empty means the socket reached EOF without close_notify.
        if (code == SSL_ERROR_SYSCALL) return ERR_peek_error() == 0 && errno == 0;
        // The other form in which OpenSSL reports the same unannounced EOF.
        if (code == SSL_ERROR_SSL) return ERR_GET_REASON(ERR_peek_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING;
        return false;
    }

    long write(const uint8_t* data, size_t length) {
        if (hasEnded()) return -1;
        // While blocked, writes take nothing until transferReady clears the flag and emits
        // HasSpaceAvailable.
        if (!isOpen() || writeBlocked || length == 0) return 0;
        ERR_clear_error();
        errno = 0;
        int result = SSL_write(ssl.get(), data, static_cast<int>(std::min<size_t>(length, INT32_MAX)));
        if (result > 0) return result;
        int code = SSL_get_error(ssl.get(), result);
        // Either direction counts as blocked; writeWantsRead records which one transferReady must
        // wait for. OpenSSL expects the retried write to carry the same bytes.
        if (code == SSL_ERROR_WANT_WRITE || code == SSL_ERROR_WANT_READ) {
            writeBlocked = true;
            writeWantsRead = code == SSL_ERROR_WANT_READ;
            updateWatch();
            return 0;
        }
        fail(code == SSL_ERROR_SYSCALL ? std::string("write: ") + std::strerror(errno) : openSslErrorText());
        return -1;
    }

    // SSL_pending covers bytes already decrypted, which the socket will not announce again.
    bool hasBytesAvailable() const { return isOpen() && (readable || SSL_pending(ssl.get()) > 0); }
    bool hasSpaceAvailable() const { return isOpen() && !writeBlocked; }

    void fail(const std::string& text) { finish(State::Failed, text, Event::ErrorOccurred); }

    // The final event is posted, so a read or write that found the end returns first.
    void finish(State final, const std::string& text, Event event) {
        // Only the first ending counts: a later failure or end keeps the first state and error
        // text.
        if (hasEnded()) return;
        state = final;
        error = text;
        stopWatching();
        // A close() before this turn runs suppresses the event, keeping the rule of no events
        // after close.
        onNextTurn([event](Impl& self) {
            if (self.state != State::Closed) self.emit(event);
        });
    }

    void emit(Event event) {
        auto keep = shared_from_this();
        // Copied so that a handler which replaces or clears itself during the call is not
        // destroyed while it runs.
        auto callback = handler;
        if (callback) callback(event);
    }

    void stopWatching() {
        if (watch) watch->cancel();
        watch.reset();
        base::Timer::cancel(openTimer);
    }

    void close() {
        if (state == State::Closed) return;
        bool wasOpen = isOpen();
        state = State::Closed;
        // Cleared before shutdown so nothing reaches the owner after close, posted events
        // included.
        handler = nullptr;
        if (wasOpen) {
            ERR_clear_error();
            SSL_shutdown(ssl.get());  // one try, without waiting for the peer's answer
        }
        release();
    }

    void release() {
        stopWatching();
        ssl.reset();
        context.reset();
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

// Impl gets its own shared owner, so shared_from_this and the weak callbacks work on it apart from
// the wrapper.
std::shared_ptr<TlsStream> TlsStream::create(Params params) {
    return std::make_shared<TlsStream>(std::make_shared<Impl>(std::move(params)));
}

TlsStream::TlsStream(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Destroying the wrapper closes Impl, so posted final events find state Closed and emit nothing.
TlsStream::~TlsStream() { impl_->close(); }

void TlsStream::setEventHandler(EventHandler handler) { impl_->handler = std::move(handler); }
void TlsStream::open() { impl_->open(); }
void TlsStream::close() { impl_->close(); }
long TlsStream::read(uint8_t* buffer, size_t capacity) { return impl_->read(buffer, capacity); }
bool TlsStream::hasBytesAvailable() const { return impl_->hasBytesAvailable(); }
long TlsStream::write(const uint8_t* data, size_t length) { return impl_->write(data, length); }
bool TlsStream::hasSpaceAvailable() const { return impl_->hasSpaceAvailable(); }
std::string TlsStream::errorText() const { return impl_->error; }

}  // namespace net
