// zorvik-standin: the stand-in service as its own process, for the demo and multi-process tests.
//   zorvik-standin [--config PATH] [--db PATH] [--uploads DIR] [--port N] [--port-file PATH] [--log]
// Prints its address, writes the bound port to the port file when one is named, and serves until
// SIGINT or SIGTERM. With --log it prints one line per request ("GET /api/x.php?a=1 -> 200"),
// secret values redacted.
#include <pthread.h>

#include <charconv>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>

#include "standin/StandinServer.h"

namespace {

constexpr const char* kUsage =
    "usage: zorvik-standin [--config PATH] [--db PATH] [--uploads DIR] [--port N] [--port-file PATH] [--log]\n";

struct Arguments {
    standin::Options options;
    std::string portFile;
    bool logRequests = false;
};

std::optional<int> portNumber(const std::string& text) {
    int port = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (error != std::errc() || end != text.data() + text.size() || port < 0 || port > 65535) return std::nullopt;
    return port;
}

std::optional<Arguments> parse(int argc, char** argv) {
    Arguments arguments;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--log") {
            arguments.logRequests = true;
            continue;
        }
        if (++i >= argc) return std::nullopt;
        const std::string value = argv[i];
        if (name == "--config") {
            arguments.options.configPath = value;
        } else if (name == "--db") {
            arguments.options.databasePath = value;
        } else if (name == "--uploads") {
            arguments.options.uploadsDirectory = value;
        } else if (name == "--port-file") {
            arguments.portFile = value;
        } else if (name == "--port") {
            const auto port = portNumber(value);
            if (!port) return std::nullopt;
            arguments.options.port = *port;
        } else {
            return std::nullopt;
        }
    }
    return arguments;
}

// Written beside and renamed into place, so a reader never sees half a number.
bool writePortFile(const std::string& path, int port) {
    const std::string partial = path + ".partial";
    {
        std::ofstream file(partial, std::ios::trunc);
        file << port << "\n";
        if (!file.flush()) return false;
    }
    std::error_code error;
    std::filesystem::rename(partial, path, error);
    return !error;
}

}  // namespace

int main(int argc, char** argv) {
    const auto arguments = parse(argc, argv);
    if (!arguments) {
        std::cerr << kUsage;
        return 2;
    }

    std::signal(SIGPIPE, SIG_IGN);
    // Blocked before any thread starts, so every thread inherits the mask and sigwait() gets them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    try {
        standin::StandinServer server(arguments->options);
        if (arguments->logRequests) {
            server.setAccessObserver([](const std::string& line) {
                static std::mutex outputMutex;
                std::lock_guard lock(outputMutex);
                std::cout << line << std::endl;
            });
        }
        if (!server.start()) {
            std::cerr << "zorvik-standin: cannot listen on " << arguments->options.host << ":"
                      << arguments->options.port << "\n";
            return 1;
        }
        if (!arguments->portFile.empty() && !writePortFile(arguments->portFile, server.port())) {
            std::cerr << "zorvik-standin: cannot write " << arguments->portFile << "\n";
            return 1;
        }
        std::cout << "zorvik-standin listening on " << server.baseUrl() << std::endl;

        int received = 0;
        sigwait(&stopSignals, &received);
        server.stop();
        if (!arguments->portFile.empty()) std::remove(arguments->portFile.c_str());
    } catch (const std::exception& error) {
        std::cerr << "zorvik-standin: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
