// The lock the line's two threads share. A default pthread mutex taken and
// given back by its holder cannot fail, so this one reports nothing: the door
// carries no exceptions, and std::mutex would bring their machinery in. It is
// held for a scope with std::lock_guard, which throws nothing.
#pragma once
#include <mutex>
#include <pthread.h>

struct Mutex {
  pthread_mutex_t Handle = PTHREAD_MUTEX_INITIALIZER;
  void lock() { pthread_mutex_lock(&Handle); }
  void unlock() { pthread_mutex_unlock(&Handle); }
};
