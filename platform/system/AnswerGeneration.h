#pragma once
// The answers a stand-in service gives later on the main queue belong to the generation they were
// asked in: a reset for testing starts a new generation, and the answers of an older one are
// dropped, so that no answer reaches the next test.
#include <atomic>
#include <cstdint>
#include <functional>

namespace sys {

class AnswerGeneration {
public:
    using Ticket = uint64_t;

    Ticket current() const { return generation_.load(); }
    bool isCurrent(Ticket ticket) const { return generation_.load() == ticket; }
    // Drops every answer still pending.
    void advance() { ++generation_; }

    // Posts the task on the main queue; it runs unless the generation advances first. The task
    // refers to this object: it belongs to a process-wide service.
    void answerLater(std::function<void()> task) const;

private:
    std::atomic<Ticket> generation_ = 0;
};

}  // namespace sys
