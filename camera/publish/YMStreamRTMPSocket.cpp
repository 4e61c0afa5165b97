#include "YMStreamRTMPSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <librtmp/log.h>
#include <librtmp/rtmp.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "FlvTagWriter.h"
#include "LiveSessionNotification.h"
#include "YMFrame.h"
#include "YMLiveAudioConfiguration.h"
#include "YMLiveStreamInfo.h"
#include "YMLiveVideoConfiguration.h"
#include "platform/base/Clock.h"
#include "platform/base/DebugLog.h"
#include "platform/base/Log.h"
#include "platform/base/Queue.h"
#include "platform/base/RunLoop.h"
#include "platform/net/HostResolver.h"

namespace {

constexpr int kMediaChunkStream = 4;
constexpr int kMetadataChunkStream = 3;
constexpr int kNetworkTimeoutSeconds = 2;
// The per-read timeout never ends a connect to a server that keeps sending something (pings,
// unreadable commands, a huge message a kilobyte at a time): the whole connect is bounded too.
constexpr int kPublishDeadlineSeconds = 10;
constexpr int kDefaultRtmpPort = 1935;
constexpr const char* kEncoderName = "Zorvik YMStreamRTMPSocket 1.0";

// librtmp writes to a peer that has gone away without MSG_NOSIGNAL; the default action of
// SIGPIPE would end the process.
void prepareProcessOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        std::signal(SIGPIPE, SIG_IGN);
        RTMP_LogSetLevel(RTMP_LOGERROR);
        RTMP_LogSetCallback([](int level, const char* format, va_list args) {
            char line[512];
            vsnprintf(line, sizeof line, format, args);
            base::Log::log(std::string("librtmp: ") + line);
        });
    });
}

// librtmp reads space-separated options (socks=, tcUrl=, ...) and \XX escapes out of the URL
// text: a URL from elsewhere must not be able to redirect the connection that way.
bool isAcceptableUrl(const std::string& url) {
    if (url.empty()) return false;
    for (unsigned char c : url) {
        if (c <= 0x20 || c == 0x7f || c == '\\') return false;
    }
    return true;
}

}  // namespace

// One RTMP message as the socket hands it to librtmp.
struct YMStreamRTMPSocket::Message {
    uint8_t type = 0;
    uint8_t headerType = RTMP_PACKET_SIZE_LARGE;
    int chunkStream = kMediaChunkStream;
    uint32_t timestamp = 0;
    bool absoluteTimestamp = false;
    std::vector<uint8_t> body;
};

