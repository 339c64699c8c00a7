#include "platform/runtime/exitpath.h"

#include <csignal>
#include <cstdio>
#include <unistd.h>

#include "platform/runtime/idle.h"
#include "platform/runtime/log.h"
#include "platform/runtime/wake.h"

namespace {
void (*ExitProc)() = nullptr;
void (*EndHook)(int) = nullptr;
void (*Cleanups[4])() = {};
bool Ending = false;

void OnTerminationSignal(int sig) { RequestTermination(sig); }

const char* SignalName(int sig) {
  switch (sig) {
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    case SIGINT: return "SIGINT";
    case SIGQUIT: return "SIGQUIT";
    default: return "a signal";
  }
}
}  // namespace

void RegisterExitProc(void (*proc)()) { ExitProc = proc; }

void AtProgramEnd(void (*cleanup)()) {
  for (auto& c : Cleanups) {
    if (c == cleanup) return;
    if (c == nullptr) {
      c = cleanup;
      return;
    }
  }
}

void SetEndProgramHook(void (*hook)(int)) { EndHook = hook; }

void EndProgram(int exitCode) {
  if (!Ending) LogEnd(exitCode);
  if (EndHook != nullptr) {
    EndHook(exitCode);  // a test's hook does not come back
  }
  // An ending reached from inside the exit procedure (a line that fails while
  // the colour reset goes out) must not run it again.
  if (!Ending) {
    Ending = true;
    if (ExitProc != nullptr) ExitProc();
  }
  // Each clean-up once, even when an ending comes from inside one of them.
  for (auto& c : Cleanups) {
    void (*cleanup)() = c;
    c = nullptr;
    if (cleanup != nullptr) cleanup();
  }
  std::fflush(stdout);
  _exit(exitCode);
}

void InstallSignalHandlers() {
  struct sigaction sa {};
  sa.sa_handler = OnTerminationSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGQUIT, &sa, nullptr);
  // A caller who has gone shows up as a failed write, not as a signal; a
  // file-size limit (a quota, a BBS that limits its doors) as a write that
  // fails, which the board file reports like any other.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  // The door ends at its next wake-up, never in the middle of other work.
  AddAfterWake(CheckTermination);
}

void CheckTermination() {
  if (TerminationRequested() && !Ending) {
    LogEnding(LogLevel::Info, "signal ", SignalName(TerminationSignal()));
    EndProgram(0);
  }
}
