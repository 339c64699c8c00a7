// The sysop's command processor for a drop to DOS: COMSPEC, else SHELL, else
// /bin/sh, started with no arguments in the given directory on the terminal
// the sysop is at, and waited for. Where it runs is a backend: by default the
// door's own local terminal, this process starting it; another backend (a
// console attached from elsewhere, which runs it in its own process) stands
// in through SetShellBackend.
#pragma once

struct ShellBackend {
  // Runs the command processor and returns once it has ended. A program that
  // cannot be started is not reported. A termination signal meanwhile ends
  // the door through its exit path, with the command processor ended first.
  // callerGone (may be nullptr), asked at every wake-up by a backend whose
  // shell runs elsewhere: once it holds, the backend hangs that shell up
  // and returns. The local terminal's shell is the sysop's at hand, and
  // runs on whatever the caller does.
  void (*Run)(const char* directory, bool (*callerGone)());
};

// nullptr puts the local terminal's backend back.
void SetShellBackend(const ShellBackend* backend);
void RunCommandProcessor(const char* directory, bool (*callerGone)() = nullptr);
// The local terminal's way, whatever the backend (a backend that finds its
// own terminal gone hands over to it). hangUp, asked at every wake-up while
// the command processor runs, may end it as a termination signal does,
// without ending this program.
void RunCommandProcessorOnLocalTerminal(const char* directory, bool (*hangUp)() = nullptr);
// True while RunCommandProcessor has not returned.
bool CommandProcessorRunning();

// The program a drop to DOS starts, from this process's environment.
const char* CommandProcessorPath();