// One librtmp publishing connection: URL check, name lookup, a bounded TCP connect, the RTMP
// handshake and publish, then messages. Every network wait is bounded by the socket timeouts.
// shutdownNow() may be called from any thread to wake a blocked send or connect.
class YMStreamRTMPSocket::Connection {
public:
    explicit Connection(const std::string& url) : url_(url.begin(), url.end()) { url_.push_back('\0'); }
    ~Connection() {
        if (rtmp_) {
            RTMP_Close(rtmp_);
            RTMP_Free(rtmp_);
        }
        if (int fd = wakeFd_.exchange(-1); fd >= 0) close(fd);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool open(std::string* failure) {
        std::string url(url_.data());
        if (!isAcceptableUrl(url)) return fail(failure, "refused URL");
        rtmp_ = RTMP_Alloc();
        if (!rtmp_) return fail(failure, "out of memory");
        RTMP_Init(rtmp_);
        // librtmp keeps pointers into the text and writes into it: url_ lives as long as rtmp_.
        if (!RTMP_SetupURL(rtmp_, url_.data())) return fail(failure, "unparsable URL");
        rtmp_->m_msgCounter = 1;
        rtmp_->Link.timeout = kNetworkTimeoutSeconds;
        RTMP_EnableWrite(rtmp_);
        const bool published = connectTransport(failure) &&
                               (RTMP_Connect1(rtmp_, nullptr) || fail(failure, "handshake failed")) &&
                               (awaitPublishStart() || fail(failure, "publish refused"));
        Phase opening = Phase::opening;
        if (phase_.compare_exchange_strong(opening, published ? Phase::open : Phase::failed)) return published;
        // Whichever step the deadline cut short, the deadline is the reason.
        return fail(failure, "publish not accepted within " + std::to_string(kPublishDeadlineSeconds) + " s");
    }

    // Any thread: the deadline of open() has passed. A connection still opening fails at once.
    void expire() {
        Phase opening = Phase::opening;
        if (!phase_.compare_exchange_strong(opening, Phase::expired)) return;
        int fd = wakeFd_.load();
        if (fd >= 0) shutdown(fd, SHUT_RDWR);
    }

    bool send(const Message& message) {
        if (!rtmp_ || !RTMP_IsConnected(rtmp_)) return false;
        RTMPPacket packet;
        RTMPPacket_Reset(&packet);
        if (!RTMPPacket_Alloc(&packet, static_cast<uint32_t>(message.body.size()))) return false;
        if (!message.body.empty()) memcpy(packet.m_body, message.body.data(), message.body.size());
        packet.m_nBodySize = static_cast<uint32_t>(message.body.size());
        packet.m_headerType = message.headerType;
        packet.m_packetType = message.type;
        packet.m_nChannel = message.chunkStream;
        packet.m_nTimeStamp = message.timestamp;
        packet.m_hasAbsTimestamp = message.absoluteTimestamp ? 1 : 0;
        packet.m_nInfoField2 = rtmp_->m_stream_id;
        // librtmp writes each 128-byte chunk with a send of its own; corked, the kernel carries a
        // message's chunks in as few segments as it can instead of waking the server per chunk.
        const bool corked = packet.m_nBodySize > uint32_t(rtmp_->m_outChunkSize) && setCork(true);
        bool sent = RTMP_SendPacket(rtmp_, &packet, FALSE);
        // A failed write closes the socket inside librtmp: only an open one is uncorked.
        if (corked && RTMP_IsConnected(rtmp_)) setCork(false);
        RTMPPacket_Free(&packet);
        // librtmp closes the connection itself when a write fails.
        return sent && RTMP_IsConnected(rtmp_);
    }

    void shutdownNow() {
        shutDown_ = true;
        int fd = wakeFd_.load();
        if (fd >= 0) shutdown(fd, SHUT_RDWR);
    }

    bool wasShutDown() const { return shutDown_; }

private:
    enum class Phase { opening, open, failed, expired };

    bool setCork(bool on) {
        int value = on ? 1 : 0;
        return setsockopt(rtmp_->m_sb.sb_socket, IPPROTO_TCP, TCP_CORK, &value, sizeof value) == 0;
    }

    static bool fail(std::string* failure, std::string reason) {
        *failure = std::move(reason);
        return false;
    }

    // What RTMP_ConnectStream does for a publisher (commands answered, media ignored, until the
    // publish starts), without its leak: a read that fails inside a message's first chunk leaves
    // the body allocated for the whole message, up to the 16 MB a server may announce, with the
    // caller. A body librtmp still holds for a message in progress is freed by RTMP_Close.
    bool awaitPublishStart() {
        RTMPPacket packet{};
        while (!rtmp_->m_bPlaying && RTMP_IsConnected(rtmp_)) {
            if (!RTMP_ReadPacket(rtmp_, &packet)) {
                const int channel = packet.m_nChannel;
                const RTMPPacket* held = channel >= 0 && channel < rtmp_->m_channelsAllocatedIn
                                             ? rtmp_->m_vecChannelsIn[channel]
                                             : nullptr;
                if (!held || held->m_body != packet.m_body) RTMPPacket_Free(&packet);
                return false;
            }
            if (!RTMPPacket_IsReady(&packet)) continue;
            const bool media = packet.m_packetType == RTMP_PACKET_TYPE_AUDIO ||
                               packet.m_packetType == RTMP_PACKET_TYPE_VIDEO ||
                               packet.m_packetType == RTMP_PACKET_TYPE_INFO;
            if (packet.m_nBodySize > 0 && !media) RTMP_ClientPacket(rtmp_, &packet);
            RTMPPacket_Free(&packet);
        }
        return rtmp_->m_bPlaying;
    }

    // librtmp's own connect resolves with gethostbyname and waits for TCP without a bound.
    bool connectTransport(std::string* failure) {
        std::string host(rtmp_->Link.hostname.av_val ? rtmp_->Link.hostname.av_val : "",
                         static_cast<size_t>(rtmp_->Link.hostname.av_len));
        int port = rtmp_->Link.port ? rtmp_->Link.port : kDefaultRtmpPort;
        std::string address = net::resolveHost(host);
        if (address.empty()) return fail(failure, "host does not resolve");

        sockaddr_storage peer{};
        socklen_t peerLength = 0;
        auto* v4 = reinterpret_cast<sockaddr_in*>(&peer);
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&peer);
        if (inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
            v4->sin_family = AF_INET;
            v4->sin_port = htons(static_cast<uint16_t>(port));
            peerLength = sizeof(sockaddr_in);
        } else if (inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
            v6->sin6_family = AF_INET6;
            v6->sin6_port = htons(static_cast<uint16_t>(port));
            peerLength = sizeof(sockaddr_in6);
        } else {
            return fail(failure, "host does not resolve");
        }

        int fd = socket(peer.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) return fail(failure, "no socket");
        // Handed to librtmp below; the duplicate stays ours until this object goes, so
        // shutdownNow() never reaches a descriptor number the process has given to someone else.
        wakeFd_ = fcntl(fd, F_DUPFD_CLOEXEC, 0);
        rtmp_->m_sb.sb_socket = fd;
        if (shutDown_) return fail(failure, "stopped");
        if (phase_ == Phase::expired) return false;

        if (::connect(fd, reinterpret_cast<sockaddr*>(&peer), peerLength) != 0) {
            if (errno != EINPROGRESS) return fail(failure, "connect refused");
            pollfd writable{fd, POLLOUT, 0};
            int ready;
            do {
                ready = poll(&writable, 1, kNetworkTimeoutSeconds * 1000);
            } while (ready < 0 && errno == EINTR);
            if (ready <= 0) return fail(failure, "connect timed out");
            int error = 0;
            socklen_t length = sizeof error;
            if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
                return fail(failure, "connect refused");
            }
        }
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        // Receive and send waits both end after the link timeout: a stalled server fails a send
        // instead of holding the send queue forever.
        timeval timeout{kNetworkTimeoutSeconds, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        return true;
    }

