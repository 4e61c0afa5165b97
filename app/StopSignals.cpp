/*
 * Turns SIGINT and SIGTERM into reads on a signal descriptor that the main run loop watches, so
 * each queued signal becomes one call of the caller's callback on that loop.
 */
#include "app/StopSignals.h"

#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <csignal>

#include "platform/base/RunLoop.h"

namespace {

sigset_t stopSignalSet() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

}  // namespace

StopSignals::StopSignals() {
    const sigset_t signals = stopSignalSet();
    // The signals are blocked before signalfd is made, so they wait in the queue for the
    // descriptor instead of taking their default action. The mask is the calling thread's, and
    // threads started later inherit it.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    fd_ = signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC);
}

StopSignals::~StopSignals() {
    // The watch is cancelled before the descriptor is closed, so the loop never reads a closed or
    // reused fd_.
    if (watch_) watch_->cancel();
    if (fd_ >= 0) close(fd_);
}

bool StopSignals::watch(std::function<void(const char* signalName)> onStop) {
    if (fd_ < 0) return false;
    const int fd = fd_;
    watch_ = base::RunLoop::main().watch(fd, base::FdWatch::Readable, [fd, onStop = std::move(onStop)](int) {
        signalfd_siginfo info{};
        while (read(fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            onStop(info.ssi_signo == SIGINT ? "SIGINT" : "SIGTERM");
        }
    });
    return true;
}
