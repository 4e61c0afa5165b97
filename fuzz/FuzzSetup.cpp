#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "fuzz/FuzzTargets.h"
#include "platform/base/Clock.h"
#include "platform/base/Config.h"
#include "platform/base/Paths.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UserDefaults.h"

void prepareFuzzProcess() {
    static bool prepared = false;
    if (prepared) return;
    prepared = true;
    std::signal(SIGPIPE, SIG_IGN);
    base::RunLoop::main();  // the calling thread is the main thread
    base::RunLoop::main().reset();
    base::Clock::useManual();
    auto& config = base::Config::shared();
    // The process's own temporary folder, removed at exit: nothing a target writes stays.
    config.set(base::ConfigKey::kDataRoot, base::Paths::temporary() + "/data");
    config.set(base::ConfigKey::kWebDomain, "zorvik.localhost");
    config.set(base::ConfigKey::kStreamHost, "stream.zorvik.localhost");
    // Nothing listens on the discard port: a voice message fails at once, on loopback.
    config.set(base::ConfigKey::kFilesBase, "http://127.0.0.1:9/uploads");
    config.set(base::ConfigKey::kMqttPasswordSalt, "zv_mqtt_fuzz");
    base::UserDefaults::resetStandardForTesting(base::Paths::temporary() + "/fuzz.defaults.json");
}

void fuzzCheckFailed(const char* what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}
