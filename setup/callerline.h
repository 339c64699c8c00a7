// Which line the caller of this call is on: the one SAGEPOST_LINE names
// when it is set, else the one DOOR32.SYS names, else com. It is chosen once,
// at program start, before the door opens a descriptor of its own, so that
// the descriptor a drop file names is the one the BBS handed over.
#pragma once
#include "platform/base/text.h"
#include "platform/line/line.h"

struct CallersLineRecord {
  LineChoice Line;
  bool FromDropFile = false;  // named by DOOR32.SYS
  // A local call from the drop file (comm type 0 and no usable handle): no
  // line at all, whatever the file's speed.
  bool NoLine = false;
  // DOOR32.SYS names a descriptor that is open but neither a socket nor
  // (for a serial call) a terminal: What says what it is.
  bool Unusable = false;
  long long Handle = -1;
  Text What;
};

// Reads the configuration and, for DOOR32, lines 1 and 2 of DOOR32.SYS
// quietly: what cannot be read here is reported when set-up reads them.
void ChooseCallersLine();
CallersLineRecord CallersLine();

// The line DOOR32.SYS names by its comm type (line 1) and handle (line 2),
// the handle looked at as the door inherited it:
//   a socket (3 and up), whatever the type              telnet:N
//   a terminal (3 and up), type 1                       the serial line on N
//   below 3 or not open: type 0                         no line (local)
//                        any other type                 stdio
//   open, neither of these                              unusable
CallersLineRecord LineFromDoor32(long long commType, long long handle);
