#pragma once
// Gives what the process has freed back to the system. glibc keeps freed blocks in its arenas: a
// free stretch below the top of the main heap, or in the arena of a thread, stays resident until it
// is trimmed. Worth it after a large teardown (a media session, a pipeline), not per frame.
namespace base {

void releaseFreedMemory();

}  // namespace base
