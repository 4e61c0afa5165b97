// The push network's answer to a poll, as its body arrives from the network, through the phone's
// connection to it: every push in it is handed on once, in order, and none the phone has seen.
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
    int64_t handled = 3;
    int64_t delivered = 3;
    auto connection = sys::PushConnection::create(
        "http://zorvik.localhost:8090/push",
        {.subscriptionId = [] { return std::string("dev-1"); },
         .subscribed = [](const std::string&) {},
         .tags = [] { return nlohmann::json{{"streamID", "AB12CD34"}}; },
         .lastHandled = [&handled] { return handled; },
         .handled =
             [&handled, &delivered](int64_t lastId) {
                 if (lastId <= handled || delivered < handled) fuzzCheckFailed("a batch remembered out of order");
                 handled = lastId;
             },
         .deliver =
             [&handled, &delivered](int64_t id, const nlohmann::json& payload) {
                 if (id <= delivered || id > handled || !payload.is_object()) {
                     fuzzCheckFailed("a push handed on twice, out of order or before it was remembered");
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
