// Preloaded into the door: counts every heap allocation. The counters live in
// a file mapped shared (MALLOC_COUNT_FILE), so the benchmark reads them live
// and takes differences around the phase it measures.
#include <execinfo.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "malloc_counters.h"

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
void* __libc_memalign(size_t, size_t);
}

namespace {
AllocCounters Early;  // until the shared file is mapped
AllocCounters* Count = &Early;
int TraceFd = -1;
thread_local bool Tracing = false;

void Note(size_t bytes) {
  Count->Allocations.fetch_add(1, std::memory_order_relaxed);
  Count->Bytes.fetch_add(bytes, std::memory_order_relaxed);
  if (TraceFd < 0 || Tracing || !Count->Trace.load(std::memory_order_relaxed)) return;
  Tracing = true;
  void* frames[32];
  int n = backtrace(frames, 32);
  char line[64];
  int len = 0;
  for (const char* p = "allocation of "; *p; ++p) line[len++] = *p;
  char digits[24];
  int d = 0;
  do digits[d++] = static_cast<char>('0' + bytes % 10); while ((bytes /= 10) > 0 && d < 24);
  while (d > 0) line[len++] = digits[--d];
  line[len++] = '\n';
  (void)!write(TraceFd, line, static_cast<size_t>(len));
  backtrace_symbols_fd(frames, n, TraceFd);
  (void)!write(TraceFd, "\n", 1);
  Tracing = false;
}

__attribute__((constructor)) void MapCounters() {
  const char* path = std::getenv("MALLOC_COUNT_FILE");
  if (!path) return;
  int fd = open(path, O_RDWR);
  if (fd < 0) return;
  void* m = mmap(nullptr, sizeof(AllocCounters), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  if (m == MAP_FAILED) return;
  auto* shared = static_cast<AllocCounters*>(m);
  shared->Allocations.store(Early.Allocations.load());
  shared->Bytes.store(Early.Bytes.load());
  shared->Frees.store(Early.Frees.load());
  Count = shared;
  if (const char* trace = std::getenv("MALLOC_COUNT_TRACE")) {
    TraceFd = open(trace, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // The first backtrace loads its unwinder, which allocates: do it now.
    Tracing = true;
    void* frames[4];
    backtrace(frames, 4);
    Tracing = false;
  }
}
}  // namespace

extern "C" {
void* malloc(size_t n) {
  Note(n);
  return __libc_malloc(n);
}
void* calloc(size_t n, size_t size) {
  Note(n * size);
  return __libc_calloc(n, size);
}
void* realloc(void* p, size_t n) {
  Note(n);
  return __libc_realloc(p, n);
}
void free(void* p) {
  if (p) Count->Frees.fetch_add(1, std::memory_order_relaxed);
  __libc_free(p);
}
void* memalign(size_t align, size_t n) {
  Note(n);
  return __libc_memalign(align, n);
}
void* aligned_alloc(size_t align, size_t n) { return memalign(align, n); }
int posix_memalign(void** out, size_t align, size_t n) {
  void* p = memalign(align, n);
  if (!p) return ENOMEM;
  *out = p;
  return 0;
}
void* valloc(size_t n) { return memalign(static_cast<size_t>(sysconf(_SC_PAGESIZE)), n); }
}
