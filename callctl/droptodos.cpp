#include "callctl/droptodos.h"

#include "callctl/screencopy.h"
#include "console/ansi.h"
#include "console/console.h"
#include "platform/runtime/exitpath.h"
#include "platform/files/files.h"
#include "platform/runtime/log.h"
#include "platform/terminal/screen.h"
#include "platform/terminal/shell.h"
#include "serial/port.h"
#include "setup/doorstate.h"

namespace {
// Apart from chat's buffers, so that a shell from within chat keeps the chat screen.
ScreenCell DosScreenBuffer[SavedScreenCells];
char DoorDirectory[PathCapacity];

void WriteLocalPlain(std::string_view text) {
  for (char c : text) ScreenWriteChar(LocalScreen, static_cast<uint8_t>(c));
}

// A shell on an attached console is not waited for once the caller has hung
// up: the door goes on to its end, and that shell is hung up.
bool CallerHungUp() { return DoorState.BaudRate != 0 && !CarrierPresent(); }
}  // namespace

void DropToDos() {
  const int column = ScreenWhereX(LocalScreen);
  const int row = ScreenWhereY(LocalScreen);
  const int foreground = GetForeground();
  const int background = GetBackground();
  SaveScreenRegion(1, 1, 80, 25, DosScreenBuffer);

  SetColour(14, 0);
  WriteLine("");
  WriteLine("Your sysop has dropped to DOS.....");

  const bool remembered = CurrentDirectory(DoorDirectory, sizeof DoorDirectory);

  // The sysop's side only; the status area stays.
  SetLocalAttribute(7);
  ScreenClearWindow(LocalScreen);
  WriteLocalPlain("Type EXIT to return to the door.....\r\n");

  LogEvent("drop to a shell");
  RunCommandProcessor(remembered ? DoorDirectory : nullptr, CallerHungUp);
  LogEvent("back from the shell");

  // A door that cannot get back to its directory cannot find its board:
  // it ends as a board-file failure does, with the error number.
  const int error = remembered ? ChangeDirectory(DoorDirectory) : DosError::PathNotFound;
  if (error != DosError::None) {
    LogEnding(LogLevel::Fault, "the door's directory could not be entered again after the shell: ",
              std::string_view(remembered ? DoorDirectory : "(unknown)"));
    EndProgram(error);
  }

  RestoreScreenRegion(1, 1, 80, 25, DosScreenBuffer);
  RepaintSavedScreen(DosScreenBuffer, column, row, foreground, background);
}
