// The board screen as the local screen shows it: frame glyphs, the colour of
// every column, 79 columns a line, the pads after each field.
#include <gtest/gtest.h>

#include <string>

#include "board/board.h"
#include "board/boardscreen.h"
#include "platform/terminal/screen.h"
#include "setup/doorstate.h"
#include "test_board_kit.h"

namespace {

// Fills the board with known postings, has it drawn and compares the local screen with rows
// painted by hand, characters and attributes alike. The line builders each paint one kind of row,
// the posting helpers write into the shared Board, and a test must fill that before it calls
// ShowBoard. Posting k takes rows 2k+1 (heading) and 2k+2 (text) below two top rows, so nine
// postings end at row 20 and the bottom frame is row 21, unless a text breaks its line.
constexpr uint8_t White = 0x0F, Grey = 0x07, DarkGrey = 0x08, LightCyan = 0x0B, LightRed = 0x0C,
                  LightMagenta = 0x0D, Brown = 0x06, LightGreen = 0x0A;

// A string of one byte, so *Dash is the single character that Repeat wants.
const char* const Dash = "\xC4";

// The widths must add up to 79: a corner, 11 + 9 + 8 dashes, 3 blanks, 18 columns of title with
// its trailing blanks, 8 + 9 + 11 dashes and a corner.
Painted FrameLine(const char* left, const char* right) {
  Painted p;
  p.Put(left, White).Repeat(*Dash, 11, White).Repeat(*Dash, 9, Grey).Repeat(*Dash, 8, DarkGrey);
  p.Put("   ", DarkGrey).Put("Sage - AutoPost   ", LightCyan);
  p.Repeat(*Dash, 8, DarkGrey).Repeat(*Dash, 9, Grey).Repeat(*Dash, 11, White).Put(right, White);
  return p;
}

// Between the edges lie three runs of 9 columns and five of 10, so 27 + 50 + 2 = 79.
Painted ShadingLine() {
  const char* darkToLight = "\xB2\xB2\xB2\xB1\xB1\xB1\xB0\xB0\xB0";
  const char* lightToDark = "\xB0\xB0\xB0\xB1\xB1\xB1\xB2\xB2\xB2";
  std::string toBlock = std::string(lightToDark) + "\xDB";
  std::string toBlank = std::string(darkToLight) + " ";
  Painted p;
  p.Put("\xBA", White).Put(darkToLight, 0x08).Put(toBlock, 0x04).Put(toBlock, 0x4E).Put(toBlank, 0x2E);
  p.Put(toBlock, 0x21).Put(toBlank, 0x51).Put(darkToLight, 0x05).Put(lightToDark, 0x08).Put("\xBA", White);
  return p;
}

// Expects from and to already cut to 26 and 25 characters, and a date of 8. The dashes fill what a
// name leaves: "Orrin Vale" has 10 characters, so 16 follow. The three parts then take 34 + 29 +
// 16 = 79 columns.
Painted HeadingLine(const std::string& from, const std::string& to, const std::string& date) {
  Painted p;
  p.Put("\xC7\xC4", White).Put("From:", LightMagenta).Put(" " + from, LightRed);
  p.Repeat(*Dash, 26 - static_cast<int>(from.size()), White);
  p.Put("To:", Brown).Put(" " + to, LightRed).Repeat(*Dash, 25 - static_cast<int>(to.size()), White);
  p.Put("Date:", LightGreen).Put(" " + date, LightRed).Put("\xC4\xB6", White);
  return p;
}

// text: the posting as it shows, already painted in its own colours.
Painted TextLine(const Painted& text) {
  Painted p;
  p.Put("\xBA ", White);
  p.Chars += text.Chars;
  p.Attrs.insert(p.Attrs.end(), text.Attrs.begin(), text.Attrs.end());
  // Only visible characters count towards the 75, as the painted text holds no codes: "plain" is
  // followed by 70 blanks.
  p.Repeat(' ', 75 - static_cast<int>(text.Chars.size()), White).Put(" \xBA", White);
  return p;
}

// k runs from 1 to 9, as in the row formula, while the array starts at 0.
void SetPosting(int k, const std::string& from, const std::string& to, const std::string& date,
                const std::string& text) {
  Posting& p = Board.Postings[k - 1];
  p.From.Assign(from);
  p.To.Assign(to);
  p.Date.Assign(date);
  p.Text.Assign(text);
}

void DefaultPostings() {
  SetPosting(1, "Orrin Vale", "SYSOP", " 8/10/95",
             "`%T`7han`8ks `%F`7o`8r `%T`7ryi`8ng `%o`7u`8t `%S`7ageP`8ost`@!");
  for (int k = 2; k <= 9; ++k) SetPosting(k, "Orrin Vale", "ALL", "12/21/25", " ");
}

// Posting 1 with its codes resolved by hand: `% gives white, `7 grey, `8 dark grey and `@ light
// red. 31 characters remain.
Painted ThanksText() {
  Painted t;
  t.Put("T", White).Put("han", Grey).Put("ks ", DarkGrey).Put("F", White).Put("o", Grey).Put("r ", DarkGrey);
  t.Put("T", White).Put("ryi", Grey).Put("ng ", DarkGrey).Put("o", White).Put("u", Grey).Put("t ", DarkGrey);
  t.Put("S", White).Put("ageP", Grey).Put("ost", DarkGrey).Put("!", LightRed);
  return t;
}

// The size check guards the builders themselves: a row painted too short would otherwise leave its
// last columns uncompared.
void ExpectLine(int row, const Painted& p) {
  EXPECT_EQ(p.Chars.size(), 79u) << "row " << row << " is 79 columns";
  ExpectRow(row, p);
  EXPECT_EQ(ScreenReadCell(LocalScreen, 80, row).Char, ' ') << "row " << row << " column 80";
}

class BoardScreen : public BoardTest {};

TEST_F(BoardScreen, DefaultBoardDrawnExactly) {
  // Leftovers of an earlier screen must go.
  for (int row = 1; row <= 23; ++row) ScreenWriteCell(LocalScreen, 80, row, {'#', 0x1F});
  DefaultPostings();
  ShowBoard();

  ExpectLine(1, FrameLine("\xD6", "\xB7"));
  ExpectLine(2, ShadingLine());
  ExpectLine(3, HeadingLine("Orrin Vale", "SYSOP", " 8/10/95"));
  ExpectLine(4, TextLine(ThanksText()));
  for (int k = 2; k <= 9; ++k) {
    ExpectLine(2 * k + 1, HeadingLine("Orrin Vale", "ALL", "12/21/25"));
    ExpectLine(2 * k + 2, TextLine(Painted().Put(" ", White)));
  }
  ExpectLine(21, FrameLine("\xD3", "\xBD"));
  // The cursor must rest at the start of the row below the bottom frame.
  EXPECT_EQ(ScreenWhereX(LocalScreen), 1);
  EXPECT_EQ(ScreenWhereY(LocalScreen), 22);
  EXPECT_EQ(RowText(22), std::string(80, ' '));
}

// Author and addressee fill 26 and 25 columns; longer ones (up to the 32
// the file holds) are cut there, so that the line keeps to the frame.
TEST_F(BoardScreen, FieldsArePaddedOrCutToTheirColumns) {
  struct {
    std::string From, To, Text;
    Painted Shown;
    std::string ShownFrom, ShownTo;
  } cases[] = {
      {std::string(26, 'f'), std::string(25, 't'), "plain", Painted().Put("plain", White), std::string(26, 'f'),
       std::string(25, 't')},
      {std::string(27, 'f'), std::string(26, 't'), "", Painted(), std::string(26, 'f'), std::string(25, 't')},
      {std::string(32, 'f'), std::string(32, 't'), "", Painted(), std::string(26, 'f'), std::string(25, 't')},
      {"A`1B", "", "", Painted(), "A`1B", ""},  // a code in From shows and counts
      {"x", "y", "`4Hello`2Wor`#ld", Painted().Put("Hello", 0x04).Put("Wor", 0x02).Put("ld", LightMagenta), "x",
       "y"},
      {"", "ALL", "a``b`1", Painted().Put("a``b", White), "", "ALL"},
      {"Newest", "ALL", std::string(75, 'z'), Painted().Put(std::string(75, 'z'), White), "Newest", "ALL"},
  };
  DefaultPostings();
  // The seven cases fill postings 3 to 9, so the last one also tests a full 75-column text right
  // above the bottom frame.
  int k = 3;
  for (auto& c : cases) SetPosting(k++, c.From, c.To, "12/21/25", c.Text);
  ShowBoard();
  k = 3;
  for (auto& c : cases) {
    SCOPED_TRACE("posting " + std::to_string(k));
    ExpectLine(2 * k + 1, HeadingLine(c.ShownFrom, c.ShownTo, "12/21/25"));
    ExpectLine(2 * k + 2, TextLine(c.Shown));
    ++k;
  }
  ExpectLine(21, FrameLine("\xD3", "\xBD"));
}

TEST_F(BoardScreen, CaretInATextEndsItsLineEarly) {
  DefaultPostings();
  SetPosting(5, "Orrin Vale", "ALL", "12/21/25", "ab`^cd");
  ShowBoard();
  ExpectRow(12, Painted().Put("\xBA ", White).Put("ab", White));
  EXPECT_EQ(RowText(12, 5, 80), std::string(76, ' '));
  // The pads count the whole text (4 columns), then the edge: on the next line.
  ExpectRow(13, Painted().Repeat(' ', 71, White).Put(" \xBA", White));
  // The extra row moves all that follows down by one: posting 6 has its heading on row 14 instead
  // of 13, and the bottom frame is on row 22 instead of 21.
  ExpectLine(14, HeadingLine("Orrin Vale", "ALL", "12/21/25"));
  ExpectLine(22, FrameLine("\xD3", "\xBD"));
}

TEST_F(BoardScreen, WithoutGraphicsTheSameCharactersInOneColour) {
  DefaultPostings();
  ShowBoard();
  std::vector<std::string> coloured;
  for (int row = 1; row <= 23; ++row) coloured.push_back(RowText(row));

  // The coloured rows are copied by now, so the second drawing starts from a reset screen and
  // cannot pass on what the first one left.
  ScreenReset(LocalScreen);
  ScreenSetWindow(LocalScreen, 1, 1, 80, 23);
  DoorState.GraphicsMode = false;
  ShowBoard();
  for (int row = 1; row <= 23; ++row) {
    EXPECT_EQ(RowText(row), coloured[row - 1]) << "row " << row;
    EXPECT_EQ(RowAttributes(row), std::vector<int>(80, Grey)) << "row " << row;
  }
}

}  // namespace
