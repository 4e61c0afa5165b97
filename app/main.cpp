// The zorvik executable. Until the launch sequence arrives, "zorvik demo" runs what the application
// can do so far against the configured service: it registers this phone's push subscription for a
// camera code, stores that camera's brightness and withdraws the registration again.
#include <csignal>
#include <cstdio>
#include <string>

#include "core/DefaultsKeys.h"
#include "core/QZUserSettingsManager.h"
#include "core/ServerManager.h"
#include "platform/base/Log.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/net/HttpError.h"

namespace {

int runDemo() {
    auto& settings = QZUserSettingsManager::sharedInstance();
    auto& defaults = settings.userDefaults();
    if (!defaults.stringForKey(DefaultsKey::kOneCodePerDevice)) defaults.setString("DEMO2345", DefaultsKey::kOneCodePerDevice);
    const std::string code = settings.getUserIdentifier();
    base::Log::log("phone code: " + code);

    auto& server = ServerManager::sharedManager();
    int pending = 3;
    int failures = 0;
    auto finish = [&](const char* what, bool ok) {
        base::Log::log(std::string(what) + (ok ? ": done" : ": failed"));
        failures += ok ? 0 : 1;
        if (--pending == 0) base::RunLoop::main().stop();
    };
    server.setPushTranslationWithPlayerID("demo-player", code, [&](const auto&, const net::HttpError* error) {
        finish("push registration", !error);
        server.setBrightnessLevelWithTranslationCode(
            code, 0.5, [&](const auto& text) { finish("brightness 0.5", true); },
            [&](const net::HttpError&) { finish("brightness 0.5", false); });
        server.deletePushTranslationWithPlayerID("demo-player", code, [&](const auto&, const net::HttpError* error) {
            finish("push withdrawal", !error);
        });
    });
    base::RunLoop::main().run();
    return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    base::RunLoop::main();
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "demo") return runDemo();
    std::fprintf(stderr, "usage: zorvik demo\n");
    return 2;
}
