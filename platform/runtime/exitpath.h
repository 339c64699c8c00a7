// The one way out of the program: the registered exit procedure runs exactly
// once, then the clean-ups that the door's ends registered (the console
// socket's removal, the local terminal's modes given back), then the
// process ends.
#pragma once

#include "platform/runtime/wake.h"

void RegisterExitProc(void (*proc)());
// Clean-ups run at every end after the exit procedure, in the order given;
// at most four.
void AtProgramEnd(void (*cleanup)());
[[noreturn]] void EndProgram(int exitCode);

// SIGTERM and SIGHUP only raise the termination request (wake.h), which ends
// the door at its next wake-up, never in the middle of writing the board file.
void InstallSignalHandlers();
// Ends the program with exit code 0 when a termination signal has arrived.
void CheckTermination();

// For unit tests: EndProgram calls this instead of ending the process.
void SetEndProgramHook(void (*hook)(int exitCode));
