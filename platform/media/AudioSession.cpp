/*
 * Holds the process-wide audio session state in one mutex-guarded State and derives the audio
 * route from it on demand instead of storing it. Every mutator that can move the route goes
 * through changeRoute, which compares the route before and after the change under the lock and
 * posts a route-change notice afterwards, outside the lock. Interruption and volume notices follow
 * the same order: the state is updated under the lock, then the notice is posted. Permission
 * requests are settled on a private serial queue, and resetForTesting drains that queue before
 * wiping the state.
 */
#include "platform/media/AudioSession.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "platform/base/NotificationCenter.h"
#include "platform/base/Queue.h"

namespace media {

namespace {

constexpr double kLowestSampleRate = 8000;
constexpr double kHighestSampleRate = 48000;

// True for the two categories that take microphone input; these are the ones whose route gets an
// input port.
bool records(AudioSessionCategory category) {
    return category == AudioSessionCategory::record || category == AudioSessionCategory::playAndRecord;
}

// Builds a port whose name comes from audioPortTypeName, so ports of the same type always carry
// the same name.
AudioPort port(AudioPortType type) { return {type, audioPortTypeName(type)}; }

}  // namespace

std::string audioPortTypeName(AudioPortType type) {
    switch (type) {
    case AudioPortType::builtInMic:
        return "Microphone";
    case AudioPortType::headsetMic:
        return "Headset Microphone";
    case AudioPortType::builtInReceiver:
        return "Receiver";
    case AudioPortType::builtInSpeaker:
        return "Speaker";
    case AudioPortType::headphones:
        return "Headphones";
    }
    // Reached only for a value outside the listed enumerators, because the switch has no default.
    return "Unknown";
}

bool AudioRoute::hasOutput(AudioPortType type) const {
    return std::any_of(outputs.begin(), outputs.end(), [type](const AudioPort& output) { return output.type == type; });
}

nlohmann::json AudioRoute::json() const {
    auto names = [](const std::vector<AudioPort>& ports) {
        auto list = nlohmann::json::array();
        for (const auto& port : ports) list.push_back(port.name);
        return list;
    };
    return {{"inputs", names(inputs)}, {"outputs", names(outputs)}};
}

// Compares only port types, in order, and ignores names; the four-iterator std::equal also makes
// routes with different port counts unequal.
bool AudioRoute::operator==(const AudioRoute& other) const {
    auto sameTypes = [](const std::vector<AudioPort>& left, const std::vector<AudioPort>& right) {
        return std::equal(left.begin(), left.end(), right.begin(), right.end(),
                          [](const AudioPort& a, const AudioPort& b) { return a.type == b.type; });
    };
    return sameTypes(inputs, other.inputs) && sameTypes(outputs, other.outputs);
}

AudioSession& AudioSession::shared() {
    static AudioSession session;
    return session;
}

AudioSession::AudioSession() : permissionQueue_(base::SerialQueue::create("AudioSession.permission")) {}

bool AudioSession::fail(AudioSessionError* error, int code, std::string description) {
    if (error) *error = {code, std::move(description)};
    return false;
}

// Example: play-and-record with no headset and no default-to-speaker gives the built-in mic in and
// the receiver out; with a headset it gives the headset mic and headphones.
AudioRoute AudioSession::routeFor(const State& state) {
    AudioRoute route;
    if (records(state.category)) {
        route.inputs.push_back(port(state.headsetConnected ? AudioPortType::headsetMic : AudioPortType::builtInMic));
    }
    // The record category has an input but no output at all.
    if (state.category == AudioSessionCategory::record) return route;
    const bool playAndRecord = state.category == AudioSessionCategory::playAndRecord;
    AudioPortType output;
    // Order of precedence: a speaker override beats a headset, and a headset beats the receiver
    // and the default-to-speaker option.
    if (playAndRecord && state.speakerOverride) {
        output = AudioPortType::builtInSpeaker;
    } else if (state.headsetConnected) {
        output = AudioPortType::headphones;
    } else if (playAndRecord && !(state.options & AudioSessionOption::defaultToSpeaker)) {
        output = AudioPortType::builtInReceiver;
    } else {
        output = AudioPortType::builtInSpeaker;
    }
    route.outputs.push_back(port(output));
    return route;
}

// The change runs under the lock, so the route seen before and after it comes from one consistent
// state.
void AudioSession::changeRoute(AudioRouteChangeReason reason, const std::function<void(State&)>& change) {
    AudioRoute previous;
    bool post = false;
    {
        std::lock_guard lock(mutex_);
        previous = routeFor(state_);
        const auto categoryBefore = state_.category;
        change(state_);
        // A category change is posted even when the route stays the same; for example ambient to
        // playback with no headset keeps the speaker but still notifies.
        post = !(routeFor(state_) == previous) ||
               (reason == AudioRouteChangeReason::categoryChange && state_.category != categoryBefore);
    }
    // Posting after the lock is released lets observers call back into the session without
    // deadlocking on mutex_.
    if (post) postRouteChange(reason, previous);
}

void AudioSession::postRouteChange(AudioRouteChangeReason reason, const AudioRoute& previous) {
    base::NotificationCenter::defaultCenter().post(
        kRouteChangeNotification, this,
        {{kRouteChangeReasonKey, int(reason)}, {kRouteChangePreviousRouteKey, previous.json()}});
}

void AudioSession::postInterruption(AudioInterruptionType type, uint32_t options) {
    nlohmann::json userInfo = {{kInterruptionTypeKey, int(type)}};
    // The options key is added only for an ended interruption, so observers of a began notice find
    // no option.
    if (type == AudioInterruptionType::ended) userInfo[kInterruptionOptionKey] = options;
    base::NotificationCenter::defaultCenter().post(kInterruptionNotification, this, std::move(userInfo));
}

bool AudioSession::setCategory(AudioSessionCategory category, uint32_t options, AudioSessionError* error) {
    // Keeps the current mode; it reads the mode under its own lock before the main overload takes
    // the lock again.
    return setCategory(category, mode(), options, error);
}

bool AudioSession::setCategory(AudioSessionCategory category, AudioSessionMode mode, uint32_t options,
                               AudioSessionError* error) {
    // Validated before anything else, so a bad option set returns an error and leaves the state
    // untouched.
    if ((options & AudioSessionOption::defaultToSpeaker) && category != AudioSessionCategory::playAndRecord) {
        return fail(error, AudioSessionErrorCode::badParameter,
                    "default to speaker needs the play-and-record category");
    }
    // The refusal code is copied out under the lock so that fail() runs without holding it.
    int refusal = 0;
    {
        std::lock_guard lock(mutex_);
        refusal = state_.categoryRefusal;
    }
    if (refusal != 0) return fail(error, refusal, "the category cannot be changed now");
    changeRoute(AudioRouteChangeReason::categoryChange, [&](State& state) {
        // Switching to a different category drops any speaker override; setting the same category
        // again keeps it.
        if (state.category != category) state.speakerOverride = false;
        state.category = category;
        state.mode = mode;
        state.options = options;
    });
    return true;
}

AudioSessionCategory AudioSession::category() const {
    std::lock_guard lock(mutex_);
    return state_.category;
}

AudioSessionMode AudioSession::mode() const {
    std::lock_guard lock(mutex_);
    return state_.mode;
}

uint32_t AudioSession::categoryOptions() const {
    std::lock_guard lock(mutex_);
    return state_.options;
}

bool AudioSession::setPreferredSampleRate(double sampleRate, AudioSessionError* error) {
    // Written as a negated range test so that NaN, which fails both comparisons, is rejected as
    // well.
    if (!(sampleRate >= kLowestSampleRate && sampleRate <= kHighestSampleRate)) {
        return fail(error, AudioSessionErrorCode::badParameter, "the sample rate is outside 8000 to 48000 Hz");
    }
    std::lock_guard lock(mutex_);
    state_.preferredSampleRate = sampleRate;
    return true;
}

double AudioSession::preferredSampleRate() const {
    std::lock_guard lock(mutex_);
    return state_.preferredSampleRate;
}

double AudioSession::sampleRate() const {
    std::lock_guard lock(mutex_);
    // A preferred rate of 0 means none has been set; for example, an inactive session, or one with
    // no preference, reports kDefaultSampleRate.
    return state_.active && state_.preferredSampleRate > 0 ? state_.preferredSampleRate : kDefaultSampleRate;
}

bool AudioSession::setActive(bool active, uint32_t options, AudioSessionError* error) {
    std::lock_guard lock(mutex_);
    // Only activation is refused during an interruption; deactivating always succeeds.
    if (active && state_.interrupted) {
        return fail(error, AudioSessionErrorCode::cannotInterruptOthers, "an interruption is under way");
    }
    state_.active = active;
    return true;
}

bool AudioSession::isActive() const {
    std::lock_guard lock(mutex_);
    return state_.active;
}

RecordPermission AudioSession::recordPermission() const {
    std::lock_guard lock(mutex_);
    return state_.permission;
}

void AudioSession::requestRecordPermission(std::function<void(bool granted)> response) {
    // Runs on the serial permission queue, so the caller's response always arrives later and
    // requests are settled one at a time in order.
    permissionQueue_->async([this, response = std::move(response)] {
        bool granted;
        {
            std::lock_guard lock(mutex_);
            // Only the first request consumes permissionAnswer; later requests return the stored
            // result even after the answer has changed.
            if (state_.permission == RecordPermission::undetermined) {
                state_.permission = state_.permissionAnswer ? RecordPermission::granted : RecordPermission::denied;
            }
            granted = state_.permission == RecordPermission::granted;
        }
        // The response is called outside the lock and is skipped when it is empty.
        if (response) response(granted);
    });
}

AudioRoute AudioSession::currentRoute() const {
    std::lock_guard lock(mutex_);
    return routeFor(state_);
}

bool AudioSession::overrideOutputAudioPort(AudioPortOverride override, AudioSessionError* error) {
    // The category is read and the route changed under two separate locks.
    if (category() != AudioSessionCategory::playAndRecord) {
        return fail(error, AudioSessionErrorCode::badParameter, "the output can be overridden only in play-and-record");
    }
    changeRoute(AudioRouteChangeReason::override,
                [&](State& state) { state.speakerOverride = override == AudioPortOverride::speaker; });
    return true;
}

float AudioSession::outputVolume() const {
    std::lock_guard lock(mutex_);
    return state_.outputVolume;
}

void AudioSession::setRecordPermissionAnswer(bool granted) {
    std::lock_guard lock(mutex_);
    state_.permissionAnswer = granted;
}

void AudioSession::setHeadsetConnected(bool connected) {
    changeRoute(connected ? AudioRouteChangeReason::newDeviceAvailable : AudioRouteChangeReason::oldDeviceUnavailable,
                [&](State& state) {
                    // The override is cleared only when the connection state actually flips;
                    // repeating the same state leaves the route unchanged and posts nothing.
                    if (state.headsetConnected != connected) state.speakerOverride = false;
                    state.headsetConnected = connected;
                });
}

void AudioSession::setCategoryRefusal(int code) {
    std::lock_guard lock(mutex_);
    state_.categoryRefusal = code;
}

void AudioSession::beginInterruption() {
    {
        std::lock_guard lock(mutex_);
        // A second begin is ignored, so observers see one began notice per interruption.
        if (state_.interrupted) return;
        state_.interrupted = true;
        // Beginning an interruption deactivates the session; ending one does not reactivate it.
        state_.active = false;
    }
    postInterruption(AudioInterruptionType::began, 0);
}

void AudioSession::endInterruption(bool shouldResume) {
    {
        std::lock_guard lock(mutex_);
        // An end with no interruption under way is ignored and posts nothing.
        if (!state_.interrupted) return;
        state_.interrupted = false;
    }
    postInterruption(AudioInterruptionType::ended, shouldResume ? kAudioInterruptionShouldResume : 0);
}

void AudioSession::setOutputVolume(float volume) {
    // Example: 1.4 is clamped to 1.0, and if the volume is already 1.0 nothing is posted.
    volume = std::clamp(volume, 0.0f, 1.0f);
    {
        std::lock_guard lock(mutex_);
        if (state_.outputVolume == volume) return;
        state_.outputVolume = volume;
    }
    base::NotificationCenter::defaultCenter().post(kOutputVolumeDidChangeNotification, this,
                                                   {{kOutputVolumeKey, volume}});
}

void AudioSession::resetForTesting() {
    // The empty sync block waits for queued permission requests to finish, so none can settle the
    // permission after the reset.
    permissionQueue_->sync([] {});
    std::lock_guard lock(mutex_);
    state_ = State{};
}

}  // namespace media
