// Handing memory the allocator keeps but no longer uses back to the system.
#pragma once

// Sanitizers bring allocators of their own; trimming glibc's arenas under them does nothing
// useful and upsets glibc's own record of its arenas when threads end.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KORVEL_TRIM_MEMORY 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KORVEL_TRIM_MEMORY 0
#endif
#endif
#if !defined(KORVEL_TRIM_MEMORY) && defined(__GLIBC__)
#define KORVEL_TRIM_MEMORY 1
#include <malloc.h>
#endif

namespace port {

// glibc keeps the freed pages of each thread's arena for that arena's next use, so a large
// answer built on each of the server's threads in turn would hold one answer's worth of memory
// per thread for the life of the process. Elsewhere, and under sanitizers: nothing.
inline void return_free_memory() {
#if KORVEL_TRIM_MEMORY
  malloc_trim(0);
#endif
}

}  // namespace port
