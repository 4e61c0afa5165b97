#pragma once
// The camera keeps publishing in the background. Entering it while publishing tells the monitors
// over MQTT and schedules a local notice 60 s later saying so; coming back within that time
// cancels the notice, and either way the monitors hear that the camera is in front again.
//
// A base of the camera screen, which hands it the application's notices. It owns the time the
// camera went to the background and the pending notice, which goes with it. Main thread only.
#include <optional>
#include <string>

class QZMqttSync;

class StreamBackgroundNotice {
protected:
    StreamBackgroundNotice() = default;
    // Takes the pending notice away; touches nothing of the screen, which is gone by then.
    ~StreamBackgroundNotice();
    StreamBackgroundNotice(const StreamBackgroundNotice&) = delete;
    StreamBackgroundNotice& operator=(const StreamBackgroundNotice&) = delete;

    // `publishing`: the live session's capture runs; nothing is armed otherwise.
    void qzOnAppDidEnterBackground(bool publishing);
    void qzOnAppWillEnterForeground();
    // The screen is left: the notice goes, the monitors are not told.
    void qzBgDisarm();

private:
    static constexpr double kBackgroundNoticeDelay = 60;

    // The screen's MQTT client, which tells the monitors.
    virtual QZMqttSync& backgroundMqtt() = 0;

    void qzBgPostNotice(const std::string& textKey, double after);
    void qzBgClearNotice();
    static std::string qzAppDisplayName();

    // Wall-clock seconds; set while the camera publishes in the background.
    std::optional<double> enteredAt_;
};
