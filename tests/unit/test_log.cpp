// What the log makes of the door's CP437 texts: UTF-8 glyphs, control bytes
// as \xNN, and a cut that never splits a glyph or an escape.
#include <gtest/gtest.h>

#include <string>

#include "platform/runtime/log.h"

namespace {

std::string Translated(std::string_view cp437, int capacity = 1024) {
  char out[1024];
  return std::string(out, static_cast<size_t>(LogTranslate(cp437, out, capacity)));
}

TEST(LogTranslate, GivesUtf8AndEscapesControlBytes) {
  struct Case {
    std::string_view Cp437;
    std::string_view Logged;
  };
  const Case cases[] = {
      {"Jane Doe `4hi", "Jane Doe `4hi"},
      {"\x1B[2J\x07", "\\x1B[2J\\x07"},
      {std::string_view("a\0b", 3), "a\\x00b"},
      {"\r\n\t\x7F", "\\x0D\\x0A\\x09\\x7F"},
      {"\xFE ERROR", "■ ERROR"},
      {"\xB0\xB1\xB2\xDB", "░▒▓█"},
      {"\x82\xE1\xE6\xEE\xFA\xFF", "éßµε·\u00A0"},
      {"C:\\BBS\\NODE1\\", "C:\\BBS\\NODE1\\"},
  };
  for (const Case& c : cases) EXPECT_EQ(Translated(c.Cp437), c.Logged) << c.Logged;
}

TEST(LogTranslate, CutsBeforeAPieceThatDoesNotFit) {
  EXPECT_EQ(Translated("ab\x1B", 5), "ab");
  EXPECT_EQ(Translated("a\xB0", 3), "a");
  EXPECT_EQ(Translated("a\xB0", 4), "a░");
}

}  // namespace
