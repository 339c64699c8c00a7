#include "platform/runtime/clock.h"

#include <ctime>

namespace {
// The PC timer ran at 1193180 / 65536 ticks per second.
constexpr long long TickNumerator = 1193180;
constexpr long long TickDenominator = 65536;

const ClockSource* Source = nullptr;

timespec Monotonic() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts;
}

// Ticks since boot, in units that cannot overflow for centuries of uptime.
long long TicksAt(const timespec& ts) {
  long long units = static_cast<long long>(ts.tv_sec) * TickNumerator +
                    static_cast<long long>(ts.tv_nsec) * TickNumerator / 1000000000LL;
  return units / TickDenominator;
}

uint32_t SystemTicks() { return static_cast<uint32_t>(TicksAt(Monotonic())); }
}  // namespace

void SetClockSource(const ClockSource* source) { Source = source; }

const ClockSource* ClockSourceInUse() { return Source; }

ClockTime TimeOfDay() {
  if (Source != nullptr) return Source->TimeOfDay();
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  // The door looks at the clock several times for each key; the local time
  // of one second is worked out once.
  thread_local time_t second = -1;
  thread_local tm local{};
  if (ts.tv_sec != second) {
    localtime_r(&ts.tv_sec, &local);
    second = ts.tv_sec;
  }
  return ClockTime{local.tm_hour, local.tm_min, local.tm_sec,
                   static_cast<int>(ts.tv_nsec / 10000000)};
}

ClockDate Today() {
  if (Source != nullptr) return Source->Today();
  time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  return ClockDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

int32_t SecondsSinceMidnight() {
  ClockTime t = TimeOfDay();
  return t.Hour * 3600 + t.Minute * 60 + t.Second;
}

int64_t WallClockSeconds() { return static_cast<int64_t>(time(nullptr)); }

int UtcOffsetMinutes() {
  time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  return static_cast<int>(local.tm_gmtoff / 60);
}

uint32_t TickCount() {
  if (Source != nullptr) return Source->TickCount();
  return SystemTicks();
}

int MillisecondsToNextTick() {
  if (Source != nullptr) return 1;
  timespec now = Monotonic();
  long long tick = TicksAt(now);
  // Where the next tick starts, in seconds; a double is exact enough for a sleep.
  double next = static_cast<double>(tick + 1) * TickDenominator / TickNumerator;
  double current = static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
  int ms = static_cast<int>((next - current) * 1000.0) + 1;
  return ms < 1 ? 1 : ms;
}

int64_t SteadyMilliseconds() {
  timespec now = Monotonic();
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// A stand-in clock has no sub-second time and moves on when it is looked
// at: its deadlines are now, so a sleep only looks.
int64_t DeadlineAfterSeconds(const ClockTime& now, int32_t seconds) {
  if (Source != nullptr) return SteadyMilliseconds();
  return SteadyMilliseconds() + static_cast<int64_t>(seconds) * 1000 - now.Hundredths * 10;
}

int64_t DeadlineAfterTicks(int ticks) {
  if (Source != nullptr) return SteadyMilliseconds();
  timespec now = Monotonic();
  long long due = TicksAt(now) + ticks;
  // The first millisecond at which the tick counter reads due.
  long long ms = (due * TickDenominator * 1000 + TickNumerator - 1) / TickNumerator;
  return static_cast<int64_t>(ms) + 1;
}
