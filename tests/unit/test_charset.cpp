// The caller's character set: CP437 bytes to the UTF-8 a modern terminal
// shows, the UTF-8 it sends back to CP437, and the setting's values.
#include <gtest/gtest.h>

#include <string>

#include "serial/charset.h"

namespace {

std::string Out(uint8_t b) {
  const Utf8Form& f = Utf8FormOf(b);
  return std::string(reinterpret_cast<const char*>(f.Bytes), f.Length);
}

TEST(CharsetOutput, EachByteGoesOutAsItsGlyphInUtf8) {
  struct Case {
    uint8_t Byte;
    const char* Utf8;
  };
  const Case cases[] = {
      {0x00, "\x00"},   {0x07, "\x07"},       {0x1B, "\x1B"},       {'A', "A"},           {'[', "["},
      {0x7F, "\x7F"},   {0x80, "\u00C7"},     {0x82, "\u00E9"},     {0x9E, "\u20A7"},     {0xB0, "\u2591"},
      {0xB1, "\u2592"}, {0xB2, "\u2593"},     {0xC9, "\u2554"},     {0xD3, "\u2559"},     {0xDB, "\u2588"},
      {0xE0, "\u03B1"}, {0xE1, "\u00DF"},     {0xE6, "\u00B5"},     {0xEE, "\u03B5"},     {0xF9, "\u2219"},
      {0xFA, "\u00B7"}, {0xFE, "\u25A0"},     {0xFF, "\u00A0"},
  };
  for (const Case& c : cases) {
    std::string want = c.Byte == 0 ? std::string(1, '\0') : std::string(c.Utf8);
    EXPECT_EQ(Out(c.Byte), want) << "byte " << int(c.Byte);
  }
}

TEST(CharsetSetting, TakesItsThreeValuesExactly) {
  struct Case {
    const char* Value;
    Charset Want;
  };
  const Case cases[] = {
      {nullptr, Charset::Cp437}, {"cp437", Charset::Cp437},  {"utf-8", Charset::Utf8},
      {"auto", Charset::Auto},   {"", Charset::Unknown},     {"utf8", Charset::Unknown},
      {"UTF-8", Charset::Unknown}, {"cp437 ", Charset::Unknown},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ParseCharset(c.Value), c.Want) << (c.Value ? c.Value : "(unset)");
}

}  // namespace
