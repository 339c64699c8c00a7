// The line editor, fed a network caller's typing as the line's receiver hands
// it over: in pieces no larger than the room the driver offers, through flow
// control, the Enter rule and (first byte's high bit set) the catcher of
// cursor reports, into the receive ring. The first byte's low seven bits are
// the longest line the prompt takes. When the typing is all in, the caller
// stays on the line and says nothing, a paused line stays paused, and the
// clock runs on: the door must end by its call's limits, and no byte offered
// within the room may find the ring full.
#include <cstdlib>

#include "callctl/limits.h"
#include "console/console.h"
#include "kit.h"
#include "platform/line/line.h"
#include "platform/runtime/clock.h"
#include "serial/port.h"
#include "setup/doorstate.h"

namespace {
const uint8_t* Typed = nullptr;
size_t TypedLeft = 0;
LineEvents Events;

// A clock that moves on a second at every look, from noon: the limits come
// in a few hundred looks. Ticks go with it.
int32_t Seconds = 12 * 3600;
int32_t LastTyped = 0;  // when the door last had typing of the caller's still to read
constexpr int32_t LimitsAtMost = 10 * 60;  // inactivity (3 minutes) and the ending, with room to spare

ClockTime Look() {
  ++Seconds;
  if (TypedLeft > 0 || ByteWaiting()) LastTyped = Seconds;
  FuzzCheck(Seconds - LastTyped <= LimitsAtMost, "the door outlives its call's limits");
  return ClockTime{Seconds / 3600 % 24, Seconds / 60 % 60, Seconds % 60, 0};
}
ClockDate Day() { return ClockDate{2025, 12, 21}; }
uint32_t Ticks() {
  Look();
  return static_cast<uint32_t>(Seconds) * 18;
}
void Pause(int ms) { Seconds += ms / 1000; }
const ClockSource RunningClock{Look, Day, Ticks, Pause};

// Whenever the driver looks at the line, the receiver hands over what the
// ring has room for, up to a piece of 64.
bool Carrier() {
  int room = Events.Room();
  if (TypedLeft > 0 && room > 0) {
    size_t piece = TypedLeft < 64 ? TypedLeft : 64;
    if (piece > static_cast<size_t>(room)) piece = static_cast<size_t>(room);
    const uint8_t* at = Typed;
    Typed += piece;
    TypedLeft -= piece;
    Events.Received(at, static_cast<int>(piece));
  }
  return true;
}
int Write(const uint8_t*, int count) { return count; }
void Wait(bool, int) {}
void Close() {}

bool Open(const LineChoice&, const Text&, const LineEvents& events, LineDevice& device, Text&) {
  Events = events;
  device = LineDevice{Write, Wait, Carrier, nullptr, Close};
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzNewInput();
  if (size == 0) return 0;
  int maximum = data[0] & 0x7F;
  const bool catching = (data[0] & 0x80) != 0;
  Typed = data + 1;
  TypedLeft = size - 1;
  Seconds = LastTyped = 12 * 3600;
  SetClockSource(&RunningClock);
  setenv("SAGEPOST_LINE", "fd:3", 1);
  SetLineOpener(Open);
  Text problem;
  OpenPort(LineChoiceFromEnvironment(), 1, 0, problem);
  SetSendHeldHook(WatchLimitsWhileHeld);
  const uint8_t xon = 0x11;
  Events.Received(&xon, 1);  // no pause left by the input before
  if (catching) CatchCursorReports(2, SteadyMilliseconds() + 3600 * 1000);
  DoorState.BaudRate = 38400;
  DoorState.CallStartTime = CallTime{12, 0, 0, 0};
  const uint32_t dropped = ReceivedBytesDropped();
  int limit = maximum <= 0 ? 80 : maximum;
  int code = FuzzRun([limit, maximum] {
    for (;;) {
      Text line = InputLine(maximum);
      FuzzCheck(line.Length <= limit, "a line longer than the prompt takes");
      FuzzCheck(FuzzPrintable(line.View()), "a control byte in a typed line");
    }
  });
  FuzzCheck(code == 0, "the door ended otherwise than by its call's limits");
  FuzzCheck(ReceivedBytesDropped() == dropped, "a byte offered within the room found the ring full");
  ClosePort();
  return 0;
}
