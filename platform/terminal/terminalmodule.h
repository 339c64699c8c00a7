// The local terminal's code lives in a module of the door's own
// (sagepost-terminal.so), loaded only when there is a terminal to draw on: a
// headless door never maps ncursesw, terminfo or the locale. The module is
// found next to the program (the build tree) or in the program's library
// directory (an installed door); it reaches the door's screen, keyboard and
// idle wait through the program's exported symbols (terminal.dynamic).
#pragma once

// What the module offers: the operations of platform/terminal.h.
struct TerminalModule {
  const char* Version;  // the door's version it was built with; must match
  void (*Open)(bool stdioIsCallerLine);
  bool (*Present)();
  void (*Refresh)();
  void (*PollKeys)();
  void (*Close)();
  int (*Suspend)();
  void (*Resume)();
};

#define SAGEPOST_TERMINAL_MODULE_SYMBOL "SagePostTerminalModule"
