#include "serial/multitasker.h"

#include "platform/files/host.h"
#include "platform/runtime/idle.h"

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

}  // namespace

int16_t DecideMultitasker(const HostAnswers& answers) {
  for (int16_t code = 1; code <= HostCode::Linux; ++code)
    if (DetectionTable[code](answers)) return code;
  return HostCode::None;
}

int16_t DetectMultitasker() { return DecideMultitasker(QueryHost()); }

// Every host the door runs on gives up the processor in the kernel's sleep,
// whatever the detection found: the DOS hosts' release calls have no
// counterpart here, and a wait that did not sleep would spin.
void ReleaseTimeSlice(int64_t wakeBy) { IdleWaitUntil(wakeBy); }
