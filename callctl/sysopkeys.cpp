#include "callctl/sysopkeys.h"

#include "callctl/chat.h"
#include "callctl/droptodos.h"
#include "callctl/status.h"
#include "platform/runtime/exitpath.h"
#include "platform/terminal/keyboard.h"
#include "platform/runtime/log.h"
#include "setup/doorstate.h"

uint8_t HandleLocalKey() {
  uint8_t key = LocalReadKey();
  if (key != 0) return key;
  switch (LocalReadKey()) {
    case ScanCode::F6:
      DoorState.MinutesLeft = static_cast<int16_t>(DoorState.MinutesLeft - 5);
      DrawStatusLine(false);
      break;
    case ScanCode::F7:
      DoorState.MinutesLeft = static_cast<int16_t>(DoorState.MinutesLeft + 5);
      DrawStatusLine(false);
      break;
    case ScanCode::F9:
      LogEnding(LogLevel::Info, "the sysop pressed F9");
      EndProgram(0);
    case ScanCode::F10:
      if (!DoorState.InChat) ChatMode();
      break;
    case ScanCode::Home:
      DoorState.HelpShown = !DoorState.HelpShown;
      DrawStatusLine(true);
      break;
    case ScanCode::AltD:
      DropToDos();
      break;
    default:
      break;  // every other extended key is swallowed
  }
  return 0;
}
