// The configuration file named on the command line, and the local logon.
#pragma once
#include "platform/base/text.h"

// Reads the configuration, then runs the local logon or the configured BBS
// type's drop-file reader. Returns only on success.
void ReadConfiguration();

// Parameter 2 is "/L" in any letter case.
bool LocalLogonRequested();

// The drop-file directory as the readers take it: a separator at its end.
// A backslash counts as one; the one added is Linux's own.
void EndWithSeparator(Text& dir);
