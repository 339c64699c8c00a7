// A line-based drop file's reader, fed the file as its BBS leaves it in the
// node directory. What the reader takes never holds a control byte.
#include "kit.h"
#include "setup/doorstate.h"
#include "setup/dropfiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzNewInput();
  FuzzWriteFile(DROP_FILE_NAME, data, size);
  DoorState.DropFileDir = Text(FuzzDir());
  FuzzRun(DROP_FILE_READER);
  FuzzCheckCallerTexts();
  return 0;
}
