#include "serial/charset.h"

#include <cstring>

#include "platform/base/cp437.h"

namespace {
// Built at compile time: read-only, shared by every node, never dirtied.
struct AsciiTable {
  Utf8Form Forms[0x80];
};

constexpr AsciiTable MakeAsciiTable() {
  AsciiTable t{};
  for (int i = 0; i < 0x80; ++i) t.Forms[i].Bytes[0] = static_cast<uint8_t>(i);
  return t;
}
constexpr AsciiTable Ascii = MakeAsciiTable();

// Look-alikes that other code pages and keyboards give for CP437's Greek.
struct Alias {
  char32_t Char;
  uint8_t Cp437;
};
constexpr Alias Aliases[] = {{U'\u03B2', 0xE1}, {U'\u03BC', 0xE6}, {U'\u2208', 0xEE}};

int Start(Utf8Decoder& d, uint8_t b) {
  if (b < 0x80) return b;
  d.Low = 0x80;
  d.High = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    d.Need = 1;
    d.Code = b & 0x1Fu;
  } else if (b >= 0xE0 && b <= 0xEF) {
    d.Need = 2;
    d.Code = b & 0x0Fu;
    if (b == 0xE0) d.Low = 0xA0;   // shorter forms are overlong
    if (b == 0xED) d.High = 0x9F;  // surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    d.Need = 3;
    d.Code = b & 0x07u;
    if (b == 0xF0) d.Low = 0x90;
    if (b == 0xF4) d.High = 0x8F;  // beyond U+10FFFF
  }
  return -1;  // a lead byte, or malformed
}
}  // namespace

Charset ParseCharset(const char* value) {
  if (value == nullptr || std::strcmp(value, "cp437") == 0) return Charset::Cp437;
  if (std::strcmp(value, "utf-8") == 0) return Charset::Utf8;
  if (std::strcmp(value, "auto") == 0) return Charset::Auto;
  return Charset::Unknown;
}

const Utf8Form& Utf8FormOf(uint8_t cp437) { return cp437 < 0x80 ? Ascii.Forms[cp437] : Cp437GlyphUtf8(cp437); }

int Cp437ForCallerChar(char32_t c) {
  for (int i = 0x80; i < 256; ++i)
    if (Cp437Glyphs[i] == c) return i;
  for (const Alias& a : Aliases)
    if (a.Char == c) return a.Cp437;
  return -1;
}

int DecodeUtf8Byte(Utf8Decoder& d, uint8_t b) {
  if (d.Need == 0) return Start(d, b);
  if (b < d.Low || b > d.High) {
    d.Need = 0;  // the broken sequence goes; b is looked at on its own
    return Start(d, b);
  }
  d.Code = (d.Code << 6) | (b & 0x3Fu);
  d.Low = 0x80;
  d.High = 0xBF;
  if (--d.Need > 0) return -1;
  return Cp437ForCallerChar(d.Code);
}