    std::vector<char> url_;
    RTMP* rtmp_ = nullptr;
    std::atomic<int> wakeFd_{-1};
    std::atomic<bool> shutDown_{false};
    std::atomic<Phase> phase_{Phase::opening};
};

std::shared_ptr<YMStreamRTMPSocket> YMStreamRTMPSocket::create(std::shared_ptr<YMLiveStreamInfo> stream,
                                                               int64_t reconnectInterval, int64_t reconnectCount) {
    if (!stream) throw std::invalid_argument("YMStreamRtmpSocket init error: stream is nil");
    prepareProcessOnce();
    std::shared_ptr<YMStreamRTMPSocket> socket(
        new YMStreamRTMPSocket(std::move(stream), reconnectInterval, reconnectCount));
    socket->buffer_->setDelegate(socket);
    return socket;
}

YMStreamRTMPSocket::YMStreamRTMPSocket(std::shared_ptr<YMLiveStreamInfo> stream, int64_t reconnectInterval,
                                       int64_t reconnectCount)
    : stream_(std::move(stream)),
      reconnectInterval_(reconnectInterval > 0 ? reconnectInterval : kDefaultReconnectInterval),
      reconnectCount_(reconnectCount > 0 ? reconnectCount : kDefaultReconnectCount),
      buffer_(YMStreamingBuffer::create()),
      rtmpSendQueue_(base::SerialQueue::create("ym.rtmp.send")) {}

YMStreamRTMPSocket::~YMStreamRTMPSocket() {
    char name[64];
    snprintf(name, sizeof name, "<YMStreamRTMPSocket: %p>", static_cast<void*>(this));
    base::DebugLog::log(std::string("Deallocating socket: ") + name);
    closeConnection();
}

