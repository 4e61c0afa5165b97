#pragma once
// The options of the `zorvik` executable:
//   zorvik [camera [--video FILE] | monitor CODE] [--config FILE] [--data-dir DIR] [--seconds N]
//          [--commands FILE] [--camera-device NAME] [--sound-input NAME] [--sound-output NAME]
//          [--sound-receiver NAME] [--headless] [--scale N] [--verbose] [--list-devices] [--help]
// `camera` makes the phone a camera, `monitor CODE` the monitor of the camera with that code;
// without either it only launches. --config names the configuration file (else $ZORVIK_CONFIG or
// the source tree's config/zorvik.json), --data-dir the folder that stands for the phone's
// storage, --seconds stops the application after that many seconds as SIGINT or SIGTERM would,
// --commands names the file whose lines the phone runs as a person's actions as they are added
// (PhoneCommands). The device options name the machine's camera and sound devices (or "auto",
// "synthetic"; see base::ConfigKey::kCamera) over the configuration's choice; --list-devices
// prints the names they take and ends.
// With a display ($DISPLAY or $WAYLAND_DISPLAY) the phone's screen shows in a
// desktop window, unless --headless; --scale (else $ZORVIK_WINDOW_SCALE, else what fits the
// display) gives its pixels per point. --verbose (else the "verbose" setting, $ZORVIK_VERBOSE=1)
// prints the developer's lines too (base::DebugLog).
#include <optional>
#include <string>

struct CommandLine {
    static constexpr const char* kUsage =
        "usage: zorvik [camera [--video FILE] | monitor CODE] [--config FILE] [--data-dir DIR] [--seconds N]\n"
        "              [--commands FILE] [--camera-device NAME] [--sound-input NAME] [--sound-output NAME]\n"
        "              [--sound-receiver NAME] [--headless] [--scale N] [--verbose] [--list-devices] [--help]\n"
        "  --config FILE   configuration file (default: $ZORVIK_CONFIG, else the tree's config/zorvik.json)\n"
        "  --data-dir DIR  the phone's storage: user defaults, journal, database, device identity\n"
        "  --seconds N     terminate after N seconds (default: run until SIGINT or SIGTERM)\n"
        "  --commands FILE run each line added to FILE as the person's action: background, foreground,\n"
        "                  open-notification [ID], melody N, voice SECONDS,\n"
        "                  stop-recording, talk SECONDS, screenshot FILE.PNG, controls FILE.JSON, close-ad, cameras,\n"
        "                  start-camera, events, menu [ROW], recorder, settings motion|sound|brightness|melodies,\n"
        "                  back, lock, unlock (each a touch at the control's centre; see app/PhoneCommands.h)\n"
        "  --camera-device NAME  the machine's camera by name, auto (its own if any) or synthetic\n"
        "  --sound-input NAME    the PulseAudio source the microphone hears, auto or synthetic\n"
        "  --sound-output NAME   the PulseAudio sink the sound plays to, auto or synthetic\n"
        "  --sound-receiver NAME the sink of the receiver (earpiece) route (default: the --sound-output one)\n"
        "  --headless      no window even when a display is set ($DISPLAY or $WAYLAND_DISPLAY)\n"
        "  --scale N       window pixels per point of the phone's screen (default: $ZORVIK_WINDOW_SCALE,\n"
        "                  else what fits the display)\n"
        "  --verbose       also print the developer's lines: statistics, detections, the journal\n"
        "                  (default: $ZORVIK_VERBOSE=1)\n"
        "  --list-devices  the machine's cameras, microphones and loudspeakers by the names these options take\n"
        "  --help          this text\n"
        "  camera          open the camera screen and publish this phone's camera\n"
        "  --video FILE    with camera: the cameras film FILE instead of the synthetic picture\n"
        "  monitor CODE    open the monitor screen for the camera with that connect code, over the\n"
        "                  screen shown, once launch's guest account sign-in is over (a service that\n"
        "                  does not answer: once the sign-in request gives up, in about a minute)\n"
        "With a display the phone's screen opens in a window: the mouse is a finger (press, drag,\n"
        "release; Ctrl and the wheel pinch), the keyboard types into the focused field, closing the\n"
        "window ends the application as SIGTERM does. E.g. `zorvik camera` in one terminal and\n"
        "`zorvik monitor CODE` with the code it prints in another (README: both phones with the demo's servers).\n";

    std::optional<std::string> configPath;
    std::optional<std::string> dataDirectory;
    std::optional<std::string> commandsFile;
    std::optional<double> seconds;
    bool help = false;
    bool listDevices = false;
    bool headless = false;
    bool verbose = false;
    std::optional<double> scale;
    bool camera = false;
    std::optional<std::string> videoFile;
    std::optional<std::string> monitorCode;
    std::optional<std::string> cameraDevice;
    std::optional<std::string> soundInput;
    std::optional<std::string> soundOutput;
    std::optional<std::string> soundReceiver;

    // Nothing, with the reason in `error`, for an unknown option, a missing value, a number of
    // seconds or scale that is not positive, --video without camera, or camera and monitor together.
    static std::optional<CommandLine> parse(int argc, const char* const* argv, std::string* error);
};
