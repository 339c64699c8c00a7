#include "platform/base/cp437.h"

namespace {
// Read-only, shared by every node, never dirtied.
struct Utf8Table {
  Utf8Form Forms[256];
};

constexpr Utf8Form EncodeUtf8(char32_t u) {
  Utf8Form f{};
  if (u < 0x80) {
    f.Bytes[0] = static_cast<uint8_t>(u);
  } else if (u < 0x800) {
    f.Length = 2;
    f.Bytes[0] = static_cast<uint8_t>(0xC0 | (u >> 6));
    f.Bytes[1] = static_cast<uint8_t>(0x80 | (u & 0x3F));
  } else {
    f.Length = 3;
    f.Bytes[0] = static_cast<uint8_t>(0xE0 | (u >> 12));
    f.Bytes[1] = static_cast<uint8_t>(0x80 | ((u >> 6) & 0x3F));
    f.Bytes[2] = static_cast<uint8_t>(0x80 | (u & 0x3F));
  }
  return f;
}

constexpr Utf8Table MakeUtf8Table() {
  Utf8Table t{};
  for (int i = 0; i < 256; ++i) t.Forms[i] = EncodeUtf8(Cp437Glyphs[i]);
  return t;
}
constexpr Utf8Table GlyphForms = MakeUtf8Table();
}  // namespace

char32_t Cp437ToUnicode(uint8_t c) { return Cp437Glyphs[c]; }

const Utf8Form& Cp437GlyphUtf8(uint8_t c) { return GlyphForms.Forms[c]; }

int UnicodeToCp437(char32_t u) {
  if (u >= 0x20 && u < 0x7F) return static_cast<int>(u);
  for (int i = 0x80; i < 256; ++i)
    if (Cp437Glyphs[i] == u) return i;
  for (int i = 1; i < 0x20; ++i)
    if (Cp437Glyphs[i] == u) return i;
  if (u == 0x2302) return 0x7F;
  return -1;
}
