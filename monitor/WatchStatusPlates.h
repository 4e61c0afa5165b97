#pragma once
// The two plates the monitor lays over its picture: the camera is offline (with when it was last
// seen), and the camera application went to the background. At most one is up: the offline plate
// takes the background plate down, and the background plate never goes over the offline plate.
// The offline plate is drawn again only when the last-seen seconds move by a minute or more, so a
// camera that keeps reporting the same absence does not make the plate flicker.
//
// It owns the plates and journals their coming and going; the screen inherits it and, through its
// Host, gives way to a plate and takes the picture or the waiting state back when one comes down.
// Main thread only.
#include <cstdint>
#include <memory>

namespace ui {
class View;
}

class WatchStatusPlates {
public:
    // The screen's side of the plates.
    class Host {
    public:
        // The plates lie on top of everything in this view.
        virtual ui::View& platesView() = 0;
        // The offline plate goes up: the picture, the spinner, the waiting text and the Reconnect
        // buttons give way.
        virtual void offlinePlateWillShow() = 0;
        // The background plate goes up: stall recovery stops, a picture that played stays under
        // the plate, the spinner, the waiting text and the Reconnect buttons go.
        virtual void cameraBackgroundPlateWillShow() = 0;
        // The offline plate came down: the picture or the waiting state comes back.
        virtual void offlinePlateHidden() = 0;
        // The camera came back from the background: the picture or the waiting state comes back,
        // and a picture that does not resume enters stall recovery.
        virtual void cameraReturnedFromBackground() = 0;

    protected:
        ~Host() = default;
    };

    const std::shared_ptr<ui::View>& qzOfflinePlate() const { return offlinePlate_; }

protected:
    // `host` is the screen that inherits this.
    explicit WatchStatusPlates(Host& host) : host_(host) {}
    ~WatchStatusPlates() = default;
    WatchStatusPlates(const WatchStatusPlates&) = delete;
    WatchStatusPlates& operator=(const WatchStatusPlates&) = delete;

    // agoSeconds: -1 when unknown.
    void qzShowOfflineUIWithAgo(int64_t agoSeconds);
    void qzHideOfflineUI();
    void qzShowCamBgUI();
    void qzHideCamBgUI();
    // Whether a plate was up.
    bool qzTakeDownCamBgPlate();
    const std::shared_ptr<ui::View>& qzCamBgPlate() const { return cameraBackgroundPlate_; }

private:
    std::shared_ptr<ui::View> place(const std::shared_ptr<ui::View>& plate);

    Host& host_;
    std::shared_ptr<ui::View> offlinePlate_;
    int64_t offlineShownAgo_ = -1;
    std::shared_ptr<ui::View> cameraBackgroundPlate_;
};
