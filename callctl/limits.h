// The limits watched while the door waits for a key, and the endings they force.
#pragma once
#include <cstdint>

// The call's endings: message on both sides, a pause, exit code 0.
[[noreturn]] void CarrierEnding();
[[noreturn]] void InactivityEnding();
[[noreturn]] void TimeEnding();

// Seconds from base to now, across one midnight.
int32_t ElapsedSeconds(int32_t base, int32_t now);

// Whole seconds from now until the first second at which the wait's
// inactivity tick (more than 60 seconds past the tick base) or its
// remaining-time check (fewer than 1 of minutesLeft left since the call
// started) comes due; times are seconds since midnight. The wait may sleep
// until then: no check can come out otherwise before it.
int32_t SecondsToNextCallCheck(int32_t now, int32_t tickBase, int32_t callStart, int16_t minutesLeft);

// One wait's count of inactivity: its tick base and its ticks.
struct CallWatch {
  int32_t TickBase = 0;
  int16_t InactivityTicks = 0;
};
// A fresh count from now.
CallWatch StartCallWatch();
// One polling pass's checks: an inactivity tick once more than 60 seconds
// have passed since the tick base (the status area refreshed; the third
// tick ends the call), then the remaining time.
void CheckCallLimits(CallWatch& watch);

// While it lives, a wait for a key is in progress with this watch; time the
// door is held meanwhile (at a send) counts against it.
struct KeyWaitInProgress {
  explicit KeyWaitInProgress(CallWatch& watch);
  ~KeyWaitInProgress();
  CallWatch* Outer;  // the wait this one is inside of, if any
};

// The door is held where no key can end its wait: at a send the caller's
// line does not take (a caller who stops reading, a line paused by XOFF), at
// the board file's lock that another node holds. The call's limits are
// watched as in a wait for a key: the carrier, the inactivity of the wait in
// progress (outside one, counted from the hold's beginning), the time left.
// Called after each sleep of the hold; may end the call.
void WatchLimitsWhileHeld(bool holdBegins);
