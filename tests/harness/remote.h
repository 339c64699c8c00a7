// A caller started the way a BBS starts the door for one: DOOR.SYS in the
// working directory, the caller on the options' line, the RIP probe answered.
#pragma once
#include <string>

#include "harness/door.h"

// The RIP probe the door sends at the top of each pass.
inline const char* const RipProbeBytes = "\x1B[!\b \b\b \b\b \b";

// DOOR.SYS for John Caller with 60 minutes (or those given): on COM2 at
// 19200 for a Com line, else COM0 at speed 0 as Linux BBSes write it for
// network callers; graphics "GR" or "NG". Also the configuration node1.cfg.
void WriteCallerDropFile(const Door& door, CallerLine line, bool graphics = true, int minutes = 60);

// Options for node1.cfg with the caller on that line and transport.
DoorOptions CallerOptions(CallerLine line, Transport transport);

// Answers the RIP probe of the given pass (1 for the first) with a key that
// is no RIP answer, so the wait ends at once.
bool AnswerRipProbe(Door& door, size_t pass, const std::string& answer = "\x7F");

// Writes the drop file, starts the door and waits until the caller's screen
// shows the add question on row 22 and has settled.
bool StartCallBinary(Door& door, const DoorOptions& options, bool graphics, const std::string& binary);
#ifdef SAGEPOST_BINARY
inline bool StartCall(Door& door, const DoorOptions& options, bool graphics = true) {
  return StartCallBinary(door, options, graphics, SAGEPOST_BINARY);
}
#endif
