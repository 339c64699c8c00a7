// The colour-code writer, fed a posting's text as the board screen writes it:
// up to a whole text of any bytes, with colour on (an ANSI caller) and off.
#include "board/coded.h"
#include "kit.h"
#include "setup/doorstate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzNewInput();
  if (size == 0) return 0;
  // The first byte says whether the caller takes colour.
  DoorState.GraphicsMode = (data[0] & 1) != 0;
  Text t(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  WriteCoded(t);
  FuzzCheck(VisibleLength(t) <= t.Length, "codes made a text longer");
  return 0;
}
