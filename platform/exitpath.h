// The one way out of the program: the registered exit procedure runs exactly
// once, the local terminal gets its modes back, then the process ends.
#pragma once

void RegisterExitProc(void (*proc)());
// Clean-ups run at every end after the exit procedure, in the order given
// (the console socket's removal among them); at most four.
void AtProgramEnd(void (*cleanup)());
[[noreturn]] void EndProgram(int exitCode);

// SIGTERM and SIGHUP only raise a flag (and wake the idle wait); the door ends
// at its next wait, never in the middle of writing the board file.
void InstallSignalHandlers();
bool TerminationRequested();
// Ends the program with exit code 0 when a termination signal has arrived.
void CheckTermination();

// For unit tests: EndProgram calls this instead of ending the process.
void SetEndProgramHook(void (*hook)(int exitCode));
