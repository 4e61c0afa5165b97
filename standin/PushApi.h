#pragma once
// The push network's face on loopback, on a port of its own (cpp-httplib), under "/push":
//   POST /push/devices                      -> {"id":"<subscription id>"}
//   POST /push/devices/<id>/tags            JSON object of texts, the device's whole set of tags
//                                           -> {"code":"0"}; 400 for another body
//   GET  /push/devices/<id>/pushes?after=N&wait=S
//        -> {"pushes":[{"id":<n>,"payload":{...}}, ...]}: the device's pushes after the one it
//        handled last (N), answered as soon as there is one, else after S seconds (at most 30)
//        with none. Asking is what tells the network that the pushes up to N are handled.
// An unknown device gets 404. stop() ends the waiting requests at once; start() after stop()
// serves on the same port again, with the devices and their queued pushes kept.
#include <memory>
#include <string>

namespace standin {

class PushNetwork;

class PushApi {
public:
    static constexpr double kLongestWait = 30;

    explicit PushApi(std::shared_ptr<PushNetwork> network);
    ~PushApi();
    PushApi(const PushApi&) = delete;
    PushApi& operator=(const PushApi&) = delete;

    // Binds (the port it had before, else `port`, 0 for an ephemeral one) and serves on a thread.
    bool start(const std::string& host = "127.0.0.1", int port = 0);
    void stop();
    bool isRunning() const;
    int port() const;  // the port it serves or served on; -1 before the first start
    PushNetwork& network();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace standin
