// The counters the allocation counter shares with the benchmark.
#pragma once
#include <atomic>
#include <cstdint>

struct AllocCounters {
  std::atomic<uint64_t> Allocations{0};
  std::atomic<uint64_t> Bytes{0};
  std::atomic<uint64_t> Frees{0};
  // Set by the benchmark: from then on each allocation writes its call stack
  // to the file named by MALLOC_COUNT_TRACE.
  std::atomic<int> Trace{0};
};
