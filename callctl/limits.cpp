#include "callctl/limits.h"

#include "console/console.h"
#include "platform/clock.h"
#include "platform/exitpath.h"

namespace {
[[noreturn]] void EndCall(const Text& message, int pauseMilliseconds) {
  MoveCursor(1, 23);
  SetColour(14, 0);
  WriteLine("");
  WriteLine(message);
  if (pauseMilliseconds > 0) Delay(pauseMilliseconds);
  EndProgram(0);
}
}  // namespace

int32_t ElapsedSeconds(int32_t base, int32_t now) {
  return now >= base ? now - base : now + 86400 - base;
}

void CarrierEnding() { EndCall("Loss of Carrier Detected!  Returning to BBS!", 0); }
void InactivityEnding() { EndCall("Keyboard input time has expired!", 1000); }
void TimeEnding() { EndCall("Sorry, your time has expired!", 1000); }
