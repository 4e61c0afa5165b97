#pragma once
// The threads of our own that run until told to stop (capture pacing, audio rendering). Each is
// added before it starts, with the way to tell it to stop, and says it ended as the last thing it
// does. Before the process exits, stopAll() tells every one that is still running to stop and
// waits for them, so none outlives the objects it reads while exit() destroys them. Thread-safe.
#include <cstdint>
#include <functional>

namespace base::WorkerThreads {

using Id = uint64_t;

// `stop` must be quick and must not wait for the thread: it is called under the roster's lock.
Id add(std::function<void()> stop);
void ended(Id id);
// False when some thread still ran after the timeout (it is then left to itself).
bool stopAll(double timeoutSeconds);

}  // namespace base::WorkerThreads
