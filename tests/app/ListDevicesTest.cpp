// `zorvik --list-devices` on a PulseAudio server of the test's own (null sinks "room" and
// "speaker"): its sources and sinks under the options that take them, by those names.
#include <gtest/gtest.h>

#include "platform/base/Paths.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ManualClockTest.h"
#include "tests/support/PulseAudioServer.h"

namespace {

// Gives the test a fixture that runs on the real clock, because the PulseAudio server and the
// child process run in real time.
class ListDevicesTest : public RealClockTest {};

TEST_F(ListDevicesTest, SoundDevicesAreListedByTheNamesTheirOptionsTake) {
    PulseAudioServer server;
    ASSERT_TRUE(server.start()) << server.log();
    // The child process finds the test's own server through PULSE_SERVER, and it gets a path under
    // the temporary directory as its third argument.
    ChildProcess zorvik({ZORVIK_EXECUTABLE, "--list-devices"}, {{"PULSE_SERVER", server.address()}},
                        std::filesystem::path(base::Paths::temporary()) / "list-devices.txt");
    ASSERT_EQ(zorvik.waitForExit(30), 0) << zorvik.output();
    const auto output = zorvik.output();
    const auto cameras = output.find("Cameras (--camera-device NAME):\n");
    const auto microphones = output.find("Microphones (--sound-input NAME):\n");
    const auto loudspeakers = output.find("Loudspeakers (--sound-output NAME, --sound-receiver NAME):\n");
    ASSERT_NE(cameras, std::string::npos) << output;
    ASSERT_NE(microphones, std::string::npos) << output;
    ASSERT_NE(loudspeakers, std::string::npos) << output;
    // The heading order sets each section's span, from its heading to the next one, and listedIn
    // searches only within that span.
    ASSERT_LT(cameras, microphones);
    ASSERT_LT(microphones, loudspeakers);
    // A name counts as listed only on a line of two spaces, the name and a tab, found at or after
    // from and starting before to. So a name found only in a later section fails, and a longer
    // name that merely starts with the same text does not match.
    const auto listedIn = [&](const std::string& line, size_t from, size_t to) {
        const auto at = output.find("\n  " + line + "\t", from);
        return at != std::string::npos && at < to;
    };
    // A null sink is heard through its ".monitor" source, so the microphones section must list
    // those names.
    for (const char* source : {"room.monitor", "speaker.monitor"}) {
        EXPECT_TRUE(listedIn(source, microphones, loudspeakers)) << source << "\n" << output;
    }
    for (const char* sink : {"room", "speaker"}) EXPECT_TRUE(listedIn(sink, loudspeakers, output.size())) << sink << "\n" << output;
}

}  // namespace
