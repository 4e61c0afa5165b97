#pragma once
// The servers a bench's `zorvik` phones meet through, on loopback: mosquitto over TLS, nginx with
// its RTMP module and the stand-in service, which gives every camera code it registers a broker
// account and the RTMP base. Also loads the checked-in configuration the phones read. Header only;
// the bench links the stand-in service and the test servers.
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>

#include "platform/base/Config.h"
#include "standin/StandinServer.h"
#include "tests/support/MosquittoServer.h"
#include "tests/support/NginxRtmpServer.h"

class PhoneServers {
public:
    // False, with the reason on standard error, when one of them did not start.
    bool start() {
        if (!broker.start()) return std::cerr << "mosquitto did not start\n" << broker.log(), false;
        rtmp = NginxRtmpServer::start();
        if (!rtmp) return false;
        base::Config::shared().load(std::filesystem::absolute("config/zorvik.json").string());
        // nginx's HLS is of what a camera publishes now: over RTMP, or over WHIP through the peer's feed.
        service = std::make_unique<standin::StandinServer>(
            standin::Options{.mqttPort = broker.port(),
                             .mqttCaFile = broker.caFile(),
                             .mqttServicePassword = broker.servicePassword(),
                             .rtmpFeedBase = rtmp->rtmpBase()});
        service->setCodeRegisteredObserver([this, bases = rtmp->streamBases("stream.zorvik.localhost")](const std::string& registered) {
            broker.addCameraCode(registered, kMqttSalt);
            service->updateCameraRecord(registered, bases);
            std::lock_guard lock(codeMutex_);
            if (firstCode_.empty()) firstCode_ = registered;
            latestCode_ = registered;
        });
        if (!service->start()) return std::cerr << "the stand-in service did not start\n", false;
        return true;
    }

    // The first code registered (a camera's, when it starts first: a monitor makes one too), and
    // the latest; empty until one is.
    std::string firstCode() const {
        std::lock_guard lock(codeMutex_);
        return firstCode_;
    }
    std::string latestCode() const {
        std::lock_guard lock(codeMutex_);
        return latestCode_;
    }

    MosquittoServer broker;
    std::unique_ptr<NginxRtmpServer> rtmp;
    std::unique_ptr<standin::StandinServer> service;

private:
    static constexpr const char* kMqttSalt = "zv_mqtt_test1";  // config/zorvik.json's
    mutable std::mutex codeMutex_;
    std::string firstCode_;
    std::string latestCode_;
};
