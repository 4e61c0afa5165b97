// The push network's answer to a poll, as its body arrives from the network, through the phone's
// connection to it: every push in it is stored as pending, then handed on once, in order, and
// none the phone has seen.
// The payloads go on to the application's handling in the push target.
#include <cstdint>
#include <string>

#include "fuzz/FuzzTargets.h"
#include "platform/base/RunLoop.h"
#include "platform/net/FakeTransport.h"
#include "platform/system/PushConnection.h"

void fuzzPushNetwork(const uint8_t* data, size_t size) {
    prepareFuzzProcess();
    auto transport = net::FakeTransport::create();
    transport->respond("/pushes", {.body = std::string(reinterpret_cast<const char*>(data), size)}, 1);
    int64_t stored = 3;
    int64_t delivered = 3;
    auto pending = nlohmann::json::array();
    auto connection = sys::PushConnection::create(
        "http://zorvik.localhost:8090/push",
        {.subscriptionId = [] { return std::string("dev-1"); },
         .subscribed = [](const std::string&) {},
         .tags = [] { return nlohmann::json{{"streamID", "AB12CD34"}}; },
         .lastDelivered = [&stored] { return stored; },
         .pending = [&pending] { return pending; },
         .storePending =
             [&stored, &pending](const nlohmann::json& pushes) {
                 int64_t last = stored;
                 for (const auto& push : pushes) {
                     if (push["id"].get<int64_t>() <= last) fuzzCheckFailed("pending pushes stored out of order");
                     last = push["id"].get<int64_t>();
                 }
                 pending = pushes;
             },
         .storeDelivered =
             [&stored, &delivered, &pending](int64_t lastId) {
                 if (pending.empty() || lastId != pending.back()["id"] || delivered != lastId) {
                     fuzzCheckFailed("delivered stored before every pending push was handed on");
                 }
                 stored = lastId;
                 pending = nlohmann::json::array();
             },
         .deliver =
             [&delivered, &pending](int64_t id, const nlohmann::json& payload) {
                 if (id <= delivered || pending.empty() || id > pending.back()["id"] || !payload.is_object()) {
                     fuzzCheckFailed("a push handed on twice, out of order or before it was stored as pending");
                 }
                 delivered = id;
             }},
        transport);
    connection->start();
    auto& loop = base::RunLoop::main();
    loop.runUntilIdle();
    connection->stop();
    connection.reset();
    loop.runUntilIdle();
}
