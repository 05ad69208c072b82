// Handing memory the allocator keeps but no longer uses back to the system.
#pragma once

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace port {

// glibc keeps the freed pages of each thread's arena for that arena's next use, so a large
// answer built on each of the server's threads in turn would hold one answer's worth of memory
// per thread for the life of the process. Elsewhere: nothing.
inline void return_free_memory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace port
