// zorvik-standin: the stand-in service as its own process, for the demo and multi-process tests.
//   zorvik-standin [--config PATH] [--db PATH] [--uploads DIR] [--port N] [--port-file PATH] [--log]
//                  [--mqtt-host HOST] [--mqtt-port N] [--mqtt-ca PATH]
//                  [--mqtt-passwd-file PATH --mqtt-broker-pid N] [--hls-base URL] [--rtmp-feed URL]
// Prints its address and its push network's, writes the bound port to the port file when one is named, and serves until
// SIGINT or SIGTERM. With --log it prints one line per request ("GET /api/x.php?a=1 -> 200"),
// secret values redacted. The broker options override the configuration's; the service's broker
// password comes only from the configuration or the environment (ZORVIK_MQTT_SERVICE_PASSWORD),
// never from the command line. With a password file and the broker's pid, every code that the
// service confirms gets its login there (the demo's broker runs beside it). With --hls-base every
// code it confirms gets a camera record that names that HLS base (the demo's nginx writes HLS).
// With --rtmp-feed (rtmp://host:port/application) its WebRTC peer publishes every WHIP stream's
// pictures there too, so that the HLS of a camera that publishes over WHIP alone is its present.
#include <pthread.h>

#include <charconv>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/base/Config.h"
#include "standin/BrokerPasswordFile.h"
#include "standin/StandinServer.h"

namespace {

constexpr const char* kUsage =
    "usage: zorvik-standin [--config PATH] [--db PATH] [--uploads DIR] [--port N] [--port-file PATH] [--log]\n"
    "                      [--mqtt-host HOST] [--mqtt-port N] [--mqtt-ca PATH]\n"
    "                      [--mqtt-passwd-file PATH --mqtt-broker-pid N] [--hls-base URL] [--rtmp-feed URL]\n";

struct Arguments {
    standin::Options options;
    std::string portFile;
    bool logRequests = false;
    std::string brokerPasswordFile;
    pid_t brokerPid = 0;
    std::string hlsBase;
};

std::optional<int> portNumber(const std::string& text) {
    int port = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (error != std::errc() || end != text.data() + text.size() || port < 0 || port > 65535) return std::nullopt;
    return port;
}

std::optional<pid_t> processId(const std::string& text) {
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
    if (error != std::errc() || end != text.data() + text.size() || pid <= 0) return std::nullopt;
    return pid;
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
        } else if (name == "--mqtt-host") {
            arguments.options.mqttHost = value;
        } else if (name == "--mqtt-port") {
            const auto port = portNumber(value);
            if (!port || *port == 0) return std::nullopt;
            arguments.options.mqttPort = *port;
        } else if (name == "--mqtt-ca") {
            arguments.options.mqttCaFile = value;
        } else if (name == "--mqtt-passwd-file") {
            arguments.brokerPasswordFile = value;
        } else if (name == "--hls-base") {
            arguments.hlsBase = value;
        } else if (name == "--rtmp-feed") {
            arguments.options.rtmpFeedBase = value;
        } else if (name == "--mqtt-broker-pid") {
            const auto pid = processId(value);
            if (!pid) return std::nullopt;
            arguments.brokerPid = *pid;
        } else {
            return std::nullopt;
        }
    }
    // The file is of no use unless the broker is told to read it again.
    if (arguments.brokerPasswordFile.empty() != (arguments.brokerPid == 0)) return std::nullopt;
    return arguments;
}

// Each code the service confirms: its broker login, when the broker's password file is named (a
// login failure leaves the phone on HTTP polling; the code itself is still confirmed), and the HLS
// base its camera record names, when one is given.
void watchConfirmedCodes(standin::StandinServer& server, const Arguments& arguments) {
    std::shared_ptr<standin::BrokerPasswordFile> logins;
    if (!arguments.brokerPasswordFile.empty()) {
        logins = std::make_shared<standin::BrokerPasswordFile>(
            arguments.brokerPasswordFile, arguments.brokerPid,
            base::Config::shared().secret(base::ConfigKey::kMqttPasswordSalt));
    }
    server.setCodeRegisteredObserver([&server, logins, hlsBase = arguments.hlsBase](const std::string& code) {
        if (logins) {
            try {
                logins->addCode(code);
            } catch (const std::exception& error) {
                std::cerr << "zorvik-standin: no broker login for " << code << ": " << error.what() << std::endl;
            }
        }
        if (!hlsBase.empty()) server.updateCameraRecord(code, {{"hls_base", hlsBase}});
    });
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
        watchConfirmedCodes(server, *arguments);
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
        const std::string broker = server.brokerAddress();
        std::cout << "zorvik-standin " << (broker.empty() ? "publishes nothing: no broker password configured"
                                                          : "publishes on " + broker + " as svc")
                  << std::endl;
        std::cout << "zorvik-standin push network on " << server.pushBase() << std::endl;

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
