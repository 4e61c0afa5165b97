/*
 * Serves RTMP publishers on a loopback port for tests. The constructor binds the socket and starts
 * acceptLoop, which takes each connection as the current Mode allows, registers it in open_ and
 * starts a reader running serve. serve does librtmp's server handshake, then reads whole messages,
 * answers connect, createStream and publish through sendCommand, and appends every message to
 * messages_. One mutex guards mode_, the recorded lists, the counters, open_ and the Connection
 * flags. changed_ wakes threads that wait on a mode change, a drop or shutdown.
 */
#include "RtmpSink.h"

#include <arpa/inet.h>
#include <librtmp/amf.h>
#include <librtmp/rtmp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>

namespace {

// Commands and their results go on chunk stream 3, and the publish status on 5. Stream id 1 is the
// one message stream createStream hands out, so publish and media arrive on it.
constexpr int kCommandChunkStream = 3;
constexpr int kStatusChunkStream = 5;
constexpr int kPublishedStreamId = 1;

// Wraps the text without copying it, so the text must outlive the AVal; every caller passes a
// string literal.
AVal aval(const char* text) { return AVal{const_cast<char*>(text), static_cast<int>(strlen(text))}; }

// An AVal with no buffer gives an empty string instead of a string built from a null pointer.
std::string text(const AVal& value) { return std::string(value.av_val ? value.av_val : "", value.av_len); }

// Writes one command message (AMF0 body built by `fill`) on the command chunk stream.
template <class Fill>
void sendCommand(RTMP* rtmp, int chunkStream, int streamId, Fill fill) {
    // The body buffer is 1024 bytes, which bounds a command. When fill returns null, the packet is
    // freed without being sent.
    RTMPPacket packet;
    RTMPPacket_Reset(&packet);
    if (!RTMPPacket_Alloc(&packet, 1024)) return;
    char* end = packet.m_body + 1024;
    char* written = fill(packet.m_body, end);
    if (written) {
        // A large (type 0) header carries the timestamp, the length, the type and the message
        // stream id in full, so the client needs no earlier header on this chunk stream to parse
        // it.
        packet.m_headerType = RTMP_PACKET_SIZE_LARGE;
        packet.m_packetType = RTMP_PACKET_TYPE_INVOKE;
        packet.m_nChannel = chunkStream;
        packet.m_nTimeStamp = 0;
        packet.m_hasAbsTimestamp = 0;
        packet.m_nInfoField2 = streamId;
        packet.m_nBodySize = static_cast<uint32_t>(written - packet.m_body);
        RTMP_SendPacket(rtmp, &packet, FALSE);
    }
    RTMPPacket_Free(&packet);
}

// Like the two helpers below, this passes on a null cursor and returns null when the buffer has no
// room, so one failed step makes fill return null.
char* beginObject(char* at, char* end) {
    if (!at || at >= end) return nullptr;
    *at++ = AMF_OBJECT;
    return at;
}

// An AMF0 object ends with an empty property name (two zero bytes) followed by the end marker,
// three bytes in all.
char* endObject(char* at, char* end) {
    if (!at || at + 3 > end) return nullptr;
    *at++ = 0;
    *at++ = 0;
    *at++ = AMF_OBJECT_END;
    return at;
}

char* encodeNull(char* at, char* end) {
    if (!at || at >= end) return nullptr;
    *at++ = AMF_NULL;
    return at;
}

// Replies with _result, echoing the client's transaction id so the client can match it to its
// connect. A properties object follows, then an information object whose code
// NetConnection.Connect.Success the client checks. objectEncoding 0 selects AMF0.
void answerConnect(RTMP* rtmp, double transaction) {
    sendCommand(rtmp, kCommandChunkStream, 0, [&](char* at, char* end) {
        AVal result = aval("_result"), fmsVer = aval("fmsVer"), version = aval("FMS/3,5,7,7009"),
             capabilities = aval("capabilities"), level = aval("level"), status = aval("status"),
             code = aval("code"), success = aval("NetConnection.Connect.Success"),
             description = aval("description"), accepted = aval("Connection succeeded."),
             objectEncoding = aval("objectEncoding");
        at = AMF_EncodeString(at, end, &result);
        at = AMF_EncodeNumber(at, end, transaction);
        at = beginObject(at, end);
        at = AMF_EncodeNamedString(at, end, &fmsVer, &version);
        at = AMF_EncodeNamedNumber(at, end, &capabilities, 31.0);
        at = endObject(at, end);
        at = beginObject(at, end);
        at = AMF_EncodeNamedString(at, end, &level, &status);
        at = AMF_EncodeNamedString(at, end, &code, &success);
        at = AMF_EncodeNamedString(at, end, &description, &accepted);
        at = AMF_EncodeNamedNumber(at, end, &objectEncoding, 0.0);
        return endObject(at, end);
    });
}

// The reply is _result, the echoed transaction, a null command object, and the new stream id (1).
void answerCreateStream(RTMP* rtmp, double transaction) {
    sendCommand(rtmp, kCommandChunkStream, 0, [&](char* at, char* end) {
        AVal result = aval("_result");
        at = AMF_EncodeString(at, end, &result);
        at = AMF_EncodeNumber(at, end, transaction);
        at = encodeNull(at, end);
        return AMF_EncodeNumber(at, end, kPublishedStreamId);
    });
}

// onStatus carries transaction 0 and a null command object. It is sent on message stream 1, the
// stream being published, with code NetStream.Publish.Start.
void answerPublish(RTMP* rtmp) {
    sendCommand(rtmp, kStatusChunkStream, kPublishedStreamId, [&](char* at, char* end) {
        AVal onStatus = aval("onStatus"), level = aval("level"), status = aval("status"), code = aval("code"),
             started = aval("NetStream.Publish.Start"), description = aval("description"),
             publishing = aval("Start publishing");
        at = AMF_EncodeString(at, end, &onStatus);
        at = AMF_EncodeNumber(at, end, 0.0);
        at = encodeNull(at, end);
        at = beginObject(at, end);
        at = AMF_EncodeNamedString(at, end, &level, &status);
        at = AMF_EncodeNamedString(at, end, &code, &started);
        at = AMF_EncodeNamedString(at, end, &description, &publishing);
        return endObject(at, end);
    });
}

// With SO_RCVTIMEO set, a blocking recv on this socket gives up after `seconds` instead of waiting
// forever.
void setReceiveTimeout(int fd, int seconds) {
    timeval timeout{seconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
}

}  // namespace

// Shared between open_ and the connection's reader thread. id is the value of accepted_ when the
// connection was taken. publishing and dropped are read and written only under mutex_.
struct RtmpSink::Connection {
    int id = 0;
    int fd = -1;
    bool publishing = false;
    bool dropped = false;
};

RtmpSink::RtmpSink(Mode mode) : mode_(mode) {
    // SOCK_CLOEXEC keeps the listening socket out of child processes the tests start.
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) throw std::runtime_error("RtmpSink: no socket");
    int one = 1;
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, which getsockname then reads back into port_. The
    // backlog of 16 is where NeverAccept leaves connections waiting.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listenFd_, 16) != 0 ||
        getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(listenFd_);
        throw std::runtime_error("RtmpSink: cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

RtmpSink::~RtmpSink() {
    // The order matters. Setting stopping_ and notifying releases stalled readers and the
    // acceptor's wait. Joining the acceptor first means no reader is added afterwards. Shutting
    // the sockets ends readers blocked in a read.
    stopping_ = true;
    changed_.notify_all();
    acceptThread_.join();
    dropConnections();
    std::vector<std::thread> readers;
    {
        std::lock_guard lock(mutex_);
        // Joined outside the lock, because each reader takes mutex_ to leave open_ on its way out;
        // joining under the lock would deadlock.
        readers.swap(readers_);
    }
    for (auto& reader : readers) reader.join();
    close(listenFd_);
}

std::string RtmpSink::url(const std::string& stream) const {
    return "rtmp://127.0.0.1:" + std::to_string(port_) + "/live/" + stream;
}

// The notify wakes the acceptor waiting in NeverAccept mode. A reader already stalled waits only
// for dropped or stopping_, so switching away from Stall does not release it.
void RtmpSink::setMode(Mode mode) {
    std::lock_guard lock(mutex_);
    mode_ = mode;
    changed_.notify_all();
}

// shutdown, not close: the descriptor stays owned by the reader, whose next read fails and which
// closes it itself. Setting dropped releases a reader held in shouldStall. A connection stays in
// open_, and in openConnections(), until its reader has left.
void RtmpSink::dropConnections() {
    std::lock_guard lock(mutex_);
    for (auto& [id, connection] : open_) {
        connection->dropped = true;
        shutdown(connection->fd, SHUT_RDWR);
    }
    changed_.notify_all();
}

std::vector<RtmpSink::Message> RtmpSink::messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
}

// Filters one copy taken under the lock: types 8 (audio), 9 (video) and 18 (data).
std::vector<RtmpSink::Message> RtmpSink::media() const {
    std::vector<Message> media;
    for (auto& message : messages()) {
        if (message.type == RTMP_PACKET_TYPE_AUDIO || message.type == RTMP_PACKET_TYPE_VIDEO ||
            message.type == RTMP_PACKET_TYPE_INFO) {
            media.push_back(message);
        }
    }
    return media;
}

std::vector<std::string> RtmpSink::commands() const {
    std::lock_guard lock(mutex_);
    return commands_;
}

int RtmpSink::connectionsAccepted() const {
    std::lock_guard lock(mutex_);
    return accepted_;
}

int RtmpSink::openConnections() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(open_.size());
}

