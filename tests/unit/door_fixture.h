// A fresh door for each unit test: default DoorState, a blank local screen in
// the call's layout, a stand-in clock and an exit path that comes back to the
// test as an exception instead of ending the process.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "console/ansi.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/exitpath.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/screen.h"
#include "setup/doorstate.h"

struct ProgramEnded {
  int ExitCode;
};

// The stand-in clock: each look at the time of day moves it on by StepSeconds,
// so that a wait with nobody typing runs into its limits without real time.
struct FakeClock {
  static inline int32_t Seconds = 12 * 3600;
  static inline int StepSeconds = 0;
  static inline ClockDate Date{1995, 8, 10};
  static inline uint32_t Ticks = 0;
  static inline int DelayedMilliseconds = 0;

  static ClockTime Time() {
    int32_t s = Seconds % 86400;
    Seconds = (Seconds + StepSeconds) % 86400;
    return ClockTime{s / 3600, s / 60 % 60, s % 60, 0};
  }
  static ClockDate Day() { return Date; }
  static uint32_t Tick() { return ++Ticks; }
  static void Pause(int ms) { DelayedMilliseconds += ms; }
  static inline const ClockSource Source{Time, Day, Tick, Pause};
};

inline void ThrowProgramEnded(int code) { throw ProgramEnded{code}; }

class DoorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DoorState = DoorRecord{};
    ScreenReset(LocalScreen);
    ScreenSetWindow(LocalScreen, 1, 1, 80, 23);
    AnsiState = AnsiInterpreter{};
    FakeClock::Seconds = 12 * 3600;
    DoorState.CallStartTime = CallTime{12, 0, 0, 0};
    FakeClock::StepSeconds = 0;
    FakeClock::DelayedMilliseconds = 0;
    SetClockSource(&FakeClock::Source);
    SetEndProgramHook(ThrowProgramEnded);
    while (LocalKeyPressed()) LocalReadKey();
  }
  void TearDown() override {
    SetClockSource(nullptr);
    SetEndProgramHook(nullptr);
    while (LocalKeyPressed()) LocalReadKey();
  }

  static void Type(std::string_view keys) {
    PushLocalKeys(reinterpret_cast<const uint8_t*>(keys.data()), static_cast<int>(keys.size()));
  }

  // Characters of a screen row, as CP437 bytes.
  static std::string Row(int row, int from = 1, int to = 80) {
    std::string s;
    for (int x = from; x <= to; ++x) s += static_cast<char>(ScreenReadCell(LocalScreen, x, row).Char);
    return s;
  }

  // Text of the whole screen, rows joined by newlines, trailing blanks cut.
  static std::string ScreenText() {
    std::string all;
    for (int y = 1; y <= ScreenRows; ++y) {
      std::string r = Row(y);
      r.erase(r.find_last_not_of(' ') + 1);
      all += r + "\n";
    }
    return all;
  }
};

// Runs f, which must end the program; gives the exit code.
template <typename F>
int ExitCodeOf(F&& f) {
  try {
    f();
  } catch (const ProgramEnded& e) {
    return e.ExitCode;
  }
  ADD_FAILURE() << "the program did not end";
  return -1;
}
