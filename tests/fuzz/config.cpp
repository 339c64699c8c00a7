// The configuration reader, fed a configuration file as the BBS names it on
// the command line; a drop-file directory it names is read like any other.
#include "kit.h"
#include "platform/base/cmdline.h"
#include "setup/config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzNewInput();
  FuzzWriteFile("node.cfg", data, size);
  static char program[] = "sagepost";
  static char config[] = "node.cfg";
  static char* argv[] = {program, config, nullptr};
  SetCommandLine(2, argv);
  FuzzRun(ReadConfiguration);
  FuzzCheckCallerTexts();
  return 0;
}
