#include "callctl/limits.h"

#include "callctl/status.h"
#include "console/console.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/exitpath.h"
#include "platform/runtime/idle.h"
#include "platform/runtime/log.h"
#include "serial/port.h"
#include "setup/doorstate.h"

namespace {
[[noreturn]] void EndCall(const Text& message, int pauseMilliseconds, const char* cause) {
  LogEnding(LogLevel::Info, cause);
  // The message, its pause and the close share the few seconds an ending
  // waits for a line that takes nothing.
  GiveUpSendsAfter(EndingSendMilliseconds);
  MoveCursor(1, 23);
  SetColour(14, 0);
  WriteLine("");
  WriteLine(message);
  if (pauseMilliseconds > 0) Delay(pauseMilliseconds);
  EndProgram(0);
}

// The wait for a key in progress, if any.
CallWatch* KeyWait = nullptr;
// A hold outside a wait for a key, counted from its beginning.
CallWatch HeldWatch;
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

CallWatch StartCallWatch() { return CallWatch{SecondsSinceMidnight(), 0}; }

void CheckCallLimits(CallWatch& watch) {
  if (ElapsedSeconds(watch.TickBase, SecondsSinceMidnight()) > 60) {
    DrawStatusLine(false);
    watch.TickBase = SecondsSinceMidnight();
    if (++watch.InactivityTicks >= 3) InactivityEnding();
  }
  if (MinutesRemaining() < 1) TimeEnding();
}

KeyWaitInProgress::KeyWaitInProgress(CallWatch& watch) : Outer(KeyWait) { KeyWait = &watch; }

KeyWaitInProgress::~KeyWaitInProgress() { KeyWait = Outer; }

void WatchLimitsWhileHeld(bool holdBegins) {
  if (DoorState.BaudRate != 0 && !CarrierPresent()) CarrierEnding();
  if (KeyWait != nullptr) {
    CheckCallLimits(*KeyWait);
    return;
  }
  if (holdBegins) HeldWatch = StartCallWatch();
  CheckCallLimits(HeldWatch);
}

void CarrierEnding() { EndCall("Loss of Carrier Detected!  Returning to BBS!", 0, "loss of carrier"); }
void InactivityEnding() { EndCall("Keyboard input time has expired!", 1000, "keyboard inactivity"); }
void TimeEnding() { EndCall("Sorry, your time has expired!", 1000, "time used up"); }
