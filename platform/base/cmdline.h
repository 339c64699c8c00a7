// The command line as the door sees it: parameter 1 is the configuration file,
// parameter 2 "/L" or the serial interrupt line; further ones are ignored.
#pragma once
#include "platform/base/text.h"

void SetCommandLine(int argc, char** argv);
int ParamCount();       // parameters after the program name
Text ParamStr(int n);   // 1-based; empty when absent
