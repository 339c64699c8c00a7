// The receive side of the caller's line: the 1024-byte ring that the receiver
// fills beside the main line, the XON/XOFF pause it controls, and the Enter
// rule of network callers. The receiver alone writes bytes, the write index
// and the pause; the main line alone moves the read index.
#pragma once
#include <atomic>
#include <cstdint>

constexpr int RingSize = 1024;
constexpr uint8_t Xon = 0x11;
constexpr uint8_t Xoff = 0x13;

struct ReceiveRing {
  uint8_t Bytes[RingSize] = {};
  std::atomic<uint16_t> ReadIndex{0};
  std::atomic<uint16_t> WriteIndex{0};
};

inline uint16_t RingNext(uint16_t i) { return static_cast<uint16_t>((i + 1) % RingSize); }

inline bool RingWaiting(const ReceiveRing& r) {
  return r.ReadIndex.load(std::memory_order_acquire) != r.WriteIndex.load(std::memory_order_acquire);
}

// How many more bytes the ring can store now.
inline int RingRoom(const ReceiveRing& r) {
  int w = r.WriteIndex.load(std::memory_order_acquire);
  int i = r.ReadIndex.load(std::memory_order_acquire);
  return RingSize - 1 - (w - i + RingSize) % RingSize;
}

// Equal indices mean empty, so the ring holds 1023 unread bytes; a byte that
// finds it full is dropped. False when dropped.
inline bool RingStore(ReceiveRing& r, uint8_t b) {
  uint16_t w = r.WriteIndex.load(std::memory_order_relaxed);
  uint16_t next = RingNext(w);
  if (next == r.ReadIndex.load(std::memory_order_acquire)) return false;
  r.Bytes[w] = b;
  r.WriteIndex.store(next, std::memory_order_release);
  return true;
}

// The oldest byte; 255 with nothing changed when the ring is empty.
inline uint8_t RingTake(ReceiveRing& r) {
  uint16_t i = r.ReadIndex.load(std::memory_order_relaxed);
  if (i == r.WriteIndex.load(std::memory_order_acquire)) return 255;
  uint8_t b = r.Bytes[i];
  r.ReadIndex.store(RingNext(i), std::memory_order_release);
  return b;
}

// Only while no receiver runs (opening the line).
inline void RingClear(ReceiveRing& r) {
  r.ReadIndex.store(0);
  r.WriteIndex.store(0);
}

// One received byte through flow control into the ring: XOFF pauses output,
// XON resumes it, neither is stored; any other byte also resumes output.
// False when the byte found the ring full and was dropped.
inline bool ReceiveWithFlowControl(ReceiveRing& r, std::atomic<bool>& outputPaused, bool xonXoff,
                                   uint8_t b) {
  if (xonXoff && b == Xoff) {
    outputPaused.store(true);
    return true;
  }
  if (xonXoff && b == Xon) {
    outputPaused.store(false);
    return true;
  }
  outputPaused.store(false);
  return RingStore(r, b);
}

// Network callers' Enter: CR LF and CR NUL arrive as one CR, a lone LF as CR.
struct EnterFilter {
  bool AfterCr = false;
};

// The byte to pass on for b, or -1 when b is the second half of an Enter.
inline int FilterEnter(EnterFilter& f, uint8_t b) {
  bool afterCr = f.AfterCr;
  f.AfterCr = b == '\r';
  if (b == '\n' || b == 0) {
    if (afterCr) return -1;
    if (b == '\n') return '\r';
  }
  return b;
}
