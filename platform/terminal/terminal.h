// The local terminal: the sysop's view of the text screen through ncursesw,
// and the source of the sysop's keys. The terminal is the one named by
// SAGEPOST_SYSOP_TTY, else standard input/output when they are a terminal and
// not the caller's line, else none (headless).
#pragma once

// stdioIsCallerLine: the caller's line runs on standard input/output.
void TerminalOpen(bool stdioIsCallerLine);
bool TerminalPresent();
// Mirrors what changed on LocalScreen since the last call; sounds new BELs.
void TerminalRefresh();
// Reads whatever keys the terminal has ready into the local key queue.
void TerminalPollKeys();
// Gives the terminal its modes back; lines 1-23 stay as last shown.
void TerminalClose();
// Hands the terminal to another program (the sysop's shell): the screen as
// the door last drew it, the cursor where the door's cursor stands, plain
// attributes and the modes the door found. The terminal's descriptor, or -1
// when there is no terminal to hand over.
int TerminalSuspend();
// Takes the terminal back and draws the whole screen again.
void TerminalResume();