int RtmpSink::publishesStarted() const {
    std::lock_guard lock(mutex_);
    return publishes_;
}

void RtmpSink::acceptLoop() {
    while (!stopping_) {
        pollfd ready{listenFd_, POLLIN, 0};
        // The 50 ms poll bounds how long the loop takes to notice stopping_.
        if (poll(&ready, 1, 50) <= 0) continue;
        std::unique_lock lock(mutex_);
        // The mode is read once a connection waits, so a mode set before connecting applies.
        if (mode_ == Mode::NeverAccept) {
            // Nothing is accepted, so the connection stays in the listen queue and poll reports it
            // again at once. The wait, rather than poll, paces the loop and wakes early on
            // setMode.
            changed_.wait_for(lock, std::chrono::milliseconds(50));
            continue;
        }
        int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // Refused connections count too, so Message ids and connectionsAccepted() stay in step.
        ++accepted_;
        if (mode_ == Mode::Refuse) {
            close(fd);
            continue;
        }
        auto connection = std::make_shared<Connection>();
        connection->id = accepted_;
        connection->fd = fd;
        open_[connection->id] = connection;
        // The reader gets its own shared_ptr, so the Connection lives on after it leaves open_.
        readers_.emplace_back([this, connection] { serve(connection); });
    }
}

