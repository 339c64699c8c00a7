// The line editor, fed a network caller's typing as the line's receiver hands
// it over: in pieces, through flow control and the Enter rule, into the
// receive ring. The first byte is the longest line the prompt takes. When the
// typing is all in, the caller hangs up, which ends the door.
#include <cstdlib>

#include "console/console.h"
#include "kit.h"
#include "platform/line/line.h"
#include "serial/port.h"
#include "setup/doorstate.h"

namespace {
const uint8_t* Typed = nullptr;
size_t TypedLeft = 0;
LineEvents Events;

// The receiver hands over a piece whenever the ring has been read empty;
// the carrier goes once all was typed and read.
bool Carrier() {
  if (TypedLeft == 0) return ByteWaiting();
  if (!ByteWaiting()) {
    int piece = TypedLeft < 64 ? static_cast<int>(TypedLeft) : 64;
    const uint8_t* at = Typed;
    Typed += piece;
    TypedLeft -= static_cast<size_t>(piece);
    Events.Received(at, piece);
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
  int maximum = data[0];
  Typed = data + 1;
  TypedLeft = size - 1;
  setenv("SAGEPOST_LINE", "fd:3", 1);
  SetLineOpener(Open);
  Text problem;
  OpenPort(LineChoiceFromEnvironment(), 1, 0, problem);
  DoorState.BaudRate = 38400;
  int limit = maximum <= 0 ? 80 : maximum;
  FuzzRun([limit, maximum] {
    for (;;) {
      Text line = InputLine(maximum);
      FuzzCheck(line.Length <= limit, "a line longer than the prompt takes");
      FuzzCheck(FuzzPrintable(line.View()), "a control byte in a typed line");
    }
  });
  ClosePort();
  return 0;
}
