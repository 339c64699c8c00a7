#include "platform/base/cp437.h"

char32_t Cp437ToUnicode(uint8_t c) { return Cp437Glyphs[c]; }

int UnicodeToCp437(char32_t u) {
  if (u >= 0x20 && u < 0x7F) return static_cast<int>(u);
  for (int i = 0x80; i < 256; ++i)
    if (Cp437Glyphs[i] == u) return i;
  for (int i = 1; i < 0x20; ++i)
    if (Cp437Glyphs[i] == u) return i;
  if (u == 0x2302) return 0x7F;
  return -1;
}
