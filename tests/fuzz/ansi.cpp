// The local ANSI interpreter, fed as the console feeds it: every byte the door
// writes locally, one at a time, a sequence running on from one write into
// the next. The cursor never leaves the window, whatever the bytes.
#include "console/ansi.h"
#include "kit.h"
#include "platform/terminal/screen.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzNewInput();
  const TextScreen& s = LocalScreen;
  for (size_t i = 0; i < size; ++i) {
    LocalWriteChar(data[i]);
    FuzzCheck(s.CursorX >= s.WindowLeft && s.CursorX <= s.WindowRight && s.CursorY >= s.WindowTop &&
                  s.CursorY <= s.WindowBottom,
              "the cursor left the window");
  }
  return 0;
}
