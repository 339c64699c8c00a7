// The configuration file named on the command line, and the local logon.
#pragma once

// Reads the configuration, then runs the local logon or the configured BBS
// type's drop-file reader. Returns only on success.
void ReadConfiguration();

// Parameter 2 is "/L" in any letter case.
bool LocalLogonRequested();
