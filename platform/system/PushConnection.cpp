#include "PushConnection.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/base/Log.h"
#include "platform/base/OutsideJson.h"
#include "platform/base/RunLoop.h"
#include "platform/net/HttpClient.h"
#include "platform/net/QueryBuilder.h"

namespace sys {

namespace {

// An answer must come within the poll's wait and this margin.
constexpr double kAnswerMargin = 10;

}  // namespace

std::shared_ptr<PushConnection> PushConnection::create(std::string base, Device device,
                                                       std::shared_ptr<net::Transport> transport) {
    return std::shared_ptr<PushConnection>(new PushConnection(std::move(base), std::move(device), std::move(transport)));
}

PushConnection::PushConnection(std::string base, Device device, std::shared_ptr<net::Transport> transport)
    : base_(std::move(base)),
      device_(std::move(device)),
      client_(net::HttpClient::create({.requestTimeout = kAnswerMargin}, transport)),
      // The answer is read here, into a value the connection owns: its payloads move on, not copied.
      pollClient_(net::HttpClient::create({.requestTimeout = kPollWait + kAnswerMargin, .replyMode = net::ReplyMode::Raw},
                                          transport)) {}

void PushConnection::start() {
    if (running_) return;
    running_ = true;
    ++run_;
    connect();
    // Left by a process that ended before it had handed them all over; on the next turn, so the
    // application is listening.
    if (!device_.pending().empty()) {
        onNextTurn([run = run_](PushConnection& self) {
            if (self.run_ == run) self.deliverAll(self.device_.pending());
        });
    }
}

void PushConnection::stop() {
    running_ = false;
    ++run_;
    polling_ = false;
    tagsInFlight_ = false;
}

void PushConnection::connect() {
    if (device_.subscriptionId().empty()) {
        registerDevice();
    } else {
        sendTags(true);
    }
}

std::string PushConnection::deviceAddress() const {
    return base_ + "/devices/" + net::QueryBuilder::encode(device_.subscriptionId());
}

void PushConnection::registerDevice() {
    client_->post(
        base_ + "/devices", nlohmann::json::object(),
        weakly([run = run_](PushConnection& self, const net::HttpTask&, const net::Reply& reply) {
            if (self.run_ != run) return;
            const auto id = reply.json.is_object() ? reply.json.value("id", "") : "";
            if (id.empty()) return self.failed(0);
            self.retryDelay_ = 0;
            self.device_.subscribed(id);
            self.sendTags(true);
        }),
        weakly([run = run_](PushConnection& self, const net::HttpTask& task, const net::HttpError&) {
            if (self.run_ == run) self.failed(task.statusCode);
        }));
}

void PushConnection::tagsChanged() {
    tagsDirty_ = true;
    if (running_ && !tagsInFlight_ && !device_.subscriptionId().empty()) sendTags(false);
}

void PushConnection::sendTags(bool thenPoll) {
    tagsInFlight_ = true;
    tagsDirty_ = false;
    client_->postJson(
        deviceAddress() + "/tags", device_.tags(),
        weakly([run = run_, thenPoll](PushConnection& self, const net::HttpTask&, const net::Reply&) {
            if (self.run_ != run) return;
            self.tagsInFlight_ = false;
            self.retryDelay_ = 0;
            if (self.tagsDirty_) self.sendTags(false);
            if (thenPoll) self.poll();
        }),
        weakly([run = run_](PushConnection& self, const net::HttpTask& task, const net::HttpError&) {
            if (self.run_ != run) return;
            self.tagsInFlight_ = false;
            self.tagsDirty_ = true;
            self.failed(task.statusCode);
        }));
}

void PushConnection::poll() {
    if (polling_) return;
    polling_ = true;
    pollClient_->get(
        deviceAddress() + "/pushes", {{"after", newestKnown()}, {"wait", kPollWait}},
        weakly([run = run_](PushConnection& self, const net::HttpTask&, const net::Reply& reply) {
            if (self.run_ != run) return;
            self.polling_ = false;
            self.handlePushes(base::OutsideJson::parse(reply.data, base::OutsideJson::Kind::serviceReply));
        }),
        weakly([run = run_](PushConnection& self, const net::HttpTask& task, const net::HttpError&) {
            if (self.run_ != run) return;
            self.polling_ = false;
            self.failed(task.statusCode);
        }));
}

void PushConnection::handlePushes(nlohmann::json reply) {
    const auto pushes = reply.is_object() ? reply.find("pushes") : reply.end();
    // An answer of another shape would have the next poll ask again at once, for ever.
    if (!reply.is_object() || pushes == reply.end() || !pushes->is_array()) return failed(0);
    retryDelay_ = 0;
    // Pending ones of an earlier answer come first: the poll asked past them.
    auto pending = device_.pending();
    // Kept apart for their delivery (seldom any): the list itself moves into the store.
    const nlohmann::json earlier = pending;
    int64_t last = newestOf(pending);
    // The new ones are handed over from the answer itself: thousands of pushes an answer, each
    // payload copied once, into the stored list, and moved on to where it is delivered.
    std::vector<std::pair<int64_t, nlohmann::json*>> fresh;
    for (auto& push : *pushes) {
        const auto id = push.find("id");
        const auto payload = push.find("payload");
        if (id == push.end() || !id->is_number_integer() || payload == push.end() || !payload->is_object()) continue;
        // Pushes the phone has may come again when an answer went missing or the process ended.
        if (id->get<int64_t>() <= last) continue;
        last = id->get<int64_t>();
        auto& stored = pending.emplace_back(nlohmann::json::object());
        stored["id"] = last;
        stored["payload"] = *payload;
        fresh.emplace_back(last, &*payload);
    }
    if (!fresh.empty()) {
        device_.storePending(std::move(pending));
        if (!deliverAll(earlier, fresh)) return;
    }
    poll();
}

bool PushConnection::deliverAll(const nlohmann::json& pending,
                                const std::vector<std::pair<int64_t, nlohmann::json*>>& fresh) {
    int64_t last = 0;
    for (const auto& push : pending) {
        last = push.at("id").get<int64_t>();
        device_.deliver(last, push.at("payload"));
        if (!running_) return false;
    }
    for (const auto& [id, payload] : fresh) {
        last = id;
        device_.deliver(id, std::move(*payload));
        if (!running_) return false;
    }
    if (!pending.empty() || !fresh.empty()) device_.storeDelivered(last);
    return true;
}

int64_t PushConnection::newestKnown() const { return newestOf(device_.pending()); }

int64_t PushConnection::newestOf(const nlohmann::json& pending) const {
    const int64_t delivered = device_.lastDelivered();
    if (pending.empty()) return delivered;
    return std::max(delivered, pending.back()["id"].get<int64_t>());
}

void PushConnection::failed(int statusCode) {
    if (statusCode == 404) {
        base::Log::log("Push network: device unknown there; registering again");
        device_.subscribed("");
    }
    retryDelay_ = std::clamp(retryDelay_ * 2, kFirstRetry, kLongestRetry);
    afterDelay(retryDelay_, [run = run_](PushConnection& self) {
        if (self.running_ && self.run_ == run) self.connect();
    });
}

}  // namespace sys
