// Code page 437 as the test side sees it: the byte a caller's terminal gets and
// the Unicode glyph the sysop's terminal shows for it.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// The glyph of a CP437 byte; 0x00 has none and comes back as U+0000.
char32_t Cp437Glyph(uint8_t byte);
// The CP437 byte of a glyph, -1 when there is none. An empty cell (U+0000) is a blank.
int Cp437Byte(char32_t glyph);

// UTF-8 of one code point.
std::string Utf8(char32_t glyph);
// CP437 bytes as UTF-8 glyphs; bytes below 0x20 stay as they are when keepControls is set.
std::string Cp437ToUtf8(std::string_view bytes, bool keepControls = false);
// UTF-8 text as CP437 bytes; a glyph without a byte becomes '?'.
std::string Utf8ToCp437(std::string_view utf8);
