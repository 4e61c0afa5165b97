#pragma once
// The options of the `zorvik` executable:
//   zorvik [--config FILE] [--data-dir DIR] [--seconds N] [--help]
// --config names the configuration file (else $ZORVIK_CONFIG or config/zorvik.json), --data-dir
// the folder that stands for the phone's storage, --seconds stops the application after that many
// seconds as SIGINT or SIGTERM would.
#include <optional>
#include <string>

struct CommandLine {
    static constexpr const char* kUsage =
        "usage: zorvik [--config FILE] [--data-dir DIR] [--seconds N] [--help]\n"
        "  --config FILE   configuration file (default: $ZORVIK_CONFIG, else config/zorvik.json)\n"
        "  --data-dir DIR  the phone's storage: user defaults, journal, database, device identity\n"
        "  --seconds N     terminate after N seconds (default: run until SIGINT or SIGTERM)\n"
        "  --help          this text\n";

    std::optional<std::string> configPath;
    std::optional<std::string> dataDirectory;
    std::optional<double> seconds;
    bool help = false;

    // Nothing, with the reason in `error`, for an unknown option, a missing value or a number of
    // seconds that is not positive.
    static std::optional<CommandLine> parse(int argc, const char* const* argv, std::string* error);
};
