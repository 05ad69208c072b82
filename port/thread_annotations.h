// Clang's thread-safety attributes, written once: a header marks which mutex guards a field
// and which functions take or need it, and a clang build (-Wthread-safety) checks every access
// against that. Other compilers see nothing.
#pragma once

#if defined(__clang__)
#define KORVEL_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define KORVEL_THREAD_ANNOTATION(x)
#endif

// A type that is a lock (port::Mutex).
#define KORVEL_CAPABILITY(name) KORVEL_THREAD_ANNOTATION(capability(name))
// A type whose objects hold a lock for their lifetime (port::MutexLock).
#define KORVEL_SCOPED_CAPABILITY KORVEL_THREAD_ANNOTATION(scoped_lockable)
// A field read and written only while `mu` is held.
#define KORVEL_GUARDED_BY(mu) KORVEL_THREAD_ANNOTATION(guarded_by(mu))
// A function that must be called with the lock held.
#define KORVEL_REQUIRES(...) KORVEL_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
// A function that must be called without the lock (it takes the lock itself).
#define KORVEL_EXCLUDES(...) KORVEL_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
// A function that takes the lock and leaves it held.
#define KORVEL_ACQUIRE(...) KORVEL_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
// A function that lets go of a held lock.
#define KORVEL_RELEASE(...) KORVEL_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
