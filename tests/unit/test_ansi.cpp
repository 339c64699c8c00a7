// The local interpreter: bytes in, the screen they must leave.
#include <gtest/gtest.h>

#include <string>

#include "console/ansi.h"
#include "platform/terminal/screen.h"

namespace {

struct Start {
  int Column = 1, Row = 1;
};

void Fresh(Start at = {}) {
  ScreenReset(LocalScreen);
  ScreenSetWindow(LocalScreen, 1, 1, 80, 23);
  ScreenGotoXY(LocalScreen, at.Column, at.Row);
  AnsiState = AnsiInterpreter{};
}

void Feed(std::string_view bytes) {
  for (char c : bytes) LocalWriteChar(static_cast<uint8_t>(c));
}

std::string RowText(int row, int from = 1, int to = 80) {
  std::string s;
  for (int x = from; x <= to; ++x) s += static_cast<char>(ScreenReadCell(LocalScreen, x, row).Char);
  return s;
}

struct CursorCase {
  const char* Name;
  Start At;
  std::string_view Input;
  int Column, Row;
};

class CursorMoves : public ::testing::TestWithParam<CursorCase> {};

TEST_P(CursorMoves, LeaveTheCursorWhereExpected) {
  const CursorCase& c = GetParam();
  Fresh(c.At);
  Feed(c.Input);
  EXPECT_EQ(ScreenWhereX(LocalScreen), c.Column) << c.Name;
  EXPECT_EQ(ScreenWhereY(LocalScreen), c.Row) << c.Name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, CursorMoves,
    ::testing::Values(
        CursorCase{"row and column", {}, "\x1B[5;10H", 10, 5},
        CursorCase{"row alone", {7, 7}, "\x1B[5H", 1, 5},
        CursorCase{"row and empty column does not move", {7, 7}, "\x1B[5;H", 7, 7},
        CursorCase{"home with H", {7, 7}, "\x1B[H", 1, 1},
        CursorCase{"home with F", {7, 7}, "\x1B[F", 1, 1},
        CursorCase{"F positions like H", {7, 7}, "\x1B[3;4F", 4, 3},
        CursorCase{"right past the window is ignored", {78, 3}, "\x1B[3C", 78, 3},
        CursorCase{"right into the last column", {79, 3}, "\x1B[C", 80, 3},
        CursorCase{"up one", {5, 5}, "\x1B[A", 5, 4},
        CursorCase{"down three", {5, 5}, "\x1B[3B", 5, 8},
        CursorCase{"left two", {5, 5}, "\x1B[2D", 3, 5},
        CursorCase{"count 0 stays", {5, 5}, "\x1B[0A\x1B[0C", 5, 5},
        CursorCase{"up out of the window is ignored", {5, 2}, "\x1B[5A", 5, 2},
        CursorCase{"below the window is ignored", {5, 5}, "\x1B[24;1H", 5, 5},
        CursorCase{"save, move, restore", {9, 4}, "\x1B[sabc\x1B[10;10H\x1B[u", 9, 4},
        CursorCase{"restore before any save", {9, 4}, "\x1B[u", 1, 1},
        CursorCase{"save with a parameter does nothing", {9, 4}, "\x1B[1s\x1B[5;5H\x1B[u", 1, 1},
        CursorCase{"tab from column 1", {1, 1}, "\t", 9, 1},
        CursorCase{"tab from column 8", {8, 1}, "\t", 9, 1},
        CursorCase{"tab from column 9", {9, 1}, "\t", 17, 1},
        CursorCase{"BS in column 1", {1, 3}, "\b", 1, 3},
        CursorCase{"BS in column 5", {5, 3}, "\b", 4, 3},
        CursorCase{"DEL acts as BS", {5, 3}, "\x7F", 4, 3},
        CursorCase{"huge row wraps nowhere", {5, 5}, "\x1B[300;1H", 5, 5},
        // Numbers are read in 16 bits: 65541 is 5, 65535 is -1.
        CursorCase{"row read in 16 bits", {5, 5}, "\x1B[65541;3H", 3, 5},
        CursorCase{"column read in 16 bits", {5, 5}, "\x1B[2;65616H", 80, 2},
        CursorCase{"a count past 32767 is negative", {5, 5}, "\x1B[65535D", 6, 5},
        CursorCase{"digits beyond any count still wrap", {5, 5}, "\x1B[1966081A", 5, 4}),
    [](const auto& param_info) {
      std::string n = param_info.param.Name;
      for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

struct ColourCase {
  std::string_view Input;
  uint8_t Start;
  uint8_t Attribute;
};

TEST(AnsiColour, SequencesSetTheAttribute) {
  const ColourCase cases[] = {
      {"\x1B[0;1;33;44m", 0x07, 0x1E},
      {"\x1B[1;;5m", 0x07, 0x87},   // the empty parameter resets, then blink
      {"\x1B[m", 0x4F, 0x4F},       // dropped at the letter
      {"\x1B[0m", 0x4F, 0x07},
      {"\x1B[31m", 0x8F, 0x8C},     // foreground bits only
      {"\x1B[42m", 0x8F, 0xAF},     // background bits only, blink kept
      {"\x1B[0;5;1;31;40m", 0x07, 0x8C},
      {"\x1B[7;4;99m", 0x12, 0x12}, // unknown parameters change nothing
      {"\x1B[65567;65577m", 0x07, 0x44},  // read in 16 bits: 31 and 41
  };
  for (const ColourCase& c : cases) {
    Fresh();
    LocalScreen.Attr = c.Start;
    Feed(c.Input);
    EXPECT_EQ(LocalAttribute(), c.Attribute) << c.Input.substr(1);
    EXPECT_EQ(RowText(1, 1, 3), "   ") << "nothing of a colour sequence is shown";
  }
}

TEST(AnsiColour, EveryAttributeSurvivesTheRoundTripOfItsSequence) {
  static const char Digit[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};
  for (int a = 0; a < 256; ++a) {
    std::string seq = "\x1B[0";
    if (a & 0x80) seq += ";5";
    if (a & 0x08) seq += ";1";
    seq += std::string(";3") + Digit[a & 7] + ";4" + Digit[(a >> 4) & 7] + "m";
    Fresh();
    Feed(seq);
    ASSERT_EQ(LocalAttribute(), a);
  }
}

TEST(AnsiScreen, ClearsAndErasures) {
  Fresh();
  Feed("hello");
  Feed("\x1B[J\x1B[0J");
  EXPECT_EQ(RowText(1, 1, 5), "hello") << "ESC [J and ESC [0J do nothing";
  Feed("\x1B[2J");
  EXPECT_EQ(RowText(1, 1, 5), "     ");
  EXPECT_EQ(ScreenWhereX(LocalScreen), 1);

  Fresh();
  Feed("abcdef\x1B[3D\x1B[K");
  EXPECT_EQ(RowText(1, 1, 6), "abc   ");

  Fresh();
  Feed("abcd\x0C");
  EXPECT_EQ(RowText(1, 1, 4), "    ") << "form feed clears the window";

  Fresh({5, 1});
  Feed("\b");
  EXPECT_EQ(ScreenReadCell(LocalScreen, 4, 1).Char, ' ');
}

TEST(AnsiScreen, UnknownAndMalformedSequences) {
  Fresh();
  Feed("\x1B[;5H");
  EXPECT_EQ(RowText(1, 1, 3), "5H ") << "dropped at the semicolon, the rest is text";

  Fresh();
  Feed("\x1Bx");
  EXPECT_EQ(ScreenReadCell(LocalScreen, 1, 1).Char, 0x1B);
  EXPECT_EQ(ScreenReadCell(LocalScreen, 2, 1).Char, 'x');

  Fresh();
  Feed("abc\x1B[2D\x1B\x1B[K");
  EXPECT_EQ(RowText(1, 1, 4), "a\x1B  ") << "one ESC glyph, then clear to the end of line";

  Fresh();
  Feed("\x1B[12\x1Bxy");
  EXPECT_EQ(RowText(1, 1, 3), "xy ") << "an ESC inside parameters ends the sequence and is consumed";

  Fresh();
  Feed("\x1B[6n\x1B[!");
  EXPECT_EQ(RowText(1, 1, 3), "   ") << "the terminal probes do nothing locally";
  EXPECT_EQ(ScreenWhereX(LocalScreen), 1);

  Fresh();
  Feed("ab");
  Feed("\x1B[");
  Feed("1;5");
  Feed("H");
  EXPECT_EQ(ScreenWhereX(LocalScreen), 5) << "a sequence continues across writes";
  EXPECT_EQ(ScreenWhereY(LocalScreen), 1);
}

TEST(AnsiScreen, ProbeBackspaceGroupsEraseLeftOfTheCursor) {
  Fresh({1, 1});
  Feed("abcdef");
  Feed("\x1B[6n\b \b\b \b");
  // Each group erases the character left of the cursor and leaves it one further left.
  EXPECT_EQ(RowText(1, 1, 6), "abcd  ");
  EXPECT_EQ(ScreenWhereX(LocalScreen), 5);

  Fresh({1, 2});
  Feed("X\r");
  Feed("\b \b");
  EXPECT_EQ(ScreenReadCell(LocalScreen, 1, 2).Char, ' ') << "in column 1 a group blanks the cell under the cursor";
}

TEST(AnsiScreen, LongParameterRunsAreCapped) {
  Fresh();
  std::string seq = "\x1B[0";
  seq += std::string(400, ';');
  seq += "m";
  LocalScreen.Attr = 0x1F;
  Feed(seq);
  EXPECT_EQ(LocalAttribute(), 0x07);
  EXPECT_EQ(AnsiState.Sequence.Length, 0);
  Feed("z");
  EXPECT_EQ(ScreenReadCell(LocalScreen, 1, 1).Char, 'z');
}

}  // namespace
