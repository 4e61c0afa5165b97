#pragma once
// The threads of our own that run until told to stop (capture pacing, audio rendering). Each is
// started with the way to tell it to stop and leaves the roster as the last thing it does. Before
// the process exits, stopAll() tells every one still running to stop and waits for them, so none
// outlives the objects it reads while exit() destroys them. Thread-safe.
#include <functional>
#include <thread>

namespace base::WorkerThreads {

// Starts a thread that runs `body`; `stop` tells it to stop. `stop` must be quick and must not
// wait for the thread: it is called under the roster's lock.
std::thread start(std::function<void()> stop, std::function<void()> body);
// False when some thread still ran after the timeout (it is then left to itself).
bool stopAll(double timeoutSeconds);

}  // namespace base::WorkerThreads
