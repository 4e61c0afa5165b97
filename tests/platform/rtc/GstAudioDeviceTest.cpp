// The GStreamer stack's audio: the stack's enabled switch turns the microphone and the loudspeaker
// on and off, and turning audio on hands the stack's configuration to the system audio session.
#include <gtest/gtest.h>

#include <vector>

#include "platform/media/AudioOutput.h"
#include "platform/media/AudioSession.h"
#include "platform/media/Microphone.h"
#include "platform/rtc/AudioSession.h"
#include "platform/rtc/GstAudioDevice.h"
#include "platform/rtc/GstStack.h"
#include "platform/rtc/Stack.h"
#include "tests/support/ManualClockTest.h"

namespace {

using media::AudioSessionCategory;
using media::AudioSessionMode;
namespace Option = media::AudioSessionOption;

class GstAudioDeviceTest : public RealClockTest {
protected:
    // 960 stereo frames of a constant sample fill the block, and framesPlayed counts frames, so
    // each block that plays adds 960.
    const std::vector<int16_t> block = std::vector<int16_t>(960 * 2, 8000);  // 20 ms of stereo
};

}  // namespace

TEST_F(GstAudioDeviceTest, TheSwitchRunsTheMicrophoneAndTheLoudspeaker) {
    auto device = rtc::GstAudioDevice::create();
    auto& system = media::AudioSession::shared();
    // A block played while audio is off is dropped, not held back: after audio is on, one more
    // block brings the count to 960, not 1920.
    device->play(block);
    EXPECT_EQ(device->output()->framesPlayed(), 0u) << "nothing plays while audio is off";
    EXPECT_FALSE(device->isCapturing());

    const uint32_t options = Option::mixWithOthers | Option::defaultToSpeaker;
    // Enabling audio starts capture, hands category, mode and options to the shared system session
    // and activates it.
    device->setEnabled(true, {AudioSessionCategory::playAndRecord, AudioSessionMode::defaultMode, options});
    EXPECT_TRUE(device->isCapturing());
    EXPECT_EQ(system.category(), AudioSessionCategory::playAndRecord);
    EXPECT_EQ(system.mode(), AudioSessionMode::defaultMode);
    EXPECT_EQ(system.categoryOptions(), options);
    EXPECT_TRUE(system.isActive());
    device->play(block);
    EXPECT_EQ(device->output()->framesPlayed(), 960u);

    // Disabling takes an empty configuration and leaves the system session as it was; the next
    // block adds nothing.
    device->setEnabled(false, {});
    EXPECT_FALSE(device->isCapturing());
    device->play(block);
    EXPECT_EQ(device->output()->framesPlayed(), 960u);
    EXPECT_EQ(system.category(), AudioSessionCategory::playAndRecord) << "the caller puts the session back";

    // A machine without a microphone still plays.
    media::Microphone::shared().setAvailable(false);
    auto deaf = rtc::GstAudioDevice::create();
    // Enabling audio with no microphone gives no capture, but the loudspeaker still plays.
    deaf->setEnabled(true, {AudioSessionCategory::playAndRecord, AudioSessionMode::voiceChat, 0});
    EXPECT_FALSE(deaf->isCapturing());
    deaf->play(block);
    EXPECT_EQ(deaf->output()->framesPlayed(), 960u);
}

TEST_F(GstAudioDeviceTest, TheStacksAudioSessionSwitchesItsDevice) {
    // A stack restricted to loopback; it is null when GStreamer's WebRTC elements are missing.
    auto stack = rtc::GstStack::create(rtc::IceScope::loopback);
    ASSERT_TRUE(stack) << "GStreamer's WebRTC elements are missing";
    auto& audio = stack->audioSession();
    // With manual audio, the changes between lock and unlock switch the stack's device; enabling
    // audio hands the default configuration to the system session.
    audio.lockForConfiguration();
    audio.setUseManualAudio(true);
    audio.setDefaultConfiguration({AudioSessionCategory::playAndRecord, AudioSessionMode::videoChat, Option::allowBluetooth});
    audio.setAudioEnabled(true);
    audio.unlockForConfiguration();
    auto& system = media::AudioSession::shared();
    EXPECT_EQ(system.category(), AudioSessionCategory::playAndRecord);
    EXPECT_EQ(system.mode(), AudioSessionMode::videoChat);
    EXPECT_EQ(system.categoryOptions(), Option::allowBluetooth);
    // The stack has an audio output once its audio is on.
    ASSERT_TRUE(stack->audioOutput());

    audio.lockForConfiguration();
    // Audio is turned off again inside a lock, as it was turned on.
    audio.setAudioEnabled(false);
    audio.unlockForConfiguration();
}
