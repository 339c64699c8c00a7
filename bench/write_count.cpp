// Preloaded into the door: counts its write-like system calls, and those on
// the caller's descriptor apart. The counters live in a file mapped shared
// (WRITE_COUNT_FILE), so the benchmark reads them live around one board.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstdlib>

#include "write_counters.h"

namespace {
// Takes the counts until MapCounters has mapped the file, and for good when it cannot; Count is
// thus never null, and Note needs no test.
WriteCounters Early;
WriteCounters* Count = &Early;
int CallerFd = -1;

template <typename F>
F Next(const char* name) {
  // RTLD_NEXT searches only the libraries after this one, so it finds the real function; the plain
  // name could find the wrapper here and recurse.
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// A failed call (-1) counts as a call but adds no bytes; a send of 100 that took 60 adds 60.
void Note(int fd, ssize_t taken) {
  Count->Writes.fetch_add(1, std::memory_order_relaxed);
  if (fd != CallerFd) return;
  Count->CallerWrites.fetch_add(1, std::memory_order_relaxed);
  if (taken > 0) Count->CallerBytes.fetch_add(static_cast<uint64_t>(taken), std::memory_order_relaxed);
}

__attribute__((constructor)) void MapCounters() {
  if (const char* fd = std::getenv("WRITE_COUNT_FD")) CallerFd = std::atoi(fd);
  const char* path = std::getenv("WRITE_COUNT_FILE");
  if (!path) return;
  int f = open(path, O_RDWR | O_CLOEXEC);
  if (f < 0) return;
  // The file must already have the counters' size, since mmap does not extend it. Counting goes on
  // from the values it holds.
  void* m = mmap(nullptr, sizeof(WriteCounters), PROT_READ | PROT_WRITE, MAP_SHARED, f, 0);
  // The mapping outlives the descriptor, and closing it gives the number back to the door.
  close(f);
  if (m != MAP_FAILED) Count = static_cast<WriteCounters*>(m);
}
}  // namespace

extern "C" {
ssize_t write(int fd, const void* buf, size_t n) {
  // Looked up once, on the first call.
  static auto real = Next<ssize_t (*)(int, const void*, size_t)>("write");
  ssize_t r = real(fd, buf, n);
  Note(fd, r);
  return r;
}
ssize_t writev(int fd, const iovec* iov, int count) {
  static auto real = Next<ssize_t (*)(int, const iovec*, int)>("writev");
  ssize_t r = real(fd, iov, count);
  Note(fd, r);
  return r;
}
ssize_t send(int fd, const void* buf, size_t n, int flags) {
  static auto real = Next<ssize_t (*)(int, const void*, size_t, int)>("send");
  ssize_t r = real(fd, buf, n, flags);
  Note(fd, r);
  return r;
}
ssize_t sendto(int fd, const void* buf, size_t n, int flags, const sockaddr* to, socklen_t len) {
  static auto real = Next<ssize_t (*)(int, const void*, size_t, int, const sockaddr*, socklen_t)>("sendto");
  ssize_t r = real(fd, buf, n, flags, to, len);
  Note(fd, r);
  return r;
}
// One call counts once, however many buffers msg gathers.
ssize_t sendmsg(int fd, const msghdr* msg, int flags) {
  static auto real = Next<ssize_t (*)(int, const msghdr*, int)>("sendmsg");
  ssize_t r = real(fd, msg, flags);
  Note(fd, r);
  return r;
}
}
