#include "platform/base/cmdline.h"

namespace {
int Argc = 0;
char** Argv = nullptr;
}

void SetCommandLine(int argc, char** argv) {
  Argc = argc;
  Argv = argv;
}

int ParamCount() { return Argc > 0 ? Argc - 1 : 0; }

Text ParamStr(int n) {
  if (n < 1 || n >= Argc || Argv == nullptr) return Text{};
  return Text(Argv[n]);
}
