// Colour codes: what WriteCoded leaves on the local screen, and the columns
// VisibleLength counts for the board's pads.
#include <gtest/gtest.h>

#include <string>

#include "board/coded.h"
#include "platform/terminal/screen.h"
#include "setup/doorstate.h"
#include "test_board_kit.h"

namespace {

struct CodedCase {
  const char* Name;
  const char* Input;
  std::string Shown;    // row 1 from column 1
  std::string Colours;  // one hex digit per shown character: its foreground, on black
  int Column, Row;      // cursor afterwards
  int Attribute;        // local attribute afterwards
  bool Graphics = true;
};
void PrintTo(const CodedCase& c, std::ostream* os) { *os << c.Name; }

class WriteCodedTable : public BoardTest, public ::testing::WithParamInterface<CodedCase> {};

TEST_P(WriteCodedTable, LeavesTheScreenAsTheCodesSay) {
  const CodedCase& c = GetParam();
  DoorState.GraphicsMode = c.Graphics;
  WriteCoded(c.Input);

  std::vector<int> colours;
  for (char d : c.Colours) colours.push_back(std::stoi(std::string(1, d), nullptr, 16));
  int n = static_cast<int>(c.Shown.size());
  EXPECT_EQ(RowText(1, 1, n), c.Shown);
  EXPECT_EQ(RowAttributes(1, 1, n), colours);
  EXPECT_EQ(RowText(1, n + 1, 80), std::string(80 - n, ' ')) << "nothing more on the line";
  EXPECT_EQ(ScreenWhereX(LocalScreen), c.Column);
  EXPECT_EQ(ScreenWhereY(LocalScreen), c.Row);
  EXPECT_EQ(LocalScreen.Attr, c.Attribute);
  if (c.Row == 1) {
    EXPECT_EQ(VisibleLength(c.Input), c.Column - 1) << "VisibleLength agrees with the screen";
  }
  EXPECT_EQ(ShownText(c.Input).View(), c.Shown) << "ShownText is what the screen shows";
}

INSTANTIATE_TEST_SUITE_P(
    Table, WriteCodedTable,
    ::testing::Values(
        CodedCase{"plain", "abc", "abc", "777", 4, 1, 7},
        CodedCase{"empty", "", "", "", 1, 1, 7},
        CodedCase{"two codes in a row", "`1`2X", "`2X", "111", 4, 1, 1},
        CodedCase{"caret ends the line and drops the rest", "A`^B", "A", "7", 1, 2, 7},
        CodedCase{"caret alone", "`^", "", "", 1, 2, 7},
        CodedCase{"colour comes back after the caret", "`4a`^b", "a", "4", 1, 2, 4},
        CodedCase{"lone backtick at the end", "ab`", "ab`", "777", 4, 1, 7},
        CodedCase{"code at the end", "ab`4", "ab", "77", 3, 1, 4},
        CodedCase{"backtick and lower case", "`a", "`a", "77", 3, 1, 7},
        CodedCase{"backtick and blank", "` x", "` x", "777", 4, 1, 7},
        CodedCase{"backtick before a code", "``1x", "`x", "71", 3, 1, 1},
        CodedCase{"character after a code is not examined", "`1`^x", "`^x", "111", 4, 1, 1},
        CodedCase{"digits", "`2a`3b`4c`5d`6e`7f`8g`9h", "abcdefgh", "23456789", 9, 1, 9},
        CodedCase{"zero and the marks", "`0a`!b`@c`#d`$e`%f", "abcdef", "ABCDEF", 7, 1, 15},
        CodedCase{"other code characters are white", "`1a`\"b`1c`&d`1e`Af`1g`[h`1i`]j",
                  "abcdefghij", "1F1F1F1F1F", 11, 1, 15},
        CodedCase{"graphics off: codes taken out, no colour", "`4ab`^c", "ab", "77", 1, 2, 7, false}),
    [](const auto& tc) {
      std::string s = tc.param.Name;
      for (char& ch : s) if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return s;
    });

struct LengthCase {
  const char* Input;
  int Visible;
};
void PrintTo(const LengthCase& c, std::ostream* os) { *os << '"' << c.Input << '"'; }

class VisibleLengthTable : public ::testing::TestWithParam<LengthCase> {};

TEST_P(VisibleLengthTable, CountsColumns) {
  EXPECT_EQ(VisibleLength(GetParam().Input), GetParam().Visible) << GetParam().Input;
}

INSTANTIATE_TEST_SUITE_P(Table, VisibleLengthTable,
                         ::testing::Values(LengthCase{"", 0}, LengthCase{" ", 1},
                                           LengthCase{"`^", 0},           // counts like any code
                                           LengthCase{"ab`^cd", 4},       // the scan goes on past it
                                           LengthCase{"`1`^x", 3},        // after a code: not a code
                                           LengthCase{"`4Hello`2Wor`#ld", 10},
                                           LengthCase{"a``", 3}, LengthCase{"`z`", 3}));

}  // namespace
