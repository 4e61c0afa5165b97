#pragma once
// Keeps the camera's talk-back on the loudspeaker. While it is active, every audio route change
// and a 1 s timer check that the sound leaves through the built-in speaker and force it there
// when it does not (a headset plugged in, a category changed by someone else), at most eight
// times per talk-back, so that a person who insists on the headset wins in the end.
//
// It owns the route timer, the route-change observation and the counts. Main thread only; the
// timer and the observation hold it weakly.
#include <cstdint>
#include <memory>

#include "platform/base/WeakCalls.h"

class StreamTalkSpeakerRoute : public std::enable_shared_from_this<StreamTalkSpeakerRoute>,
                               public base::WeakCalls<StreamTalkSpeakerRoute> {
public:
    // `categoryOptions`: the play-and-record options the talk-back plays under.
    explicit StreamTalkSpeakerRoute(uint32_t categoryOptions);
    ~StreamTalkSpeakerRoute();
    StreamTalkSpeakerRoute(const StreamTalkSpeakerRoute&) = delete;
    StreamTalkSpeakerRoute& operator=(const StreamTalkSpeakerRoute&) = delete;

    void qzTalkBeginSpeakerRoute();
    // Checks the route and forces the speaker when it is not in use.
    void qzTalkApplySpeakerRoute();
    // Stops watching and gives the route back to the system.
    void qzTalkEndSpeakerRoute();
    // Stops the timer only (the screen goes).
    void stopTimer();

    static bool qzAudioOutputIsSpeaker();

    uint64_t qzTalkRouteKicks() const { return kicks_; }

private:
    void qzTalkNoteRouteOk();
    void setTalkCategory() const;

    uint32_t categoryOptions_;
    std::shared_ptr<base::Timer> timer_;
    bool active_ = false;
    bool ok_ = false;
    bool errorLogged_ = false;
    uint64_t kicks_ = 0;
};