void YMStreamRTMPSocket::setDelegate(std::weak_ptr<YMStreamSocketDelegate> delegate) {
    delegate_.set(std::move(delegate));
}

void YMStreamRTMPSocket::start() {
    rtmpSendQueue_->async([self = shared_from_this()] { self->startOnQueue(); });
}

void YMStreamRTMPSocket::stop() {
    std::shared_ptr<Connection> connection;
    {
        std::lock_guard guard(connectionLock_);
        connection = connection_;
    }
    if (connection) connection->shutdownNow();
    rtmpSendQueue_->async([self = shared_from_this()] { self->stopOnQueue(); });
}

void YMStreamRTMPSocket::setPictureSentObserver(std::function<void(uint64_t timestamp)> observer) {
    pictureSentObserver_ = std::move(observer);
}

void YMStreamRTMPSocket::sendFrame(const std::shared_ptr<YMFrame>& frame) {
    if (!frame) return;
    buffer_->appendObject(frame);
    if (!isSending_ && isConnected_) scheduleSend();
}

void YMStreamRTMPSocket::bufferState(YMStreamingBuffer*, uint64_t state) {
    if (auto delegate = currentDelegate()) delegate->socketBufferStatus(this, state);
}

std::shared_ptr<YMStreamSocketDelegate> YMStreamRTMPSocket::currentDelegate() {
    return delegate_.get().lock();
}

bool YMStreamRTMPSocket::isReconnectScheduled() const { return reconnectTimer_ && reconnectTimer_->isValid(); }

void YMStreamRTMPSocket::report(uint64_t status) {
    if (auto delegate = currentDelegate()) delegate->socketStatus(this, status);
}

YMLiveDebug& YMStreamRTMPSocket::debugInfo() {
    if (!debugInfo_) debugInfo_ = std::make_shared<YMLiveDebug>();
    return *debugInfo_;
}

void YMStreamRTMPSocket::startOnQueue() {
    isStoped_ = false;
    {
        std::lock_guard guard(connectionLock_);
        if (!stream_ || isConnecting_ || connection_) return;
    }
    YMLiveDebug& debug = debugInfo();
    debug.streamId = stream_->streamId;
    debug.uploadUrl = stream_->url;
    debug.isRtmp = true;
    isConnecting_ = true;
    report(YMLiveStateConnecting);
    connect();
}

void YMStreamRTMPSocket::stopOnQueue() {
    report(YMLiveStateStopped);
    closeConnection();
    isSending_ = false;
    isConnected_ = false;
    isConnecting_ = false;
    isReconnecting_ = false;
    isStoped_ = true;
    sendVideoHead_ = false;
    sendAudioHead_ = false;
    debugInfo_.reset();
    buffer_->removeAllObject();
    retryTimes4netWorkBreaken_ = 0;
}

void YMStreamRTMPSocket::closeConnection() {
    std::shared_ptr<Connection> closing;
    {
        std::lock_guard guard(connectionLock_);
        closing.swap(connection_);
    }
    // Closed outside the lock: closing may say goodbye to the server, bounded by the send timeout.
    closing.reset();
}

void YMStreamRTMPSocket::connect() {
    auto connection = std::make_shared<Connection>(stream_->url);
    {
        std::lock_guard guard(connectionLock_);
        connection_ = connection;
    }
    base::RunLoop::main().postAfter(kPublishDeadlineSeconds, [weak = std::weak_ptr(connection)] {
        if (auto opening = weak.lock()) opening->expire();
    });
    std::string failure;
    if (!connection->open(&failure)) {
        base::Log::log("RTMP connect failed: " + failure);
        closeConnection();
        if (connection->wasShutDown()) return;
        journalConnectFailure(failure);
        requestReconnect();
        return;
    }
    report(YMLiveStateConnected);
    if (!sendMetadata()) return;
    isConnected_ = true;
    isSending_ = false;
    isConnecting_ = false;
    isReconnecting_ = false;
    // Frames may have queued up while connecting.
    scheduleSend();
}

