/*
 * Runs the microphone through a media audio unit and copies every slice it renders into each
 * registered appsrc, while received sound goes to a live AudioOutput. setEnabled is the switch:
 * turning audio on configures and activates the shared audio session and then starts the unit, and
 * turning it off stops the unit. captured checks enabled_ under mutex_ and play checks isEnabled,
 * so nothing is pushed or played while audio is off. mutex_ guards the switch and the branch list
 * and is taken by the render thread. unitMutex_ guards only the unit, so starting and stopping it
 * never hold the lock the render thread waits on.
 */
#include "platform/rtc/GstAudioDevice.h"

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <algorithm>
#include <cstring>

#include "platform/media/AudioOutput.h"
#include "platform/media/AudioSession.h"
#include "platform/media/AudioUnit.h"

namespace rtc {

namespace {

// A stalled branch keeps at most this much sound queued (half a second), dropping the oldest.
constexpr guint64 kBranchQueueBytes = GstAudioDevice::kSampleRate * GstAudioDevice::kMicrophoneChannels * 2 / 2;

}  // namespace

// Shared ownership is required: startCapture takes weak_from_this, which is empty for a device not
// owned by a shared_ptr.
std::shared_ptr<GstAudioDevice> GstAudioDevice::create() { return std::make_shared<GstAudioDevice>(); }

GstAudioDevice::GstAudioDevice()
    : output_(std::make_shared<media::AudioOutput>(media::PcmFormat{double(kSampleRate), kOutputChannels},
                                                   media::SoundWait::live)) {}

GstAudioDevice::~GstAudioDevice() {
    // The unit is stopped before the branch references go; a late callback only holds a weak
    // pointer, which no longer locks once destruction has begun.
    stopCapture();
    for (GstElement* branch : branches_) gst_object_unref(branch);
}

void GstAudioDevice::setEnabled(bool enabled, const AudioConfiguration& configuration) {
    {
        std::lock_guard lock(mutex_);
        // Repeating the current state returns here, so the session is not reconfigured and the
        // unit is not started twice.
        if (enabled == enabled_) return;
        enabled_ = enabled;
    }
    // enabled_ is already false at this point, so captured drops slices even before the unit has
    // stopped.
    if (!enabled) return stopCapture();
    auto& session = media::AudioSession::shared();
    session.setCategory(configuration.category, configuration.mode, configuration.options);
    session.setActive(true);
    startCapture();
}

bool GstAudioDevice::isEnabled() const {
    std::lock_guard lock(mutex_);
    return enabled_;
}

bool GstAudioDevice::isCapturing() const {
    std::lock_guard lock(unitMutex_);
    return unit_ && unit_->isRunning();
}

void GstAudioDevice::startCapture() {
    std::lock_guard lock(unitMutex_);
    if (!unit_) {
        auto unit = media::AudioUnit::createMicrophoneUnit();
        if (!unit) return;
        // Held by hand: the microphone's thread calls this and takes a status back.
        std::weak_ptr<GstAudioDevice> weak = weak_from_this();
        unit->setInputEnabled(true);
        unit->setInputFormat({double(kSampleRate), kMicrophoneChannels});
        unit->setInputCallback([weak](media::AudioUnit& unit, uint32_t frames) {
            if (auto self = weak.lock()) self->captured(unit, frames);
            return media::AudioUnitStatus::ok;
        });
        // On a failed initialize the new unit is dropped and unit_ stays null, so the next
        // startCapture builds one again and isCapturing reports false meanwhile.
        if (unit->initialize() != media::AudioUnitStatus::ok) return;
        unit_ = std::move(unit);
    }
    unit_->start();
}

void GstAudioDevice::stopCapture() {
    std::lock_guard lock(unitMutex_);
    if (unit_) unit_->stop();
}

void GstAudioDevice::addMicrophoneBranch(GstElement* appsrc) {
    GstCaps* caps = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "rate", G_TYPE_INT, kSampleRate,
                                        "channels", G_TYPE_INT, kMicrophoneChannels, "layout", G_TYPE_STRING,
                                        "interleaved", nullptr);
    gst_app_src_set_caps(GST_APP_SRC(appsrc), caps);
    gst_caps_unref(caps);
    // With the downstream leaky type a full queue drops its oldest buffers instead of blocking the
    // render thread: 48000 samples × 1 channel × 2 bytes / 2 = 48000 bytes, half a second.
    gst_app_src_set_max_bytes(GST_APP_SRC(appsrc), kBranchQueueBytes);
    gst_app_src_set_leaky_type(GST_APP_SRC(appsrc), GST_APP_LEAKY_TYPE_DOWNSTREAM);
    std::lock_guard lock(mutex_);
    // Each stored branch holds its own reference until removal or destruction; adding the same
    // appsrc twice stores it twice, so it gets every slice twice, and one removal drops one entry.
    branches_.push_back(GST_ELEMENT(gst_object_ref(appsrc)));
}

void GstAudioDevice::removeMicrophoneBranch(GstElement* appsrc) {
    std::lock_guard lock(mutex_);
    auto found = std::find(branches_.begin(), branches_.end(), appsrc);
    if (found == branches_.end()) return;
    gst_object_unref(*found);
    branches_.erase(found);
}

// The render thread: one slice of the microphone to every branch.
void GstAudioDevice::captured(media::AudioUnit& unit, uint32_t frames) {
    media::AudioBuffer slice{kMicrophoneChannels, 0, nullptr};
    // A failed render, or a slice with no data, pushes nothing.
    if (unit.render(frames, slice) != media::AudioUnitStatus::ok || !slice.data) return;
    std::lock_guard lock(mutex_);
    if (!enabled_) return;
    for (GstElement* branch : branches_) {
        // Each branch gets its own buffer, because gst_app_src_push_buffer takes ownership of the
        // buffer it is given.
        GstBuffer* buffer = gst_buffer_new_allocate(nullptr, slice.byteSize, nullptr);
        gst_buffer_fill(buffer, 0, slice.data, slice.byteSize);
        gst_app_src_push_buffer(GST_APP_SRC(branch), buffer);
    }
}

void GstAudioDevice::play(std::span<const int16_t> samples) {
    if (isEnabled()) output_->play(samples);
}

}  // namespace rtc
