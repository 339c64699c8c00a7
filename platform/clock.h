// Time of day, date, the 18.2 Hz tick counter and delays, from the system
// clock. Unit tests may stand in a clock of their own through SetClockSource.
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
// The BIOS-style tick counter, about 18.2 ticks per second; callers use its low 16 bits.
uint32_t TickCount();
// Milliseconds until the tick counter next changes (for sleeping instead of spinning).
int MillisecondsToNextTick();
// Pauses; the local screen is brought up to date first.
void Delay(int milliseconds);

struct ClockSource {
  ClockTime (*TimeOfDay)();
  ClockDate (*Today)();
  uint32_t (*TickCount)();
  void (*Delay)(int milliseconds);
};
// nullptr puts the system clock back.
void SetClockSource(const ClockSource* source);
