#include "tests/support/RtmpKeyPicture.h"

#include <librtmp/rtmp.h>

#include <chrono>
#include <thread>
#include <vector>

namespace rtmp_key_picture {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kReadTimeoutSeconds = 1;
constexpr auto kRetryPause = std::chrono::milliseconds(100);

// FLV video tag bodies: the first byte is frame type (high nibble, 1 key) and codec (low, 7 AVC);
// the second is the AVC packet type (0 sequence header, 1 pictures).
bool isSequenceHeader(const RTMPPacket& packet) {
    return packet.m_nBodySize >= 2 && uint8_t(packet.m_body[0]) == 0x17 && packet.m_body[1] == 0;
}
bool isKeyPicture(const RTMPPacket& packet) {
    return packet.m_nBodySize > 5 && uint8_t(packet.m_body[0]) == 0x17 && packet.m_body[1] == 1;
}

// One play of the stream: whether a key picture after a sequence header came before the deadline.
bool playUntilKeyPicture(const std::string& url, Clock::time_point deadline) {
    std::vector<char> address(url.begin(), url.end());
    address.push_back('\0');  // librtmp keeps pointers into the text
    RTMP* rtmp = RTMP_Alloc();
    RTMP_Init(rtmp);
    bool found = false;
    if (RTMP_SetupURL(rtmp, address.data())) {
        rtmp->Link.timeout = kReadTimeoutSeconds;
        if (RTMP_Connect(rtmp, nullptr) && RTMP_ConnectStream(rtmp, 0)) {
            bool headerSeen = false;
            RTMPPacket packet;
            RTMPPacket_Reset(&packet);
            while (!found && Clock::now() < deadline && RTMP_IsConnected(rtmp) && RTMP_ReadPacket(rtmp, &packet)) {
                if (!RTMPPacket_IsReady(&packet)) continue;
                if (packet.m_packetType == RTMP_PACKET_TYPE_VIDEO) {
                    headerSeen = headerSeen || isSequenceHeader(packet);
                    found = headerSeen && isKeyPicture(packet);
                } else if (packet.m_packetType != RTMP_PACKET_TYPE_AUDIO) {
                    RTMP_ClientPacket(rtmp, &packet);  // chunk size, pings, status
                }
                RTMPPacket_Free(&packet);
            }
            RTMPPacket_Free(&packet);
        }
    }
    RTMP_Close(rtmp);
    RTMP_Free(rtmp);
    return found;
}

}  // namespace

std::optional<double> secondsUntilKeyPicture(const std::string& url, double boundSeconds) {
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(boundSeconds));
    while (Clock::now() < deadline) {
        if (playUntilKeyPicture(url, deadline)) return std::chrono::duration<double>(Clock::now() - start).count();
        std::this_thread::sleep_for(kRetryPause);
    }
    return std::nullopt;
}

}  // namespace rtmp_key_picture
