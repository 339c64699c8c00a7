// The lock the line's two threads share. A default pthread mutex taken and
// given back by its holder cannot fail, so this one reports nothing: the door
// carries no exceptions, and std::mutex would bring their machinery in.
#pragma once
#include <pthread.h>

struct Mutex {
  pthread_mutex_t Handle = PTHREAD_MUTEX_INITIALIZER;
  void lock() { pthread_mutex_lock(&Handle); }
  void unlock() { pthread_mutex_unlock(&Handle); }
};

// Holds a Mutex for a scope.
class Hold {
 public:
  explicit Hold(Mutex& m) : M(m) { M.lock(); }
  ~Hold() { M.unlock(); }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

 private:
  Mutex& M;
};