// Checked before every read. Once a publishing connection meets Stall mode, this blocks until the
// connection is dropped or the sink stops, then returns true so serve stops reading and closes.
bool RtmpSink::shouldStall(const std::shared_ptr<Connection>& connection) {
    std::unique_lock lock(mutex_);
    if (mode_ != Mode::Stall || !connection->publishing) return false;
    changed_.wait(lock, [&] { return connection->dropped || stopping_; });
    return true;
}

void RtmpSink::serve(const std::shared_ptr<Connection>& connection) {
    RTMP* rtmp = RTMP_Alloc();
    RTMP_Init(rtmp);
    rtmp->m_sb.sb_socket = connection->fd;
    // Bounds a read that waits for the rest of a chunk.
    setReceiveTimeout(connection->fd, 5);
    RTMPPacket packet{};
    // RTMP_Serve performs the server side of the handshake on the socket. If it fails, no message
    // is read and the connection is just closed.
    if (RTMP_Serve(rtmp)) {
        bool atMessageStart = true;
        int firstHeaderType = 0;
        while (!stopping_ && !shouldStall(connection)) {
            // poll is used only when librtmp's buffer is empty, since bytes already buffered would
            // not show up on the socket. A result of 0 or less from Fill means the peer closed,
            // shutdown ran or an error occurred.
            if (rtmp->m_sb.sb_size == 0) {
                pollfd ready{connection->fd, POLLIN, 0};
                int events = poll(&ready, 1, 50);
                if (events == 0) continue;
                if (events < 0 || RTMPSockBuf_Fill(&rtmp->m_sb) < 1) break;
            }
            // The chunk basic header of a message's first chunk carries its header type;
            // librtmp's parsed packet keeps the type of an earlier message on the same stream.
            if (atMessageStart) firstHeaderType = static_cast<uint8_t>(rtmp->m_sb.sb_start[0]) >> 6;
            if (!RTMP_ReadPacket(rtmp, &packet)) break;
            // Each call reads one chunk. Only when the message is complete is it recorded, and the
            // next chunk is then the first of a new message.
            atMessageStart = RTMPPacket_IsReady(&packet);
            if (!atMessageStart) continue;

            Message message;
            message.connection = connection->id;
            message.headerType = firstHeaderType;
            message.chunkStream = packet.m_nChannel;
            message.type = packet.m_packetType;
            message.timestamp = packet.m_nTimeStamp;
            message.streamId = packet.m_nInfoField2;
            message.body.assign(packet.m_body, packet.m_body + packet.m_nBodySize);

            // Later chunks from the peer must be split at its chunk size, for example 4096 instead
            // of the default 128. Otherwise a long message would be parsed wrongly.
            if (message.type == RTMP_PACKET_TYPE_CHUNK_SIZE && packet.m_nBodySize >= 4) {
                rtmp->m_inChunkSize = static_cast<int>(AMF_DecodeInt32(packet.m_body));
            } else if (message.type == RTMP_PACKET_TYPE_INVOKE) {
                AMFObject command;
                if (AMF_Decode(&command, packet.m_body, static_cast<int>(packet.m_nBodySize), FALSE) >= 0) {
                    AVal nameValue{};
                    // Property 0 of a command is its name, and property 1 its transaction id,
                    // which the answers echo.
                    AMFProp_GetString(AMF_GetProp(&command, nullptr, 0), &nameValue);
                    std::string name = text(nameValue);
                    double transaction = AMFProp_GetNumber(AMF_GetProp(&command, nullptr, 1));
                    {
                        std::lock_guard lock(mutex_);
                        commands_.push_back(name);
                    }
                    if (name == "connect") {
                        answerConnect(rtmp, transaction);
                    } else if (name == "createStream") {
                        answerCreateStream(rtmp, transaction);
                    } else if (name == "publish") {
                        answerPublish(rtmp);
                        // Set under the lock because shouldStall reads it on this same thread but
                        // with mode_.
                        std::lock_guard lock(mutex_);
                        connection->publishing = true;
                        ++publishes_;
                    }
                    AMF_Reset(&command);
                }
            }
            // Every complete message is kept, including commands and chunk-size messages, so tests
            // can also check the control traffic.
            record(std::move(message));
            RTMPPacket_Free(&packet);
        }
    }
    // Frees a body still held when the loop ended partway through a message.
    RTMPPacket_Free(&packet);
    {
        // Unregistered before the descriptor is closed, so dropConnections() never shuts down
        // a number the process has reused.
        std::lock_guard lock(mutex_);
        open_.erase(connection->id);
    }
    // sb_socket holds the connection's descriptor, so closing the RTMP session is where it gets
    // closed.
    RTMP_Close(rtmp);
    RTMP_Free(rtmp);
}

void RtmpSink::record(Message message) {
    std::lock_guard lock(mutex_);
    messages_.push_back(std::move(message));
}