void YMStreamRTMPSocket::journalConnectFailure(const std::string& reason) {
    std::string event = "rtmp_" + reason;
    std::replace(event.begin(), event.end(), ' ', '_');
    LiveSessionNotification::postJournalEvent(this, event);
}

void YMStreamRTMPSocket::requestReconnect() {
    if (isStoped_) {
        base::RunLoop::main().post([cancel = weakly(&YMStreamRTMPSocket::cancelReconnectAttempt)] {
            cancel();
            base::Log::log("Socket stopped, reconnecting disabled");
        });
        return;
    }
    int64_t requests = retryTimes4netWorkBreaken_++;
    if (requests < reconnectCount_ && !isReconnecting_) {
        isConnected_ = false;
        isConnecting_ = false;
        isReconnecting_ = true;
        onNextTurn(&YMStreamRTMPSocket::scheduleReconnectAttempt);
    } else if (requests + 1 >= reconnectCount_) {
        report(YMLiveStateError);
        if (auto delegate = currentDelegate()) delegate->socketDidError(this, YMSocketErrorReconnectsUsedUp);
    }
}

void YMStreamRTMPSocket::scheduleReconnectAttempt() {
    cancelReconnectAttempt();
    // The timer only hands the attempt to the send queue: connecting blocks, the main thread must not.
    reconnectTimer_ = scheduleTimer(static_cast<double>(reconnectInterval_), false, [](YMStreamRTMPSocket& socket) {
        socket.reconnectTimer_.reset();
        socket.rtmpSendQueue_->async(socket.weakly(&YMStreamRTMPSocket::attemptReconnect));
    });
}

void YMStreamRTMPSocket::cancelReconnectAttempt() {
    base::Timer::cancel(reconnectTimer_);
}

void YMStreamRTMPSocket::attemptReconnect() {
    isReconnecting_ = false;
    if (isConnected_ || isStoped_) return;
    closeConnection();
    // A new connection needs its own sequence headers before any frame.
    sendVideoHead_ = false;
    sendAudioHead_ = false;
    report(YMLiveStateReconnecting);
    connect();
}

void YMStreamRTMPSocket::scheduleSend() {
    if (sendScheduled_.exchange(true)) return;
    rtmpSendQueue_->async(weakly(&YMStreamRTMPSocket::sendAttempt));
}

void YMStreamRTMPSocket::sendAttempt() {
    sendScheduled_ = false;
    if (isSending_ || buffer_->listCount() == 0) return;
    isSending_ = true;
    bool haveConnection;
    {
        std::lock_guard guard(connectionLock_);
        haveConnection = connection_ != nullptr;
    }
    // Frames wait in the buffer until a connect schedules the pump again.
    if (!isConnected_ || isReconnecting_ || isConnecting_ || !haveConnection) {
        isSending_ = false;
        return;
    }
    std::shared_ptr<YMFrame> frame = buffer_->popFirstObject();
    if (frame) {
        if (auto* video = dynamic_cast<const YMVideoFrame*>(frame.get())) {
            if (sendVideo(*video)) {
                countSent(*frame, true);
                if (pictureSentObserver_) pictureSentObserver_(video->timestamp);
            }
        } else if (sendAudio(static_cast<const YMAudioFrame&>(*frame))) {
            countSent(*frame, false);
        }
    }
    isSending_ = false;
    if (isConnected_) scheduleSend();
}

bool YMStreamRTMPSocket::sendVideo(const YMVideoFrame& frame) {
    if (!sendVideoHead_) {
        auto body = FlvTagWriter::avcSequenceHeader(frame.sps, frame.pps);
        if (!body) return false;  // dropped; the next video frame is tried for the header
        if (!sendMessage({.type = RTMP_PACKET_TYPE_VIDEO, .body = std::move(*body)})) return false;
        sendVideoHead_ = true;
        // The frame that carried the parameter sets opens the stream's first group of pictures:
        // it goes out right after its header.
    }
    return sendMessage({.type = RTMP_PACKET_TYPE_VIDEO,
                        .timestamp = static_cast<uint32_t>(frame.timestamp),
                        .body = FlvTagWriter::avcPicture(frame.isKeyFrame, frame.data)});
}

