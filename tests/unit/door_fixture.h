// A fresh door for each unit test: default DoorState, a blank local screen in
// the call's layout, a stand-in clock, and an exit path that never ends the
// test unnoticed. What must end the program runs in a child process of the
// test (EndInChild), which it ends as it would end the door: nothing unwinds
// through the door's code.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "console/ansi.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/exitpath.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/screen.h"
#include "setup/doorstate.h"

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

// An end nobody expected: the test fails here, loudly, instead of the
// process ending with the door's exit code as though the test had passed.
[[noreturn]] inline void UnexpectedEnd(int code) {
  std::fprintf(stderr, "the program ended (exit code %d) where the test did not expect it\n", code);
  std::abort();
}

// Runs step in a child process, where it must end the program; atEnd runs
// there as the program ends (checks of what the end left: the screen, the
// door's state, files), and a check that fails there fails the child. Gives
// the child's exit code: the program's, 255 when a check failed, 254 when
// the step came back instead of ending.
inline std::function<void()> AtChildEnd;
[[noreturn]] inline void EndChild(int code) {
  if (AtChildEnd) AtChildEnd();
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(::testing::Test::HasFailure() ? 255 : code);
}
template <typename F, typename C>
int EndInChild(F&& step, C&& atEnd) {
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t child = fork();
  if (child == 0) {
    AtChildEnd = atEnd;
    SetEndProgramHook(EndChild);
    step();
    std::fprintf(stderr, "the program did not end\n");
    std::fflush(stdout);
    _exit(254);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) {
    ADD_FAILURE() << "no child process for the step";
    return -1;
  }
  if (!WIFEXITED(status)) {
    ADD_FAILURE() << "the child ended by signal " << WTERMSIG(status);
    return -1;
  }
  int code = WEXITSTATUS(status);
  if (code == 255) ADD_FAILURE() << "a check at the end failed (above)";
  if (code == 254) ADD_FAILURE() << "the program did not end";
  return code;
}
template <typename F>
int EndInChild(F&& step) {
  return EndInChild(step, [] {});
}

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
    SetEndProgramHook(UnexpectedEnd);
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
