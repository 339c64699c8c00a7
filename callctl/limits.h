// The limits watched while the door waits for a key, and the endings they force.
#pragma once
#include <cstdint>

// The call's endings: message on both sides, a pause, exit code 0.
[[noreturn]] void CarrierEnding();
[[noreturn]] void InactivityEnding();
[[noreturn]] void TimeEnding();

// Seconds from base to now, across one midnight.
int32_t ElapsedSeconds(int32_t base, int32_t now);
