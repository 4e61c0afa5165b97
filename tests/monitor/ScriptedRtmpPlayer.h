#pragma once
// A player for screen tests: it records what the screen asks of it and sends the events a test
// scripts, calling the delegate on the calling thread the way the real player calls it on its own.
#include <memory>
#include <string>
#include <vector>

#include "platform/media/RtmpPlayer.h"

class ScriptedRtmpPlayer : public media::RtmpPlayer, public std::enable_shared_from_this<ScriptedRtmpPlayer> {
public:
    struct Stop {
        bool clearPicture;
    };

    std::shared_ptr<media::VideoSurface> surface() const override { return surface_; }
    void setDelegate(std::weak_ptr<media::RtmpPlayerDelegate> delegate) override { delegate_ = std::move(delegate); }
    void setContentMode(int mode) override { contentMode = mode; }
    void setBufferTimeMs(int ms) override { bufferTimeMs = ms; }
    void setMaxBufferTimeMs(int ms) override { maxBufferTimeMs = ms; }
    void setAutoReconnectWaitMs(int ms) override { autoReconnectWaitMs = ms; }
    void setConnectWaitMs(int ms) override { connectWaitMs = ms; }
    void setInputAddress(const std::string& address) override {
        address_ = address;
        addressesSet.push_back(address);
    }
    std::string inputAddress() const override { return address_; }
    void setAudioEnabled(bool enabled) override { audioEnabled = enabled; }
    void setVolume(float value) override { volume = value; }
    void start() override {
        running_ = true;
        startedAddresses.push_back(address_);
    }
    void stop(bool clearPicture = true) override {
        running_ = false;
        stops.push_back({clearPicture});
    }
    bool isRunning() const override { return running_; }

    // Calls the delegate as the player's thread would.
    void emit(int event, const std::string& message = {}) {
        if (auto delegate = delegate_.lock()) delegate->onEventCallback(*this, event, message);
    }
    bool hasDelegate() const { return !delegate_.expired(); }
    size_t startCount() const { return startedAddresses.size(); }

    int contentMode = 0;
    int bufferTimeMs = -1;
    int maxBufferTimeMs = -1;
    int autoReconnectWaitMs = -1;
    int connectWaitMs = -1;
    bool audioEnabled = false;
    float volume = 1;
    std::vector<std::string> addressesSet;
    std::vector<std::string> startedAddresses;
    std::vector<Stop> stops;

private:
    std::shared_ptr<media::VideoSurface> surface_ = std::make_shared<media::VideoSurface>();
    std::weak_ptr<media::RtmpPlayerDelegate> delegate_;
    std::string address_;
    bool running_ = false;
};
