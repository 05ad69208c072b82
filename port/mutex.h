// A mutex and a scoped lock that Clang's thread-safety analysis understands (the standard
// library's are not annotated): fields marked KORVEL_GUARDED_BY(mu_) of a port::Mutex are then
// checked at every access in a clang build.
#pragma once

#include <mutex>

#include "port/thread_annotations.h"

namespace port {

class KORVEL_CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() KORVEL_ACQUIRE() { mu_.lock(); }
  void unlock() KORVEL_RELEASE() { mu_.unlock(); }

 private:
  std::mutex mu_;
};

// Holds `mu` from construction to the end of the scope.
class KORVEL_SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mu) KORVEL_ACQUIRE(mu) : mu_(mu) { mu_.lock(); }
  ~MutexLock() KORVEL_RELEASE() { mu_.unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& mu_;
};

}  // namespace port
