// Code page 437 and Unicode: every byte has a glyph, 0x01-0x1F and 0x7F included.
#pragma once
#include <cstdint>

char32_t Cp437ToUnicode(uint8_t c);
// -1 when the character has no CP437 byte.
int UnicodeToCp437(char32_t u);
