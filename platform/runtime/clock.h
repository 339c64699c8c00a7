// Time of day, date, the 18.2 Hz tick counter and the steady clock, from the
// system's clocks. Unit tests may stand in a clock of their own through
// SetClockSource (its Delay is the one that Delay in idle.h takes).
#pragma once
#include <cstdint>

struct ClockTime {
  int Hour = 0, Minute = 0, Second = 0, Hundredths = 0;
};
struct ClockDate {
  int Year = 0, Month = 0, Day = 0;
};

ClockTime TimeOfDay();
ClockDate Today();
// Seconds since midnight, hours * 3600 + minutes * 60 + seconds.
int32_t SecondsSinceMidnight();
// Seconds since 1970 on the system's clock, the one file times are kept on.
int64_t WallClockSeconds();
// Minutes that local time is ahead of UTC now (west of Greenwich: negative).
int UtcOffsetMinutes();
// The BIOS-style tick counter, about 18.2 ticks per second; callers use its low 16 bits.
uint32_t TickCount();
// Milliseconds until the tick counter next changes (for sleeping instead of spinning).
int MillisecondsToNextTick();

// The steady clock, in milliseconds, that the door's sleeps are timed by.
int64_t SteadyMilliseconds();
// The moment on the steady clock at which the time of day, read as now, will
// have moved on by seconds whole seconds (the start of that second).
int64_t DeadlineAfterSeconds(const ClockTime& now, int32_t seconds);
// The moment on the steady clock at which the tick counter will have changed
// ticks more times.
int64_t DeadlineAfterTicks(int ticks);

struct ClockSource {
  ClockTime (*TimeOfDay)();
  ClockDate (*Today)();
  uint32_t (*TickCount)();
  void (*Delay)(int milliseconds);
};
// nullptr puts the system clock back.
void SetClockSource(const ClockSource* source);
// The stand-in clock, nullptr when it is the system's.
const ClockSource* ClockSourceInUse();
