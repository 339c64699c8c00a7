// CPU time and wake-ups of a running process, from /proc.
#pragma once
#include <sys/types.h>

#include <cstdint>

struct ProcessTimes {
  uint64_t Ticks = 0;         // utime + stime of /proc/<pid>/stat, in clock ticks
  uint64_t RunNanos = 0;      // time on a CPU, summed over the threads' schedstat
  uint64_t Wakeups = 0;       // voluntary context switches, summed over the threads
  int Threads = 0;
};

ProcessTimes ReadProcessTimes(pid_t pid);
