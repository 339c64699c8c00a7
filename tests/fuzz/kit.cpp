#include "kit.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <fcntl.h>
#include <unistd.h>

#include "console/ansi.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/exitpath.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/screen.h"
#include "setup/doorstate.h"

namespace {
std::string Dir;
int ScratchFd = -1, OwnFd = -1;

// 21 December 2025, noon, for every look at the clock; ticks move on so a
// wait that counts them comes to its end.
ClockTime Noon() { return ClockTime{12, 0, 0, 0}; }
ClockDate TestDay() { return ClockDate{2025, 12, 21}; }
uint32_t Ticks() {
  static uint32_t ticks = 0;
  return ++ticks;
}
void NoPause(int) {}
const ClockSource StillClock{Noon, TestDay, Ticks, NoPause};

[[noreturn]] void Ended(int code) { throw FuzzEnded{code}; }

void RemoveDir() {
  std::error_code ignored;
  std::filesystem::remove_all(Dir, ignored);
}

void SetUpOnce() {
  // In memory where there is such a place: the board's saves flush to the disk.
  const char* tmp = std::getenv("TMPDIR");
  std::string base = tmp != nullptr && *tmp != '\0' ? tmp : access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  std::string pattern = base + "/sagepost-fuzz-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr ||
      (ScratchFd = open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) < 0 ||
      (OwnFd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) < 0) {
    std::perror("sagepost fuzz: scratch directory");
    std::abort();
  }
  Dir = pattern + "/";
  std::atexit(RemoveDir);
  SetEndProgramHook(Ended);
  SetClockSource(&StillClock);
}
}  // namespace

void FuzzNewInput() {
  if (Dir.empty()) SetUpOnce();
  DoorState = DoorRecord{};
  ScreenReset(LocalScreen);
  ScreenSetWindow(LocalScreen, 1, 1, 80, 23);
  AnsiState = AnsiInterpreter{};
  while (LocalKeyPressed()) LocalReadKey();
}

const std::string& FuzzDir() { return Dir; }

void FuzzEnterScratch() { FuzzCheck(fchdir(ScratchFd) == 0, "cannot enter the scratch directory"); }
void FuzzLeaveScratch() { FuzzCheck(fchdir(OwnFd) == 0, "cannot leave the scratch directory"); }

void FuzzWriteFile(const std::string& name, const uint8_t* data, size_t size) {
  std::string path = Dir + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || (size > 0 && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0) {
    std::perror(path.c_str());
    std::abort();
  }
}

void FuzzCheck(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "sagepost fuzz: %s\n", what);
  std::abort();
}

bool FuzzPrintable(std::string_view text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

void FuzzCheckCallerTexts() {
  FuzzCheck(FuzzPrintable(DoorState.UserName.View()) && FuzzPrintable(DoorState.Alias.View()) &&
                FuzzPrintable(DoorState.Location.View()) && FuzzPrintable(DoorState.PhoneNumber.View()),
            "a control byte in a caller's text from the drop file");
}
