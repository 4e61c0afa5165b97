#pragma once
// The RTMP player kit as the camera screen sees it for talk-back: settings and starts are
// recorded, events are sent by the test (from the test thread, as the kit would from its own).
#include <memory>
#include <string>

#include "platform/media/RtmpPlayer.h"

class FakeTalkPlayer : public media::RtmpPlayer {
public:
    std::shared_ptr<media::VideoSurface> surface() const override { return surface_; }
    void setDelegate(std::weak_ptr<media::RtmpPlayerDelegate> value) override { delegate = std::move(value); }
    void setContentMode(int) override {}
    void setBufferTimeMs(int ms) override { bufferMs = ms; }
    void setMaxBufferTimeMs(int ms) override { maxBufferMs = ms; }
    void setAutoReconnectWaitMs(int ms) override { reconnectWaitMs = ms; }
    void setConnectWaitMs(int) override {}
    void setInputAddress(const std::string& value) override { address = value; }
    std::string inputAddress() const override { return address; }
    void setAudioEnabled(bool) override {}
    void setVolume(float) override {}
    void start() override { running = true; }
    void stop(bool) override { running = false; }
    bool isRunning() const override { return running; }

    void send(int event) {
        if (auto d = delegate.lock()) d->onEventCallback(*this, event, "");
    }

    std::weak_ptr<media::RtmpPlayerDelegate> delegate;
    std::string address;
    int bufferMs = 0, maxBufferMs = 0, reconnectWaitMs = 0;
    bool running = false;

private:
    std::shared_ptr<media::VideoSurface> surface_ = std::make_shared<media::VideoSurface>();
};
