// StreamVC: keeping talk-back on the loudspeaker, done by StreamTalkSpeakerRoute.
#include "camera/StreamVC.h"
#include "platform/media/AudioSession.h"

// Pins the same three call-audio options as the talk file, so the speaker route and the WHIP call
// audio agree.
static_assert(StreamVC::kCallAudioOptions == (media::AudioSessionOption::mixWithOthers |
                                              media::AudioSessionOption::interruptSpokenAudioAndMixWithOthers |
                                              media::AudioSessionOption::defaultToSpeaker));

// Each forwards to the screen's talkRoute_, where begin, apply and end do the work.
void StreamVC::qzTalkBeginSpeakerRoute() { talkRoute_->begin(); }

void StreamVC::qzTalkApplySpeakerRoute() { talkRoute_->apply(); }

bool StreamVC::qzAudioOutputIsSpeaker() { return StreamTalkSpeakerRoute::outputIsSpeaker(); }

void StreamVC::qzTalkEndSpeakerRoute() { talkRoute_->end(); }
