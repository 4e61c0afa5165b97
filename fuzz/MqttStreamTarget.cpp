// The MQTT byte stream as the broker's side of the socket would send it, after an accepted
// CONNACK, through the client's frame parser and message handling to the notifications the
// camera and monitor screens read (the records in them go on to their readers in service_reply).
#include <string>

#include <nlohmann/json.hpp>

#include "core/link/LinkHooks.h"
#include "core/link/LinkNotifications.h"
#include "core/link/QZMqttSync.h"
#include "fuzz/FuzzTargets.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/RunLoop.h"
#include "tests/core/link/FakeByteStream.h"
#include "tests/support/WithoutWebRtcStack.h"

namespace {

// What a screen does with a notification's values: copy and print them, both recursively.
void readLikeTheScreens(const base::Notification& notification) {
    nlohmann::json copy = notification.userInfo;
    (void)copy.dump();
}

}  // namespace

void fuzzMqttStream(const uint8_t* data, size_t size) {
    prepareFuzzProcess();
    if (size == 0) return;
    // First byte: the role (bit 0) and the size of the pieces the rest arrives in.
    const bool camera = data[0] & 1;
    const size_t piece = 1 + (data[0] >> 1) * 64;
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    // A camera's state asks whether the WebRTC stack is there: the real one would start GStreamer.
    WithoutWebRtcStack noWebRtcStack;
    LinkHooks::install({});
    FakeStreams streams;
    auto client = QZMqttSync::create(streams.factory());
    auto& center = base::NotificationCenter::defaultCenter();
    for (const char* name : {LinkNotification::kMqttInfo, LinkNotification::kMqttTalk, LinkNotification::kMqttState}) {
        center.addObserver(&streams, name, client.get(), nullptr, readLikeTheScreens);
    }
    client->startWithCode("AB12CD34", camera);
    auto stream = streams.made.back();
    stream->completeOpen();
    stream->deliver(std::string{0x20, 0x02, 0x00, 0x00});
    for (size_t at = 0; at < bytes.size() && !stream->closed; at += piece) stream->deliver(bytes.substr(at, piece));
    base::RunLoop::main().runUntilIdle();
    client->stop();
    center.removeObserver(&streams);
    client.reset();
    base::RunLoop::main().runUntilIdle();
}
