#pragma once
// The monitor's HLS fallback valve: armed while WHEP brings no picture, it waits 20 s and then
// asks its host to open; opened, it plays the camera's HLS stream in a layer over the picture view
// and reports the stream's time to the host every half second. Closing drops the wait, the
// player, its layer and its time observer.
//
// It owns the valve timer, the player, the layer and the observer; the host decides whether the
// valve may open and what a running picture means. Main thread only; the screen inherits it, and
// its timer and time observer hold the screen weakly.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/ScreenPart.h"

namespace base {
class Timer;
}
namespace media {
class MediaPlayer;
}
namespace ui {
class Layer;
class View;
}  // namespace ui

class WatchHlsValve : public ui::ScreenPart<WatchHlsValve> {
public:
    class Host {
    public:
        // The 20 s are over.
        virtual void hlsValveDue() = 0;
        // The fallback player's time, every half second.
        virtual void hlsTimeAdvanced(double currentTime) = 0;

    protected:
        ~Host() = default;
    };

    void qzHlsValveStop();

    const std::shared_ptr<base::Timer>& qzHlsValveTimer() const { return timer_; }
    const std::shared_ptr<media::MediaPlayer>& qzHlsPlayer() const { return player_; }
    const std::shared_ptr<ui::Layer>& qzHlsLayer() const { return layer_; }

protected:
    // `host` and `screen` are the screen that inherits this; the screen closes the valve before it
    // goes, while the picture view the layer lies in is still whole.
    WatchHlsValve(Host& host, const ui::ViewController& screen);
    ~WatchHlsValve() = default;

    // False when there is no HLS base to fall back to; an armed or open valve stays as it is.
    bool armHlsValve();
    // Plays the address in a layer over `pictureView`.
    void openHlsValve(const std::string& address, ui::View& pictureView, bool muted);
    bool hlsValveOpen() const { return player_ != nullptr; }
    void setHlsMuted(bool muted);
    // Keeps the layer over the whole picture view.
    void layoutHlsLayer(ui::View& pictureView);

private:
    Host& host_;
    std::shared_ptr<base::Timer> timer_;
    std::shared_ptr<media::MediaPlayer> player_;
    std::shared_ptr<ui::Layer> layer_;
    std::optional<uint64_t> observer_;
};
