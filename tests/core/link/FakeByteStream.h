#pragma once
// A scripted byte stream: the test opens it, feeds bytes, takes space away and fails or ends it;
// everything the client writes is kept. FakeStreams is a stream factory that records each stream
// it made and when (on the loop's clock).
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/Clock.h"
#include "platform/net/TlsStream.h"

class FakeByteStream : public net::ByteStream {
public:
    std::string written;
    bool opened = false;
    bool closed = false;

    // The client gets OpenCompleted followed at once by HasSpaceAvailable; before this, write
    // accepts nothing.
    void completeOpen() {
        openCompleted_ = true;
        emit(Event::OpenCompleted);
        emit(Event::HasSpaceAvailable);
    }
    void deliver(const std::string& bytes) {
        inbound_ += bytes;
        emit(Event::HasBytesAvailable);
    }
    void setSpace(bool space) {
        // Taking space away raises no event; writes then just return 0 until space comes back.
        space_ = space;
        if (space) emit(Event::HasSpaceAvailable);
    }
    void fail() {
        failed_ = true;
        emit(Event::ErrorOccurred);
    }
    void end() {
        // An ended stream is treated like a failed one: reads and writes return -1, and errorText
        // is not empty.
        failed_ = true;
        emit(Event::EndEncountered);
    }
    // What was written since the last call.
    std::string takeWritten() { return std::exchange(written, {}); }

    void setEventHandler(EventHandler handler) override { handler_ = std::move(handler); }
    void open() override { opened = true; }
    void close() override {
        closed = true;
        // Dropping the handler means nothing the test scripts after close reaches the client.
        handler_ = nullptr;
    }
    long read(uint8_t* buffer, size_t capacity) override {
        if (failed_) return -1;
        size_t count = std::min(capacity, inbound_.size());
        // Partial reads: at most capacity bytes are taken, and the rest stays buffered for the
        // next read.
        std::copy_n(inbound_.data(), count, buffer);
        inbound_.erase(0, count);
        return static_cast<long>(count);
    }
    bool hasBytesAvailable() const override { return !inbound_.empty(); }
    long write(const uint8_t* data, size_t length) override {
        if (failed_) return -1;
        if (!hasSpaceAvailable()) return 0;
        // All or nothing: a write either takes the whole length or returns 0 or -1.
        written.append(reinterpret_cast<const char*>(data), length);
        return static_cast<long>(length);
    }
    bool hasSpaceAvailable() const override { return openCompleted_ && space_ && !closed; }
    std::string errorText() const override { return failed_ ? "scripted failure" : ""; }

private:
    void emit(Event event) {
        // Calls a copy of the handler, so a handler that closes the stream, clearing handler_,
        // does not destroy the function while it runs.
        if (auto handler = handler_) handler(event);
    }

    EventHandler handler_;
    std::string inbound_;
    bool openCompleted_ = false;
    bool space_ = true;
    bool failed_ = false;
};

struct FakeStreams {
    std::vector<std::shared_ptr<FakeByteStream>> made;
    std::vector<double> madeAt;

    std::function<std::shared_ptr<net::ByteStream>()> factory() {
        // Captures this, so the FakeStreams must outlive every use of the factory.
        return [this]() -> std::shared_ptr<net::ByteStream> {
            made.push_back(std::make_shared<FakeByteStream>());
            // Creation times on the loop's clock, one per entry in made, in the same order.
            madeAt.push_back(base::Clock::now());
            return made.back();
        };
    }
    FakeByteStream& last() { return *made.back(); }
};