bool YMStreamRTMPSocket::sendAudio(const YMAudioFrame& frame) {
    if (!sendAudioHead_) {
        if (frame.audioInfo.empty()) return false;
        if (!sendMessage(audioMessage(0, FlvTagWriter::aacSequenceHeader(frame.audioInfo)))) return false;
        sendAudioHead_ = true;
    }
    return sendMessage(audioMessage(static_cast<uint32_t>(frame.timestamp), FlvTagWriter::aacFrame(frame.data)));
}

// Sound goes with the medium chunk header, which repeats the stream of the message before; a
// body of exactly 4 bytes (the sequence header) takes the large one.
YMStreamRTMPSocket::Message YMStreamRTMPSocket::audioMessage(uint32_t timestamp, std::vector<uint8_t> body) {
    uint8_t headerType = body.size() == 4 ? RTMP_PACKET_SIZE_LARGE : RTMP_PACKET_SIZE_MEDIUM;
    return {.type = RTMP_PACKET_TYPE_AUDIO, .headerType = headerType, .timestamp = timestamp, .body = std::move(body)};
}

bool YMStreamRTMPSocket::sendMetadata() {
    const auto& video = stream_->videoConfiguration;
    const auto& audio = stream_->audioConfiguration;
    media::Size size = video ? video->videoSize() : media::Size{};
    FlvTagWriter::Metadata fields;
    fields.width = size.width;
    fields.height = size.height;
    fields.videoDataRate = video ? static_cast<double>(static_cast<float>(video->videoBitRate()) / 1000.0f) : 0.0;
    fields.frameRate = video ? static_cast<double>(video->videoFrameRate()) : 0.0;
    fields.audioDataRate = audio ? static_cast<double>(audio->audioBitrate()) / 1000.0 : 0.0;
    fields.audioSampleRate = audio ? static_cast<double>(audio->audioSampleRate()) : 0.0;
    fields.stereo = audio && audio->numberOfChannels() == 2;
    fields.encoder = kEncoderName;
    auto body = FlvTagWriter::metadata(fields);
    if (!body) return false;
    return sendMessage({.type = RTMP_PACKET_TYPE_INFO,
                        .chunkStream = kMetadataChunkStream,
                        .absoluteTimestamp = true,
                        .body = std::move(*body)});
}

bool YMStreamRTMPSocket::sendMessage(const Message& message) {
    std::shared_ptr<Connection> connection;
    {
        std::lock_guard guard(connectionLock_);
        connection = connection_;
    }
    if (connection && connection->send(message)) return true;
    // librtmp of this system has no close notice: a failed send is the sign of a lost connection.
    isConnected_ = false;
    closeConnection();
    if (!connection || !connection->wasShutDown()) requestReconnect();
    return false;
}

void YMStreamRTMPSocket::countSent(const YMFrame& frame, bool isVideo) {
    YMLiveDebug& debug = debugInfo();
    auto bytes = static_cast<double>(frame.data.size());
    debug.totalFrame += 1;
    debug.dropFrame += buffer_->takeLastDropFrames();
    debug.dataFlow += bytes;
    double now = static_cast<double>(base::Clock::mediaMillis());
    debug.elapsedMilli = now - debug.timeStamp;
    if (debug.elapsedMilli < 1000) {
        debug.bandwidth += bytes;
        (isVideo ? debug.capturedVideoCount : debug.capturedAudioCount) += 1;
        debug.unSendCount = static_cast<int64_t>(buffer_->listCount());
        return;
    }
    debug.currentBandwidth = debug.bandwidth;
    debug.currentCapturedAudioCount = debug.capturedAudioCount;
    debug.currentCapturedVideoCount = debug.capturedVideoCount;
    // A copy: the record keeps changing on this queue while the owner reads it elsewhere.
    if (auto delegate = currentDelegate()) delegate->socketDebug(this, std::make_shared<YMLiveDebug>(debug));
    debug.bandwidth = 0;
    debug.capturedAudioCount = 0;
    debug.capturedVideoCount = 0;
    debug.timeStamp = now;
}
