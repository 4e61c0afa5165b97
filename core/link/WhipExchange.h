#pragma once
// The HTTP half of a WHIP or WHEP session (WHEP plays with the same exchange): the offer goes to
// the endpoint in a POST, sent once more when the reply carries no answer; an answer comes back
// with the session resource its Location names, kept only on the endpoint's own origin; ending
// the exchange deletes that resource. A reply refused as an answer that names a resource all the
// same has it deleted at once. The peer connection on either side of it is the session's business.
//
// Main queue only. Completions hold the exchange weakly; after end() nothing is called back.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/WeakCalls.h"

namespace net {
class TransportTask;
struct Response;
struct HttpError;
}  // namespace net

class WhipExchange : public std::enable_shared_from_this<WhipExchange>, public base::WeakCalls<WhipExchange> {
public:
    enum class Failure {
        badUrl,  // the endpoint text makes no URL
        http,    // the second POST failed too: transport error, a status other than 201, or no body
    };
    using AnswerBlock = std::function<void(const std::string& answer)>;
    using FailBlock = std::function<void(Failure failure)>;

    static constexpr double kPostTimeout = 30;
    static constexpr double kDeleteTimeout = 5;

    static std::shared_ptr<WhipExchange> create(std::string endpoint);

    // Posts the offer; exactly one of the blocks runs, on the main queue (badUrl within the call).
    void sendOfferSdp(const std::string& offer, AnswerBlock onAnswer, FailBlock onFail);
    // Cancels a POST in flight without calling back, and deletes the session resource when there
    // is one (its outcome is not waited for). Safe to call more than once.
    void end();

    const std::string& endpoint() const { return endpoint_; }
    // The session resource from the answer's Location (absolute); empty when none.
    const std::string& resource() const { return resource_; }
    // POSTs sent so far.
    uint64_t attempts() const { return attempts_; }

    explicit WhipExchange(std::string endpoint) : endpoint_(std::move(endpoint)) {}
    WhipExchange(const WhipExchange&) = delete;
    WhipExchange& operator=(const WhipExchange&) = delete;

private:
    void post(const std::string& offer);
    void handleAnswerData(const net::Response& response, const std::optional<net::HttpError>& error,
                          const std::string& offer);
    // The session resource the reply's Location names; empty when none, or when it is not on the
    // endpoint's origin (one console line).
    std::string resourceOf(const net::Response& response) const;
    static void deleteResource(const std::string& resource);

    const std::string endpoint_;
    std::string resource_;
    uint64_t attempts_ = 0;
    bool ended_ = false;
    std::shared_ptr<net::TransportTask> task_;
    AnswerBlock onAnswer_;
    FailBlock onFail_;
};
