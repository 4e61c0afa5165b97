#pragma once
// The monitor's WHEP-to-HLS fallback, whole: its rule, its wait and its decision. While WebRTC is
// the transport and WHEP brings no picture (a failure before any picture, or stall recovery giving
// up), the valve is armed; 20 s after the first arming it opens when the screen may still play,
// playing the camera's HLS stream in a layer over the picture view and reporting the stream's time
// to the host every half second while its picture runs; a picture that ran and then stands still
// for 4 s is reported frozen, as a WHEP one is. A WHEP first frame, a transport stop or leaving the
// screen closes it: the wait, the player, its layer, its time observer and its freeze watch go.
//
// The screen and the triggers only call it; the host tells what the screen is doing and what a
// running HLS picture means. Main thread only; the screen inherits it, and its timer and time
// observer hold the screen weakly.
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
class WatchWhepPlayer;

class WatchHlsValve : public ui::ScreenPart<WatchHlsValve> {
public:
    class Host {
    public:
        // What the screen is doing, as the valve's rule reads it.
        struct Watch {
            bool webRtc = false;          // WebRTC is the transport
            bool pictureStarted = false;  // a picture played since the screen opened
            bool away = false;            // picture in picture, the background or out of the window
            bool muted = false;
            std::string code;
        };
        virtual Watch hlsWatch() const = 0;
        // Where the HLS picture goes.
        virtual ui::View& hlsPictureView() = 0;
        // Armed without an HLS base: there is nothing to fall back to.
        virtual void hlsUnavailable() = 0;
        // The fallback player's time, every half second while its picture runs.
        virtual void hlsTimeAdvanced(double currentTime) = 0;
        // The fallback's picture ran, then stood still for 4 s.
        virtual void hlsFrozen() = 0;

    protected:
        ~Host() = default;
    };

    const std::shared_ptr<media::MediaPlayer>& qzHlsPlayer() const { return player_; }

protected:
    // `host` and `screen` are the screen that inherits this, `whep` its WHEP player, whose failure
    // run the opening reports; the screen closes the valve before it goes, while the picture view
    // the layer lies in is still whole.
    WatchHlsValve(Host& host, const ui::ViewController& screen, const WatchWhepPlayer& whep);
    ~WatchHlsValve() = default;

    // Stall recovery's give-up arms under WebRTC whatever played before; arming again leaves the
    // first arming's opening time.
    void qzHlsValveArm();
    // The decision, when the wait is over: opens unless already open, off WebRTC or away.
    void qzHlsValveStart();
    void qzHlsValveStop();

    // A WHEP failure arms only before any picture.
    void qzHlsValveWhepFailed();
    void setHlsMuted(bool muted);
    // Keeps the layer over the whole picture view.
    void layoutHlsLayer(ui::View& pictureView);

private:
    void open(const std::string& address, ui::View& pictureView, bool muted);
    void timeAdvanced(double currentTime);

    Host& host_;
    const WatchWhepPlayer& whep_;
    std::shared_ptr<base::Timer> timer_;
    std::shared_ptr<base::Timer> freezeTimer_;
    std::shared_ptr<media::MediaPlayer> player_;
    std::shared_ptr<ui::Layer> layer_;
    std::optional<uint64_t> observer_;
};
