/*
 * Parses argv into a CommandLine in one pass from argv[1]: flags set booleans, and valued options
 * take the next argument whatever it looks like. Two cross-checks run after the loop. The first
 * failure stops the parse, with its reason written to error when error is given.
 */
#include "app/CommandLine.h"

#include <charconv>
#include <cmath>

namespace {

// from_chars must consume the whole text, so "2x", " 2" and "" fail; "inf" and "nan" parse but are
// rejected by isfinite, as are zero and negatives. For example, "1.5" gives 1.5.
std::optional<double> positiveNumber(const std::string& text) {
    double number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(number) || number <= 0) {
        return std::nullopt;
    }
    return number;
}

}  // namespace

std::optional<CommandLine> CommandLine::parse(int argc, const char* const* argv, std::string* error) {
    // error may be null, and the reason is then dropped.
    auto fail = [error](std::string reason) -> std::optional<CommandLine> {
        if (error) *error = std::move(reason);
        return std::nullopt;
    };
    CommandLine options;
    // A repeated option overwrites its earlier value; nothing rejects duplicates.
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--help") {
            options.help = true;
            continue;
        }
        if (name == "--list-devices") {
            options.listDevices = true;
            continue;
        }
        if (name == "--headless") {
            options.headless = true;
            continue;
        }
        if (name == "--verbose") {
            options.verbose = true;
            continue;
        }
        if (name == "camera") {
            options.camera = true;
            continue;
        }
        if (name == "monitor") {
            // The connect code is the next argument even when it starts with "--".
            if (i + 1 >= argc) return fail("monitor needs a connect code");
            options.monitorCode = argv[++i];
            continue;
        }
        if (name == "--video") {
            if (i + 1 >= argc) return fail(name + " needs a value");
            options.videoFile = argv[++i];
            continue;
        }
        if (name == "--camera-device" || name == "--sound-input" || name == "--sound-output" ||
            name == "--sound-receiver") {
            if (i + 1 >= argc) return fail(name + " needs a value");
            // device binds by reference to the member that the name picks, so one assignment
            // serves all four options.
            auto& device = name == "--camera-device"  ? options.cameraDevice
                           : name == "--sound-input"  ? options.soundInput
                           : name == "--sound-output" ? options.soundOutput
                                                      : options.soundReceiver;
            device = argv[++i];
            continue;
        }
        // Reaching here means the name is none of the handled words, so only these five remain
        // valid, and each takes one value.
        if (name != "--config" && name != "--data-dir" && name != "--seconds" && name != "--commands" &&
            name != "--scale") {
            return fail("unknown option " + name);
        }
        if (i + 1 >= argc) return fail(name + " needs a value");
        const std::string value = argv[++i];
        if (name == "--config") {
            options.configPath = value;
        } else if (name == "--data-dir") {
            options.dataDirectory = value;
        } else if (name == "--commands") {
            options.commandsFile = value;
        } else if (name == "--scale") {
            options.scale = positiveNumber(value);
            if (!options.scale) return fail("--scale needs a positive number, not " + value);
        } else {
            options.seconds = positiveNumber(value);
            if (!options.seconds) return fail("--seconds needs a positive number, not " + value);
        }
    }
    // These checks run after the loop, so order does not matter: "--video f camera" passes.
    if (options.videoFile && !options.camera) return fail("--video goes with camera");
    if (options.camera && options.monitorCode) return fail("a phone is either the camera or a monitor");
    return options;
}
