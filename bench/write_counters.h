// The shared counters of write_count.so: every write-like system call the
// door makes, and those on the caller's descriptor (WRITE_COUNT_FD).
#pragma once
#include <atomic>
#include <cstdint>

struct WriteCounters {
  std::atomic<uint64_t> Writes{0};        // all write, writev, send, sendto, sendmsg calls
  std::atomic<uint64_t> CallerWrites{0};  // those on the caller's descriptor
  std::atomic<uint64_t> CallerBytes{0};   // bytes they took
};
