// The console: every byte to and from the two ends of a call. Output goes to
// the local screen through the local ANSI interpreter and, when a caller is on
// the line (BaudRate not 0), to the caller in the same bytes.
#pragma once
#include <cstdint>
#include "platform/base/text.h"

Text ColourSequence(int attribute);
void WriteLocal(const Text& t);
void SetLocalColour(int foreground, int background);
void WriteText(const Text& t);
void WriteLine(const Text& t);
// With colour on: the local screen takes the colour, and the caller's
// terminal is sent its ColourSequence unless the line knows that it has that
// colour already (serial/port.h, CallerColour).
void SetColour(int foreground, int background);
int GetForeground();
int GetBackground();
void ClearScreen();
// Leaves the colour the caller's terminal has as it is.
void MoveCursor(int column, int row);

// Waits for one key from either side; call limits and sysop keys are served
// inside the wait.
uint8_t WaitKey();
// One line with echo; at most maximum characters (80 when maximum <= 0).
Text InputLine(int maximum);
