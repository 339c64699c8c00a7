// An in-memory caller's line for the driver's tests: what the door writes is
// kept, the line can be made full, gone or without carrier, and received
// bytes are handed in as the receiver would hand them.
#pragma once
#include <cstdlib>
#include <string>
#include <string_view>

#include "door_fixture.h"
#include "platform/line/line.h"
#include "serial/port.h"

struct MemoryLine {
  static inline std::string Sent;
  static inline int Writes = 0;
  static inline int FullAttempts = 0;  // writes that find the line full before it takes bytes
  static inline int MaxPerWrite = 1 << 20;
  static inline int FullAfter = -1;    // the line takes nothing more once it has taken this many bytes
  static inline bool Gone = false;     // writes fail
  static inline bool Carrier = true;
  static inline bool Refuse = false;   // the line cannot be opened
  static inline int Waits = 0;
  static inline void (*OnWait)(int waits) = nullptr;
  static inline int32_t Rate = -1;
  static inline int LineControl = -2;
  static inline int Formats = 0;
  static inline bool Closed = false;
  static inline bool ClearToSend = true;  // CTS on a serial device
  static inline int Unsent = 0;           // bytes a serial device holds; each wait sends one
  static inline LineEvents Events;

  static void Reset() {
    Sent.clear();
    Writes = FullAttempts = Waits = Formats = 0;
    MaxPerWrite = 1 << 20;
    FullAfter = -1;
    Gone = Refuse = Closed = false;
    ClearToSend = true;
    Unsent = 0;
    Carrier = true;
    OnWait = nullptr;
    Rate = -1;
    LineControl = -2;
  }

  static int Write(const uint8_t* data, int count) {
    if (Gone) return -1;
    if (FullAttempts > 0) {
      --FullAttempts;
      return 0;
    }
    int n = count < MaxPerWrite ? count : MaxPerWrite;
    if (FullAfter >= 0 && n > FullAfter - static_cast<int>(Sent.size())) n = FullAfter - static_cast<int>(Sent.size());
    if (n <= 0) return 0;
    Sent.append(reinterpret_cast<const char*>(data), static_cast<size_t>(n));
    ++Writes;
    return n;
  }
  static void Wait(bool, int) {
    ++Waits;
    if (Unsent > 0) --Unsent;
    if (OnWait != nullptr) OnWait(Waits);
  }
  static bool HasCarrier() { return Carrier; }
  static void SetFormat(int32_t rate, int lineControl) {
    Rate = rate;
    LineControl = lineControl;
    ++Formats;
  }
  static void Close() { Closed = true; }
  static bool Cts() { return ClearToSend; }
  static int StillUnsent() { return Unsent; }

  static bool Open(const LineChoice& choice, const Text&, const LineEvents& events, LineDevice& device, Text& reason) {
    if (Refuse) {
      reason = Text("Permission denied");
      return false;
    }
    Events = events;
    device = LineDevice{Write, Wait, HasCarrier, SetFormat, Close};
    if (choice.Kind == LineKind::Com) {
      device.ClearToSend = Cts;
      device.Unsent = StillUnsent;
    }
    return true;
  }

  // Bytes as the receiver hands them to the driver.
  static void Receive(std::string_view bytes) {
    Events.Received(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
  }
  static void HangUp() { Events.HungUp(); }
};

// A door with the in-memory line open as the kind named (SAGEPOST_LINE).
class LineTest : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    MemoryLine::Reset();
    SetLineOpener(MemoryLine::Open);
  }
  void TearDown() override {
    MemoryLine::Carrier = false;  // nothing left gathered may hold the close
    ClosePort();
    SetLineOpener(nullptr);
    unsetenv("SAGEPOST_LINE");
    unsetenv("SAGEPOST_CHARSET");
    DoorTest::TearDown();
  }

  static void Open(const char* kind, int16_t port = 1) {
    setenv("SAGEPOST_LINE", kind, 1);
    Text problem;
    OpenPort(LineChoiceFromEnvironment(), port, 0, problem);
    if (PortOpen()) MemoryLine::Receive("\x11");  // a pause left by an earlier test ends
    MemoryLine::Sent.clear();
    MemoryLine::Writes = 0;
  }

  // The screen's rows run together, so a report that wraps reads whole.
  static std::string ScreenFlat() {
    std::string all;
    for (int y = 1; y <= ScreenRows; ++y) all += Row(y);
    return all;
  }

  static std::string Drain() {
    std::string s;
    while (ByteWaiting()) s += static_cast<char>(ReadByte());
    return s;
  }
};
