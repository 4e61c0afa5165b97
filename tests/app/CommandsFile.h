#pragma once
// A person's actions for a phone in a test: a commands file that PhoneCommands watches for the
// window, and what the phone said of each command (the console must be captured). Manual clock.
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>
#include <unistd.h>

#include "app/PhoneCommands.h"
#include "platform/base/Log.h"
#include "platform/base/Paths.h"
#include "platform/base/RunLoop.h"

class CommandsFile {
public:
    explicit CommandsFile(std::shared_ptr<ui::Window> window)
        : path_(emptyFile()), commands_(PhoneCommands::watch(path_, std::move(window))) {}
    ~CommandsFile() { std::filesystem::remove(path_); }
    CommandsFile(const CommandsFile&) = delete;
    CommandsFile& operator=(const CommandsFile&) = delete;

    // Appends the line and lets the clock run until the phone says how the command went (at most
    // `seconds`): "done", "failed: <why>", or empty when it said nothing in time.
    std::string run(const std::string& line, double seconds = 15) {
        const size_t before = outcomes(line).size();
        std::ofstream(path_, std::ios::app) << line << "\n";
        auto& loop = base::RunLoop::main();
        auto said = [&] { return outcomes(line).size() > before; };
        for (double waited = 0; waited < seconds; waited += kStep) {
            loop.advance(kStep);
            // Some steps answer on another thread (the push permission's state): each step of the
            // clock leaves them a moment of real time to hop back, so the clock does not outrun them.
            if (loop.runUntil(said, kRealStep)) return outcomes(line).back();
        }
        return {};
    }

private:
    static constexpr double kStep = 0.05;
    static constexpr double kRealStep = 0.01;

    static std::string emptyFile() {
        const std::string path =
            base::Paths::temporary() + "/commands-" + std::to_string(::getpid()) + "-" + std::to_string(++files_);
        std::ofstream(path, std::ios::trunc);
        return path;
    }

    static std::vector<std::string> outcomes(const std::string& line) {
        const std::string prefix = "zorvik: command " + line + ": ";
        std::vector<std::string> said;
        for (const auto& captured : base::Log::captured()) {
            if (captured.rfind(prefix, 0) == 0) said.push_back(captured.substr(prefix.size()));
        }
        return said;
    }

    static inline int files_ = 0;
    std::string path_;
    std::shared_ptr<PhoneCommands> commands_;
};
