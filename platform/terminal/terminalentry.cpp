// The terminal module's one entry: its operations, for the program to find.
#include "platform/terminal/terminal.h"
#include "platform/terminal/terminalmodule.h"

extern "C" __attribute__((visibility("default"))) const TerminalModule SagePostTerminalModule = {
    SAGEPOST_VERSION, TerminalOpen,    TerminalPresent, TerminalRefresh,
    TerminalPollKeys, TerminalClose,   TerminalSuspend, TerminalResume,
};
