// A descriptor with one owner, which closes it: where a descriptor is opened
// it is held here, so that every way out of the opening closes it, and it
// is handed on whole (Release) to whatever keeps it for the call. Moved,
// never copied; needs nothing of the C++ runtime.
#pragma once
#include <unistd.h>

struct Descriptor {
  Descriptor() = default;
  explicit Descriptor(int fd) : Fd(fd) {}
  Descriptor(Descriptor&& other) noexcept : Fd(other.Release()) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { Close(); }

  int Get() const { return Fd; }
  bool Open() const { return Fd >= 0; }
  // The descriptor, no longer owned here.
  int Release() {
    int fd = Fd;
    Fd = -1;
    return fd;
  }
  // Closes what is held and holds fd instead.
  void Reset(int fd) {
    if (Fd >= 0 && Fd != fd) close(Fd);
    Fd = fd;
  }
  void Close() { Reset(-1); }

 private:
  int Fd = -1;
};
