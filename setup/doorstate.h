// DoorState: what the door knows about the current call. One record for the
// whole run; set-up fills it, the rest of the door reads it.
#pragma once
#include <cstdint>
#include "platform/base/text.h"

struct CallTime {
  int16_t Hour = 0, Minute = 0, Second = 0, Hundredths = 0;
};

struct DoorRecord {
  Text UserName;
  Text FirstName;
  Text ProgramName;
  Text Location;
  Text PhoneNumber;
  bool GraphicsMode = true;
  int16_t SecurityLevel = 0;
  int32_t BaudRate = 0;  // 0: a local call, nobody on the line
  int16_t MinutesLeft = 60;
  Text ConfigLine3;
  Text ConfigLine4;
  int32_t LockedSpeed = 0;
  Text DropFileDir;
  Text Alias;
  bool ErrorCorrecting = false;
  int16_t NodeNumber = 1;
  int16_t NonstandardIrq = 0;
  bool HelpShown = false;
  uint16_t VideoSegment = 0xB800;
  bool InChat = false;
  int16_t ComPort = 0;
  CallTime CallStartTime;
  int16_t Multitasker = 0;
};

extern DoorRecord DoorState;

// Numbers from the configuration and drop files are kept in the width of
// their field; a value outside it is clamped to the field's range.
int16_t ClampToInt16(long long value);
int32_t ClampToInt32(long long value);
