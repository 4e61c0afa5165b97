#pragma once
// What the live link needs from parts of the application that sit beside or above it: the audio
// session's output volume and the engine of the monitor's talk sessions. Start-up installs them
// once; until then the volume reads as full with no changes and no talk session can be made.
// Callable from any thread. (The diagnostics journal sits below the link, in core: the link
// writes it directly.)
#include <functional>
#include <memory>

class TalkPublisher;

// The audio session's output volume, 0 to 1, and its change notices (on any thread).
class OutputVolumeSource {
public:
    virtual ~OutputVolumeSource() = default;
    virtual double outputVolume() const = 0;
    // The observation lasts while the returned token is held.
    virtual std::shared_ptr<void> observeOutputVolume(std::function<void()> onChange) = 0;
};

struct LinkHooks {
    std::shared_ptr<OutputVolumeSource> outputVolume;
    std::shared_ptr<TalkPublisher> talkPublisher;

    static void install(LinkHooks hooks);
    static LinkHooks current();
};
