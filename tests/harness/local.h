// A local logon driven from the sysop's keyboard, the common start of the
// door's local tests.
#pragma once
#include <string>

#include "harness/door.h"
#include "harness/files.h"

// The day every local test runs on, so dates on the board are known.
inline const char* const TestDay = "2025-12-21 10:00:00";
inline const char* const TestDate = "12/21/25";

// /L with the configuration cfg in the working directory, on the test day.
DoorOptions LocalLogonOptions(const std::string& cfg = "sagepost.cfg");

// Types the name at the logon prompt and waits until the add question stands
// on row 22 and the screen has settled.
bool LogOnAs(Door& door, const std::string& name, int timeoutMs = 10000);

#ifdef SAGEPOST_BINARY
// Writes a configuration (unless one is there), starts the door and logs on.
inline bool StartLocalLogon(Door& door, const std::string& name, DoorOptions options = LocalLogonOptions()) {
  if (!FileThere(door, options.Args[0])) WriteConfig(door, options.Args[0]);
  StartDoor(door, options);
  return LogOnAs(door, name);
}
#endif
