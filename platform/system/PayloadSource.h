#pragma once
// The system's delivery of diagnostic reports about the application (crashes, hangs, CPU and disk
// write exceptions) and of daily metrics, each as one JSON document. Linux has no such service: this
// stand-in hands on whatever is fed to it (tests, or a driver that collects them) to every
// subscriber, on the thread that feeds it, as the system does from a background thread.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace sys {

struct MetricPayload {
    std::string jsonRepresentation;
};

struct DiagnosticPayload {
    std::string jsonRepresentation;
};

class PayloadSubscriber {
public:
    virtual ~PayloadSubscriber() = default;
    virtual void didReceivePayloads(const std::vector<MetricPayload>& payloads) {}
    virtual void didReceiveDiagnosticPayloads(const std::vector<DiagnosticPayload>& payloads) {}
};

class PayloadSource {
public:
    static PayloadSource& shared();

    // Held weakly: a subscriber that is gone receives nothing.
    void addSubscriber(const std::shared_ptr<PayloadSubscriber>& subscriber);
    void removeSubscriber(const PayloadSubscriber* subscriber);

    void deliverDiagnosticPayloads(const std::vector<DiagnosticPayload>& payloads);

    PayloadSource() = default;
    PayloadSource(const PayloadSource&) = delete;
    PayloadSource& operator=(const PayloadSource&) = delete;

private:
    std::vector<std::shared_ptr<PayloadSubscriber>> liveSubscribers();

    std::mutex mutex_;
    std::vector<std::weak_ptr<PayloadSubscriber>> subscribers_;
};

}  // namespace sys
