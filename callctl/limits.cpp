#include "callctl/limits.h"

#include "console/console.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/exitpath.h"
#include "platform/runtime/idle.h"
#include "platform/runtime/log.h"

namespace {
[[noreturn]] void EndCall(const Text& message, int pauseMilliseconds, const char* cause) {
  LogEnding(LogLevel::Info, cause);
  MoveCursor(1, 23);
  SetColour(14, 0);
  WriteLine("");
  WriteLine(message);
  if (pauseMilliseconds > 0) Delay(pauseMilliseconds);
  EndProgram(0);
}
}  // namespace

int32_t ElapsedSeconds(int32_t base, int32_t now) {
  return now >= base ? now - base : now + 86400 - base;
}

int32_t SecondsToNextCallCheck(int32_t now, int32_t tickBase, int32_t callStart, int16_t minutesLeft) {
  int32_t due = 61 - ElapsedSeconds(tickBase, now);
  if (due < 1) due = 1;
  // The minutes on change only where a whole minute since the start is full;
  // before the tick there are at most two such moments.
  int32_t on = ElapsedSeconds(callStart, now);
  for (int32_t at = 60 - on % 60; at < due; at += 60) {
    int16_t minutesOn = static_cast<int16_t>((on + at) % 86400 / 60);
    if (static_cast<int16_t>(minutesLeft - minutesOn) < 1) return at;
  }
  return due;
}

void CarrierEnding() { EndCall("Loss of Carrier Detected!  Returning to BBS!", 0, "loss of carrier"); }
void InactivityEnding() { EndCall("Keyboard input time has expired!", 1000, "keyboard inactivity"); }
void TimeEnding() { EndCall("Sorry, your time has expired!", 1000, "time used up"); }
