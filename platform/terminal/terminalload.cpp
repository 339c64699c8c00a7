// The program's side of the local terminal: the terminal module is loaded
// when a terminal is there to draw on, and every operation goes to it.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/runtime/exitpath.h"
#include "platform/terminal/terminal.h"
#include "platform/terminal/terminalmodule.h"

namespace {
const TerminalModule* Module = nullptr;
bool Tried = false;
const char* Reason = "sagepost-terminal.so is not installed";

// The same choice as the module makes: the terminal that SAGEPOST_SYSOP_TTY
// names (the module reports one it cannot open), else standard input and
// output when both are a terminal and not the caller's line.
bool TerminalThere(bool stdioIsCallerLine) {
  const char* tty = std::getenv("SAGEPOST_SYSOP_TTY");
  if (tty != nullptr && tty[0] != '\0') return true;
  return !stdioIsCallerLine && isatty(0) && isatty(1);
}

const TerminalModule* TryLoad(const char* path) {
  void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    Reason = dlerror();
    return nullptr;
  }
  auto* m = static_cast<const TerminalModule*>(dlsym(handle, SAGEPOST_TERMINAL_MODULE_SYMBOL));
  if (m == nullptr || std::strcmp(m->Version, SAGEPOST_VERSION) != 0) {
    Reason = "sagepost-terminal.so belongs to another version of the door";
    dlclose(handle);
    return nullptr;
  }
  return m;
}

// Next to the program first (the build tree), then the program's library
// directory relative to it, then where it was installed.
const TerminalModule* Load() {
  static constexpr char Name[] = "sagepost-terminal.so";
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  char path[PATH_MAX + 256];
  if (n > 0) {
    exe[n] = '\0';
    char* slash = std::strrchr(exe, '/');
    if (slash != nullptr) *slash = '\0';
    static const char* const dirs[] = {".", SAGEPOST_MODULE_DIR_FROM_BIN};
    for (const char* dir : dirs) {
      std::snprintf(path, sizeof path, "%s/%s/%s", exe, dir, Name);
      if (access(path, R_OK) == 0) return TryLoad(path);
    }
  }
  std::snprintf(path, sizeof path, "%s/%s", SAGEPOST_MODULE_DIR, Name);
  if (access(path, R_OK) == 0) return TryLoad(path);
  return nullptr;
}

// At the program's end the terminal shows what the door showed last and
// gets its modes back.
void EndTerminal() {
  TerminalRefresh();
  TerminalClose();
}
}  // namespace

void TerminalOpen(bool stdioIsCallerLine) {
  if (!Tried) {
    if (!TerminalThere(stdioIsCallerLine)) return;
    Tried = true;
    Module = Load();
    if (Module == nullptr) {
      std::fprintf(stderr, "sagepost: the sysop's terminal cannot be used: %s\n", Reason);
      return;
    }
  }
  if (Module == nullptr) return;
  Module->Open(stdioIsCallerLine);
  if (Module->Present()) AtProgramEnd(EndTerminal);
}

bool TerminalPresent() { return Module != nullptr && Module->Present(); }

void TerminalRefresh() {
  if (Module != nullptr) Module->Refresh();
}

void TerminalPollKeys() {
  if (Module != nullptr) Module->PollKeys();
}

void TerminalClose() {
  if (Module != nullptr) Module->Close();
}

int TerminalSuspend() { return Module != nullptr ? Module->Suspend() : -1; }

void TerminalResume() {
  if (Module != nullptr) Module->Resume();
}
