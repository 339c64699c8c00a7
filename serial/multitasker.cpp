#include "serial/multitasker.h"

#include "platform/host.h"
#include "platform/idle.h"
#include "setup/doorstate.h"

namespace {
bool DesqviewPresent(const HostAnswers& a) { return a.DesqviewAl != 0xFF; }
bool WindowsPresent(const HostAnswers& a) {
  switch (a.MultiplexAl) {
    case 0x00: case 0x01: case 0x02: case 0x80: case 0xFF: return false;
    default: return true;
  }
}
bool Os2v20Present(const HostAnswers& a) { return a.DosMajor >= 20 && a.DosMinor < 10; }
bool Os2v21Present(const HostAnswers& a) { return a.DosMajor >= 20 && a.DosMinor >= 10; }
bool LinuxPresent(const HostAnswers& a) { return a.LinuxKernel; }

using Detection = bool (*)(const HostAnswers&);
constexpr Detection DetectionTable[] = {nullptr,       DesqviewPresent, WindowsPresent,
                                        Os2v20Present, Os2v21Present,   LinuxPresent};

void NoIdle(int64_t) {}
// The wait's sleep: until a key, a byte from the caller, or its next check.
void KernelSleep(int64_t wakeBy) { IdleWaitUntil(wakeBy); }

// The DOS hosts' release calls have no counterpart here; should one ever be
// chosen, the kernel's sleep is the way to give up the processor.
using Idle = void (*)(int64_t);
constexpr Idle IdleTable[] = {NoIdle, KernelSleep, KernelSleep, KernelSleep, KernelSleep,
                              KernelSleep};
}  // namespace

int16_t DecideMultitasker(const HostAnswers& answers) {
  for (int16_t code = 1; code <= HostCode::Linux; ++code)
    if (DetectionTable[code](answers)) return code;
  return HostCode::None;
}

int16_t DetectMultitasker() { return DecideMultitasker(QueryHost()); }

void ReleaseTimeSlice(int64_t wakeBy) {
  int16_t code = DoorState.Multitasker;
  if (code < 0 || code > HostCode::Linux) return;
  IdleTable[code](wakeBy);
}
