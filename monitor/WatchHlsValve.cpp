#include "monitor/WatchHlsValve.h"

#include "core/link/MediaPlayerLayer.h"
#include "core/link/StreamEndpoints.h"
#include "platform/base/RunLoop.h"
#include "platform/media/MediaPlayer.h"
#include "platform/ui/View.h"

namespace {

constexpr double kValveDelay = 20;
constexpr double kCheckInterval = 0.5;

}  // namespace

WatchHlsValve::WatchHlsValve(Host& host, const ui::ViewController& screen)
    : ScreenPart(screen), host_(host) {}

bool WatchHlsValve::armHlsValve() {
    if (timer_ || player_) return true;
    const auto base = qz_hls_base();
    if (!base || base->empty()) return false;
    timer_ = scheduleTimer(kValveDelay, false, [](WatchHlsValve& self) {
        self.timer_.reset();
        self.host_.hlsValveDue();
    });
    return true;
}

void WatchHlsValve::openHlsValve(const std::string& address, ui::View& pictureView, bool muted) {
    auto player = media::MediaPlayer::create(address);
    player->setMuted(muted);
    auto layer = std::make_shared<MediaPlayerLayer>(player);
    layer->setFrame(pictureView.bounds());
    pictureView.layer().addSublayer(layer);
    player_ = player;
    layer_ = layer;
    player->play();
    observer_ = player->addPeriodicTimeObserver(
        kCheckInterval, weakly([](WatchHlsValve& self, double currentTime) { self.host_.hlsTimeAdvanced(currentTime); }));
}

void WatchHlsValve::qzHlsValveStop() {
    base::Timer::cancel(timer_);
    if (observer_ && player_) player_->removeTimeObserver(*observer_);
    observer_.reset();
    if (player_) player_->pause();
    if (layer_) layer_->removeFromSuperlayer();
    player_.reset();
    layer_.reset();
}

void WatchHlsValve::setHlsMuted(bool muted) {
    if (player_) player_->setMuted(muted);
}

void WatchHlsValve::layoutHlsLayer(ui::View& pictureView) {
    if (layer_) layer_->setFrame(pictureView.bounds());
}
