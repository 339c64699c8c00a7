// The caller the line benchmarks serve: a DOOR.SYS for a network caller and
// the configuration that names it, in the door's working directory.
#pragma once
#include "harness/door.h"

// Writes DOOR.SYS and node1.cfg; the door is then started with "node1.cfg".
// A caller without graphics has colour off.
void WriteNetworkCaller(const Door& door, bool graphics = true);
