// PCBOARD.SYS with its USERS file, fed as PCBoard leaves them: the input's
// first 128 bytes are PCBOARD.SYS (the part the door reads), the rest USERS.
#include "kit.h"
#include "setup/doorstate.h"
#include "setup/dropfiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzNewInput();
  size_t sys = size < 128 ? size : 128;
  FuzzWriteFile("PCBOARD.SYS", data, sys);
  FuzzWriteFile("USERS", data + sys, size - sys);
  DoorState.DropFileDir = Text(FuzzDir());
  FuzzRun(ReadPcboardSys);
  FuzzCheckCallerTexts();
  return 0;
}
