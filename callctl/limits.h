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
