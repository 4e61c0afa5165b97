#pragma once
// Turns the service's changes into what the phones hear on a camera's topics: the camera's whole
// record, retained, on "cam/<code>/cmd/info" as {"data":[record],"server_ts":ms}, and talk-back
// start and stop on "cam/<code>/cmd/talk" as {"talk":1|0,"proto":"whip"|"rtmp","server_ts":ms},
// the time being the service's clock in milliseconds since the Unix epoch. Without a broker link
// it publishes nothing.
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace standin {

class BrokerLink;

class CommandRelay {
public:
    explicit CommandRelay(std::shared_ptr<BrokerLink> link);

    void publishRecord(const std::string& code, const nlohmann::json& record);
    void publishTalk(const std::string& code, bool talk, const std::string& proto);
    bool isConnected() const;

private:
    std::shared_ptr<BrokerLink> link_;
};

}  // namespace standin
