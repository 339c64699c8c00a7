// The sysop's status area on lines 24-25 and the call's time accounting.
#pragma once
#include <cstdint>

void DrawStatusLine(bool clearFirst);
int16_t MinutesOn();
int16_t MinutesRemaining();
void HideCursor();
void ShowCursor();
