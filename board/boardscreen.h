// The board screen: a 79-column frame with the banner, a line of shaded
// blocks and the nine postings, two lines each. Rows 1 to 21.
#pragma once
#include "platform/base/text.h"

// The banner in the frame's top and bottom lines.
inline constexpr const char* BoardTitle = "Sage - AutoPost";

// Clears the screen and draws Board.
void ShowBoard();

// White dashes after an author up to column 34, after an addressee up to
// column 63; white blanks after a text up to column 77. Nothing when the
// field is already that wide.
void PadFrom(const Text& from);
void PadTo(const Text& to);
void PadText(const Text& text);
