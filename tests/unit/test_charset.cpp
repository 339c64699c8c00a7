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

std::string In(std::string_view bytes) {
  Utf8Decoder d;
  std::string out;
  for (char ch : bytes) {
    int b = DecodeUtf8Byte(d, static_cast<uint8_t>(ch));
    if (b >= 0) out += static_cast<char>(b);
  }
  return out;
}

TEST(CharsetInput, EachCharacterIsTakenAsItsCp437Byte) {
  struct Case {
    const char* Name;
    std::string Utf8, Cp437;
  };
  const Case cases[] = {
      {"ASCII and controls", "a\r\x1B[A\x7F\x11", "a\r\x1B[A\x7F\x11"},
      {"two-byte", "\u00E9\u00C7\u00A0", "\x82\x80\xFF"},
      {"three-byte", "\u2591\u2554\u2219", "\xB0\xC9\xF9"},
      {"Greek look-alikes", "\u03B2\u03BC\u2208\u00DF\u00B5\u03B5", "\xE1\xE6\xEE\xE1\xE6\xEE"},
      {"characters CP437 lacks", "a\u20AC\U0001F600\u00E3b", "ab"},
      {"glyphs of control bytes are no keys", "\u263A\u2302x", "x"},
      {"a stray continuation byte", "a\x80\xBF" "b", "ab"},
      {"a lead byte cut short", "\xC3" "a\xE2\x96" "b\xF0\x9F\x98" "c", "abc"},
      {"a lead byte before a lead byte", "\xC3\xC3\xA9", "\x82"},
      {"never in UTF-8", "\xC0\xAF\xC1\xBF\xF5\x80\xFE\xFF", ""},
      {"overlong three- and four-byte forms", "\xE0\x80\xAF\xF0\x80\x80\xAF", ""},
      {"surrogates and beyond U+10FFFF", "\xED\xA0\x80\xF4\x90\x80\x80", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(In(c.Utf8), c.Cp437) << c.Name;
}

TEST(CharsetInput, EveryGlyphSentBackIsItsByte) {
  for (int b = 0x80; b < 256; ++b) {
    const Utf8Form& f = Utf8FormOf(static_cast<uint8_t>(b));
    EXPECT_EQ(In(std::string(reinterpret_cast<const char*>(f.Bytes), f.Length)), std::string(1, static_cast<char>(b)))
        << "byte " << b;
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
