/*
 * Asks glibc's malloc_trim to return free heap memory to the system.
 */
#include "platform/base/FreedMemory.h"

#include <malloc.h>

namespace base {

void releaseFreedMemory() { malloc_trim(0); }

}  // namespace base
