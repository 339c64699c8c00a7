// Colour codes: a backtick and a character from '!' to '^' pick a colour for
// what follows, or ('^') end the line. The door's own texts and the callers'
// postings both use them.
#pragma once
#include <cstdint>
#include "platform/base/text.h"

bool IsCodeCharacter(uint8_t c);
// The foreground a code character selects (the background is always 0).
int CodeColour(uint8_t code);

// Writes a text through WriteText, acting on its colour codes. A "`^" ends
// the line and drops the rest of the text.
void WriteCoded(const Text& t);

// The columns a text takes when written by WriteCoded: two fewer for every
// code, "`^" included.
int VisibleLength(const Text& t);

// The characters WriteCoded shows of a text: its codes taken out, and
// nothing from a "`^" on.
[[gnu::cold]] Text ShownText(const Text& t);
