// The door's one wait for a key, from the sysop's keyboard or the caller's line.
#include "callctl/limits.h"
#include "callctl/status.h"
#include "callctl/sysopkeys.h"
#include "console/console.h"
#include "platform/runtime/clock.h"
#include "platform/terminal/keyboard.h"
#include "serial/multitasker.h"
#include "serial/port.h"
#include "setup/doorstate.h"

namespace {
// Nothing but a key, the caller's line or a signal can change what the
// checks find before this moment, so the wait sleeps until it.
int64_t NextCallCheck(int32_t tickBase) {
  ClockTime t = TimeOfDay();
  int32_t now = t.Hour * 3600 + t.Minute * 60 + t.Second;
  const CallTime& s = DoorState.CallStartTime;
  int32_t start = s.Hour * 3600 + s.Minute * 60 + s.Second;
  return DeadlineAfterSeconds(t, SecondsToNextCallCheck(now, tickBase, start, DoorState.MinutesLeft));
}
}  // namespace

uint8_t WaitKey() {
  for (;;) {
    // What the caller is owed (the echo of the last key) goes out first, not
    // after the status area and the checks; whatever the line does not take
    // at once is left to the sleep, which holds the door at a paused line.
    // Keys that came with it are served first: a burst's echo goes out whole.
    if (!ByteReceived()) SendWhatTheLineTakes();
    // A new wait: fresh tick base, status redrawn, inactivity count cleared.
    CallWatch watch = StartCallWatch();
    DrawStatusLine(false);
    const bool remote = DoorState.BaudRate != 0;
    if (remote && !CarrierPresent()) CarrierEnding();

    {
      // The sleep may be held at a send the line does not take: that time
      // counts against this wait's limits too.
      KeyWaitInProgress waiting(watch);
      for (;;) {
        if (LocalKeyPressed()) break;
        if (remote && ByteWaiting()) break;
        // A caller who hangs up at a prompt must not hold the node until the
        // inactivity ending: the hang-up wakes the wait and ends the call here.
        if (remote && !CarrierPresent()) CarrierEnding();
        CheckCallLimits(watch);
        ReleaseTimeSlice(NextCallCheck(watch.TickBase));
      }
    }

    if (LocalKeyPressed()) {
      uint8_t key = HandleLocalKey();
      if (key != 0) return key;
      continue;  // a sysop key was served: the wait starts again
    }
    return ReadByte();
  }
}
