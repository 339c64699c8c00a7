// A disk that takes no more bytes, for the faults of a full disk on a regular
// file: the process's file-size limit drops to 0, so every write fails.
#pragma once
#include <signal.h>
#include <sys/resource.h>

inline rlimit FileSizeLimitBefore{};
inline bool DiskFull = false;

inline void FillTheDisk() {
  signal(SIGXFSZ, SIG_IGN);  // the write fails instead of ending the process
  getrlimit(RLIMIT_FSIZE, &FileSizeLimitBefore);
  rlimit none{0, FileSizeLimitBefore.rlim_max};
  DiskFull = setrlimit(RLIMIT_FSIZE, &none) == 0;
}

inline void FreeTheDisk() {
  if (DiskFull) setrlimit(RLIMIT_FSIZE, &FileSizeLimitBefore);
  DiskFull = false;
}
