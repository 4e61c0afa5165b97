#pragma once
// The camera screen's fixture with the phone's battery and radio under the test's control, and
// helpers for requests and the journal.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/system/Battery.h"
#include "tests/camera/screen/StreamVCFixture.h"

class StreamVCDeviceTest : public StreamVCTest {
protected:
    void SetUp() override {
        StreamVCTest::SetUp();
        sys::Battery::current().setReadingForTesting(sys::BatteryReading{0.8f, sys::BatteryState::charging});
    }

    size_t countRequests(const std::string& prefix) {
        auto paths = phone.requestPaths();
        return std::count_if(paths.begin(), paths.end(),
                             [&](const std::string& path) { return path.starts_with(prefix); });
    }
    std::vector<std::string> requestsStartingWith(const std::string& prefix) {
        std::vector<std::string> found;
        for (const auto& path : phone.requestPaths()) {
            if (path.starts_with(prefix)) found.push_back(path);
        }
        return found;
    }

    // The MQTT client connected to its scripted broker.
    void connectMqtt() {
        loop().runUntilIdle();
        streams.last().completeOpen();
        streams.last().deliver(std::string{0x20, 0x02, 0x00, 0x00});
        loop().runUntilIdle();
    }
    // Something from the broker: the link counts as healthy for the next minute.
    void hearFromBroker() {
        streams.last().deliver(std::string{char(0xD0), 0x00});
        loop().runUntilIdle();
    }

    // The journal events written since the last call.
    std::vector<std::string> newEvents() {
        auto events = phone.journal();
        std::vector<std::string> fresh(events.begin() + std::min(seenEvents, events.size()), events.end());
        seenEvents = events.size();
        return fresh;
    }
    size_t seenEvents = 0;

    static net::FakeTransport::ScriptedReply failure() {
        net::FakeTransport::ScriptedReply reply;
        reply.statusCode = 500;
        return reply;
    }
    static net::FakeTransport::ScriptedReply body(const std::string& text) {
        net::FakeTransport::ScriptedReply reply;
        reply.body = text;
        return reply;
    }
};
