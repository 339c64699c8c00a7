// What every fuzzing target shares: a scratch directory as the door's working
// directory, an exit path that comes back to the target instead of ending the
// process, a clock that stands still, and the door as start-up leaves it
// before each input.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Thrown by the door's exit path; the target catches it and takes the next
// input. The fuzzing build compiles the door's code with exceptions for this
// (CMakeLists.txt), so what the throw passes through cleans up after itself.
struct FuzzEnded {
  int ExitCode;
};

// Call first for every input: sets the run up the first time, then gives the
// door its defaults: DoorState as at program start, a blank local screen with
// the call's window (lines 1-23), the interpreter idle, no keys waiting.
void FuzzNewInput();

// The scratch directory, ending in '/'.
const std::string& FuzzDir();

// The door's working directory is the scratch directory while a step runs;
// libFuzzer's own (relative paths of its corpora) at all other times.
void FuzzEnterScratch();
void FuzzLeaveScratch();

// Writes the bytes as a file of the scratch directory, replacing it.
void FuzzWriteFile(const std::string& name, const uint8_t* data, size_t size);

// Runs a step of the door in the scratch directory. The exit code it ended
// the program with, or -1 when it returned.
template <typename Step>
int FuzzRun(Step&& step) {
  int code = -1;
  FuzzEnterScratch();
  try {
    step();
  } catch (const FuzzEnded& e) {
    code = e.ExitCode;
  }
  FuzzLeaveScratch();
  return code;
}

// A property of the door that must hold: when it does not, the run stops
// with a crash that libFuzzer reports and keeps the input for.
void FuzzCheck(bool holds, const char* what);

// No byte below 0x20 and no 0x7F: what may reach a screen from a text the
// door took from a file.
bool FuzzPrintable(std::string_view text);

// The caller's texts a drop file gave (name, alias, city, telephone) hold no
// control byte.
void FuzzCheckCallerTexts();
