// One answer of the push network holding thousands of pushes, as the push service client gets it:
// the fuzzer's bytes choose how many there are and the shape of each (the next id, one repeated,
// one gone back, an id that is no integer; a silent push, a visible one, one over the network's
// size, no payload), so every input is a well-formed answer. Whatever the answer, each new push is
// handed on once and in order, after one write of the device state that stores them as pending and
// before one that stores the last as delivered, and nothing older than what was delivered comes
// through.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "fuzz/FuzzTargets.h"
#include "fuzz/ShapeReader.h"
#include "platform/base/Paths.h"
#include "platform/base/RunLoop.h"
#include "platform/net/FakeTransport.h"
#include "platform/system/NotificationPresenter.h"
#include "platform/system/PushService.h"

namespace {

using nlohmann::json;

// Thousands, still within the fuzzer's second an input under its sanitizers; with at most one push
// over the network's size in 512, the largest answer stays within what the phone reads of a reply.
constexpr unsigned kMostPushes = 5000;

// The payload's text with the push's id as "n" in it when it is an object; written as text, not
// built as a value and dumped: the answer's thousands of pushes cost the fuzzer's second otherwise.
std::string payloadOf(ShapeReader& shape, unsigned index, int64_t id, bool& isObject) {
    const std::string n = "\"n\":" + std::to_string(id);
    isObject = true;
    switch (shape.byte() % 5) {
        case 0:
            return R"({"aps":{"alert":{"title":"Zorvik","body":")" + std::string(shape.byte() % 32, 'b') + "\"}}," + n + "}";
        case 1:
            if (index % 512 == 0) return R"({"aps":{"content-available":1},"pad":")" + std::string(4096, 'p') + "\"," + n + "}";
            return R"({"aps":{"content-available":1},)" + n + "}";
        case 2: isObject = false; return "[]";
        default: return "{" + n + "}";
    }
}

int64_t nextId(ShapeReader& shape, int64_t previous) {
    switch (shape.byte() % 8) {
        case 0: return previous;
        case 1: return previous - static_cast<int64_t>(shape.byte());
        case 2: return previous + static_cast<int64_t>(shape.word());
        default: return previous + 1;
    }
}

}  // namespace

void fuzzPushFlood(const uint8_t* data, size_t size) {
    prepareFuzzProcess();
    ShapeReader shape(data, size);
    const unsigned count = shape.word() % (kMostPushes + 1);
    std::string pushes = "[";
    int64_t id = 0;
    int64_t newest = 0;
    for (unsigned i = 0; i < count; ++i) {
        // The input's bytes are reused round and round: short inputs still make long answers.
        ShapeReader pushShape(data + (size ? (i * 3) % size : 0), size ? size - (i * 3) % size : 0);
        id = nextId(pushShape, id);
        const bool idIsText = pushShape.byte() % 32 == 0;
        bool isObject = false;
        const std::string payload = payloadOf(pushShape, i, id, isObject);
        if (i > 0) pushes += ',';
        pushes += "{\"id\":" + (idIsText ? "\"" + std::to_string(id) + "\"" : std::to_string(id)) + ",\"payload\":" + payload + "}";
        if (!idIsText && isObject && id > newest) newest = id;
    }
    pushes += ']';

    const std::string storePath = base::Paths::temporary() + "/push-flood.json";
    std::remove(storePath.c_str());
    sys::NotificationPresenter::shared().resetForTesting();
    auto service = std::make_unique<sys::PushService>(storePath);
    int64_t lastReceived = 0;
    service->setRemoteDelivery({.received = [&](const json& payload) {
        const int64_t received = payload.value("n", int64_t{0});
        if (received <= lastReceived) fuzzCheckFailed("a push handed on twice or out of order");
        if (service->lastHandledPush() != 0) fuzzCheckFailed("a push's delivery stored before it was handed on");
        lastReceived = received;
    }});
    auto transport = net::FakeTransport::create();
    transport->respond("/push/devices", {.body = json{{"id", "dev-1"}}.dump()});
    transport->respond("/tags", {.body = json{{"code", "0"}}.dump()});
    // The answer comes a second after the poll; the polls after it wait without an answer.
    transport->respond("/pushes", {.body = json{{"pushes", json::array()}}.dump(), .delay = 600});
    transport->respond("/pushes", {.body = "{\"pushes\":" + pushes + "}", .delay = 1}, 1);
    service->connectToNetwork("http://push.zorvik.localhost:9/push", transport);
    auto& loop = base::RunLoop::main();
    loop.runUntilIdle();
    const uint64_t writesBefore = service->storeFileWrites();
    loop.advance(1);

    if (service->lastHandledPush() != newest) fuzzCheckFailed("the last push delivered is not the newest one");
    // The pending pushes, then the last one delivered.
    if (service->storeFileWrites() - writesBefore != (newest > 0 ? 2u : 0u)) {
        fuzzCheckFailed("not two writes of the device state for one answer");
    }
    service.reset();
    loop.reset();
    sys::NotificationPresenter::shared().resetForTesting();
}
