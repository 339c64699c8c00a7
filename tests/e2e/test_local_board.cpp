// The door at the sysop's own terminal: logon, the board as drawn, the status
// area, a posting added through the whole dialogue, the board file, and the
// terminal handed back.
#include <gtest/gtest.h>

#include <chrono>

#include "harness/expect.h"
#include "harness/local.h"

namespace {

// DOS attributes of the board.
constexpr uint8_t White = 0x0F, Grey = 0x07, DarkGrey = 0x08, LightCyan = 0x0B, LightRed = 0x0C,
                  LightMagenta = 0x0D, Brown = 0x06, LightGreen = 0x0A, LightBlue = 0x09, Yellow = 0x0E,
                  StatusArea = 0x70;

// A posting as the board shows it: its text already split into coloured runs.
struct Shown {
  // HeaderLine pads the names but not the date, so Date has to be eight columns wide, as "
  // 8/10/95" is with its leading blank.
  std::string From, To, Date;
  Spans Text;
};

// The runs add up to 79 columns: 12 + 9 + 11 + 18 + 8 + 9 + 12, corners included. The top and
// bottom rows differ in their corners alone, so only those are passed in.
Spans FrameLine(const char* left, const char* right) {
  return {{White, left + Repeat("─", 11)}, {Grey, Repeat("─", 9)},        {DarkGrey, Repeat("─", 8) + "   "},
          {LightCyan, "Sage - AutoPost   "}, {DarkGrey, Repeat("─", 8)}, {Grey, Repeat("─", 9)},
          {White, Repeat("─", 11) + right}};
}

// In a DOS attribute the high digit is the background: 0x4E is colour 14 on colour 4. The runs
// come to 79 columns like the frame, counting the blanks that end the 0x2E and 0x51 runs, which
// show as cells of pure background.
const Spans ShadingLine = {
    {White, "║"},
    {0x08, "▓▓▓▒▒▒░░░"},
    {0x04, "░░░▒▒▒▓▓▓█"},
    {0x4E, "░░░▒▒▒▓▓▓█"},
    {0x2E, "▓▓▓▒▒▒░░░ "},
    {0x21, "░░░▒▒▒▓▓▓█"},
    {0x51, "▓▓▓▒▒▒░░░ "},
    {0x05, "▓▓▓▒▒▒░░░"},
    {0x08, "░░░▒▒▒▓▓▓"},
    {White, "║"},
};

// The dashes shrink as a name grows, which keeps "To:" at column 35, "Date:" at column 64 and the
// row at 79 columns. "Orrin Vale" takes 10 columns and is followed by 16 dashes, "SYSOP" takes 5
// and gets 20. A From over 26 columns or a To over 25 would make the count negative, so test
// postings must stay within that.
Spans HeaderLine(const Shown& p) {
  return {{White, "╟─"},
          {LightMagenta, "From:"},
          {LightRed, " " + p.From},
          {White, Repeat("─", 26 - Columns(p.From))},
          {Brown, "To:"},
          {LightRed, " " + p.To},
          {White, Repeat("─", 25 - Columns(p.To))},
          {LightGreen, "Date:"},
          {LightRed, " " + p.Date},
          {White, "─╢"}};
}

// Padding goes by the columns that show, not by the length of the stored text, whose colour codes
// take no room on screen. Welcome shows 31 columns and gets 44 blanks; Empty shows one and gets
// 74. With two border columns at either side that is 79 again.
Spans TextLine(const Shown& p) {
  Spans line{{White, "║ "}};
  int visible = 0;
  for (const Span& s : p.Text) {
    line.push_back(s);
    visible += Columns(s.Text);
  }
  line.push_back({White, Repeat(" ", 75 - visible) + " ║"});
  return line;
}

// Postings take two rows, header then text: k = 0 gives rows 3 and 4, k = 8 rows 19 and 20, just
// above the bottom frame. The vector is indexed without a check, so a caller must pass nine
// postings. EXPECT instead of ASSERT lets one run report several wrong rows.
void ExpectBoard(const Screen& s, const std::vector<Shown>& postings) {
  EXPECT_TRUE(RowMatches(s, 1, FrameLine("╓", "╖"), 1, true));
  EXPECT_TRUE(RowMatches(s, 2, ShadingLine, 1, true));
  for (int k = 0; k < 9; ++k) {
    SCOPED_TRACE("posting " + std::to_string(k + 1));
    EXPECT_TRUE(RowMatches(s, 3 + 2 * k, HeaderLine(postings[k]), 1, true));
    EXPECT_TRUE(RowMatches(s, 4 + 2 * k, TextLine(postings[k]), 1, true));
  }
  EXPECT_TRUE(RowMatches(s, 21, FrameLine("╙", "╜"), 1, true));
}

Spans AddQuestion(const std::string& name) {
  return {{LightGreen, "Would You like to Add,"}, {White, " " + name + " "}, {DarkGrey, "["}, {Grey, "y"},
          {White, "/"}, {Grey, "N"}, {DarkGrey, "]"}, {LightGreen, "? "}};
}

// The first posting of a default board as it looks once its colour codes are resolved. In the
// stored text, spelt out in the logon test, `% starts white, `7 grey, `8 dark grey and `@ light
// red.
const Shown Welcome = {"Orrin Vale", "SYSOP", " 8/10/95",
                       {{White, "T"}, {Grey, "han"}, {DarkGrey, "ks "}, {White, "F"}, {Grey, "o"},
                        {DarkGrey, "r "}, {White, "T"}, {Grey, "ryi"}, {DarkGrey, "ng "}, {White, "o"},
                        {Grey, "u"}, {DarkGrey, "t "}, {White, "S"}, {Grey, "ageP"}, {DarkGrey, "ost"},
                        {LightRed, "!"}}};
// An unused place holds a single blank, not an empty string, and bears the day of the run, while
// Welcome has a fixed date.
const Shown Empty = {"Orrin Vale", "ALL", TestDate, {{White, " "}}};

// No board file is written first, so the door has to make one; the screen and the file are then
// checked against the same nine postings.
TEST(LocalLogon, AsksForANameThenShowsTheBoardAndTheStatusArea) {
  Door door;
  WriteExampleConfig(door);
  StartDoor(door, LocalLogonOptions());
  // A reference, not a copy, so checks after a later wait see the screen as it is by then.
  Screen& s = door.Local.View;

  ASSERT_TRUE(WaitForText(door, Side::Local, 2, "■ Please enter your name: ")) << ScreenDump(s);
  EXPECT_EQ(RowText(s, 1, 1, 14), "■ Local Logon ");
  // Row 2 still holds the first prompt, so only a prompt on row 3 proves that the name was asked
  // for again.
  Type(door, Side::Local, "\r");
  ASSERT_TRUE(WaitForText(door, Side::Local, 3, "■ Please enter your name: ")) << "an empty name is asked again\n"
                                                                                  << ScreenDump(s);
  ASSERT_TRUE(LogOnAs(door, "Jane Doe")) << ScreenDump(s);

  ExpectBoard(s, {Welcome, Empty, Empty, Empty, Empty, Empty, Empty, Empty, Empty});
  EXPECT_TRUE(RowMatches(s, 22, AddQuestion("Jane Doe"), 1, true));
  EXPECT_EQ(CursorAt(s).Row, 22);
  // With this name the question is 39 columns long, its last blank included, so the answer is
  // typed at column 40.
  EXPECT_EQ(CursorAt(s).Col, Columns("Would You like to Add, Jane Doe [y/N]? ") + 1);
  EXPECT_TRUE(RowMatches(s, 23, {}, 1, true));

  // The sysop's status area, black on light grey across both lines.
  struct Field {
    // Rows and columns count from 1. The width compared comes from Text, so the blank that ends
    // "Jane Doe " is checked too.
    int Row, Col;
    const char* Text;
  } fields[] = {{24, 2, "Jane Doe "},          {24, 33, "SAGE-Post v2.2"},  {24, 66, "Time On  :   0"},
                {25, 2, "Security Level: 0"}, {25, 33, "[HOME] For Help"}, {25, 52, "(LOCAL)"},
                {25, 66, "Time Left : 60"}};
  for (const Field& f : fields) EXPECT_EQ(RowText(s, f.Row, f.Col, Columns(f.Text)), f.Text) << ScreenDump(s);
  EXPECT_TRUE(RowInAttr(s, 24, StatusArea));
  EXPECT_TRUE(RowInAttr(s, 25, StatusArea));

  // The first run made the default board.
  EXPECT_EQ(ReadFile(door, "SAGEPOST.DTA"),
            MakeBoard({{"Orrin Vale", "SYSOP", " 8/10/95", "`%T`7han`8ks `%F`7o`8r `%T`7ryi`8ng `%o`7u`8t `%S`7ageP`8ost`@!"},
                       {"Orrin Vale", "ALL", TestDate, " "}, {"Orrin Vale", "ALL", TestDate, " "},
                       {"Orrin Vale", "ALL", TestDate, " "}, {"Orrin Vale", "ALL", TestDate, " "},
                       {"Orrin Vale", "ALL", TestDate, " "}, {"Orrin Vale", "ALL", TestDate, " "},
                       {"Orrin Vale", "ALL", TestDate, " "}, {"Orrin Vale", "ALL", TestDate, " "}}));
}

TEST(LocalPosting, GoesThroughTheDialogueToTheBottomOfTheBoardAndIntoTheFile) {
  Door door;
  std::vector<BoardPosting> before;
  // Posting k has its own names, date and text, and its code `k draws it in attribute k, so a
  // posting that lands in the wrong place shows up in several ways.
  for (int k = 1; k <= 9; ++k)
    before.push_back({"Poster " + std::to_string(k), "Reader " + std::to_string(k), " 1/ " + std::to_string(k) + "/90",
                      "`" + std::to_string(k) + "Words " + std::to_string(k)});
  WriteFile(door, "SAGEPOST.DTA", MakeBoard(before));
  ASSERT_TRUE(StartLocalLogon(door, "Jane Doe")) << ScreenDump(door.Local.View);
  Screen& s = door.Local.View;

  Type(door, Side::Local, "y");
  ASSERT_TRUE(WaitForText(door, Side::Local, 1, "Do you want to use your Name or your Alias [N/a]? ")) << ScreenDump(s);
  EXPECT_TRUE(RowMatches(s, 1, {{LightGreen, "Do you want to use your "}, {LightBlue, "N"}, {LightGreen, "ame or your "},
                                {LightBlue, "A"}, {LightGreen, "lias "}, {DarkGrey, "["}, {Grey, "N"}, {White, "/"},
                                {Grey, "a"}, {DarkGrey, "]"}, {LightGreen, "? "}}));

  Type(door, Side::Local, "n");
  ASSERT_TRUE(WaitForText(door, Side::Local, 3, "Who should I address this to [Enter=all]: ")) << ScreenDump(s);
  Type(door, Side::Local, "Sysop Sam\r");
  ASSERT_TRUE(WaitForText(door, Side::Local, 1, "Please Enter Your Words of Wisdom")) << ScreenDump(s);
  // The wait is over as soon as part of row 1 matches; the rows below may still be on their way.
  Settle(door, 100);
  EXPECT_TRUE(RowMatches(s, 1, {{Yellow, "    Please Enter Your Words of Wisdom Here For All To Read And Know Now."}}));
  EXPECT_TRUE(RowMatches(s, 3, {{LightGreen, "                  If you have learned about "}, {0x01, "C"}, {0x02, "O"},
                                {0x03, "L"}, {0x04, "O"}, {0x05, "R"}, {0x06, "S"}, {LightGreen, " from "}}));
  EXPECT_TRUE(RowMatches(s, 5, {{LightGreen, "                           Legend of the Dragon"}}));
  EXPECT_TRUE(RowMatches(s, 7, {{White, "                          You may use them now."}}));

  // A first text, turned down: the text is asked for again.
  Type(door, Side::Local, "first try\r");
  ASSERT_TRUE(WaitForText(door, Side::Local, 12, "Is what you want [y/N]?")) << ScreenDump(s);
  EXPECT_TRUE(RowMatches(s, 11, {{White, "'first try'"}}));
  // Neither y nor n: a key other than yes must count as a refusal.
  Type(door, Side::Local, "x");
  // The heading alone could still be the one from the first round, and the missing text alone
  // could be a half-drawn screen. Both together show that the entry screen is back.
  ASSERT_TRUE(WaitUntil(door, [&] { return FindRow(s, "first try") == 0 && FindOnRow(s, 1, "Please Enter"); }))
      << ScreenDump(s);

  const std::string text = "`!Hello `$World`%!";
  Type(door, Side::Local, text + "\r");
  ASSERT_TRUE(WaitForText(door, Side::Local, 12, "Is what you want [y/N]?")) << ScreenDump(s);
  EXPECT_TRUE(RowMatches(s, 9, {{White, text}})) << "the typed text echoes as typed, in white";
  // The codes are gone and the colours in force: 18 typed characters show as the 12 of "Hello
  // World!". The closing quote shares a run with "!" because both are white.
  EXPECT_TRUE(RowMatches(s, 11, {{White, "'"}, {LightCyan, "Hello "}, {Yellow, "World"}, {White, "!'"}}));
  EXPECT_TRUE(RowMatches(s, 12, {{LightGreen, "Is what you want "}, {DarkGrey, "["}, {Grey, "y"}, {White, "/"},
                                 {Grey, "N"}, {DarkGrey, "]"}, {LightGreen, "?"}}));
  Type(door, Side::Local, "Y");
  ASSERT_TRUE(WaitForText(door, Side::Local, 22, "Would You like to Add, Jane Doe")) << ScreenDump(s);
  Settle(door, 150);

  // The oldest posting is gone, the rest moved up, the new one is last.
  std::vector<Shown> shown;
  // Starts at 2 because posting 1 has dropped off. before counts from 0, so posting k is before[k
  // - 1], and it keeps attribute k in its new place.
  for (int k = 2; k <= 9; ++k)
    shown.push_back({before[k - 1].From, before[k - 1].To, before[k - 1].Date,
                     {{static_cast<uint8_t>(k), "Words " + std::to_string(k)}}});
  shown.push_back({"Jane Doe", "Sysop Sam", TestDate, {{LightCyan, "Hello "}, {Yellow, "World"}, {White, "!"}}});
  ExpectBoard(s, shown);
  EXPECT_TRUE(RowMatches(s, 22, AddQuestion("Jane Doe"), 1, true));

  std::string file = ReadFile(door, "SAGEPOST.DTA");
  ASSERT_EQ(file.size(), BoardFileSize);
  const size_t newest = 8 * PostingSize;  // posting 9
  // Strings are stored with a length byte in front. From starts at 0, To at 33, Date at 66 and the
  // text at 76, counted from the start of the posting.
  EXPECT_EQ(file.substr(newest, 9), "\x08" "Jane Doe");
  EXPECT_EQ(file.substr(newest + 33, 10), "\x09" "Sysop Sam");
  EXPECT_EQ(file.substr(newest + 66, 9), std::string("\x08") + TestDate);
  // The codes are stored as typed and count towards the length: the byte is 18, not the 12 columns
  // shown.
  EXPECT_EQ(file.substr(newest + 76, 1 + text.size()), static_cast<char>(text.size()) + text);
  auto board = ParseBoard(file);
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(board[k].From, before[k + 1].From);
    EXPECT_EQ(board[k].Text, before[k + 1].Text);
  }

  // N ends the door after its half-second pause, the terminal as it was.
  termios modesWhileRunning = ModesNow(door, Side::Local);
  auto asked = std::chrono::steady_clock::now();
  Type(door, Side::Local, "N");
  ASSERT_EQ(WaitExit(door), 0);
  // The limit is 50 ms under the pause, to leave room for timing jitter. The steady clock keeps
  // wall clock changes out of the measurement.
  EXPECT_GE(door.EndedAt - asked, std::chrono::milliseconds(450));
  EXPECT_FALSE(SameModes(modesWhileRunning, door.Local.Before)) << "the door ran its terminal in its own modes";
  EXPECT_TRUE(SameModes(ModesNow(door, Side::Local), door.Local.Before))
      << "before: " << DescribeModes(door.Local.Before) << "\nafter:  " << DescribeModes(ModesNow(door, Side::Local));
  EXPECT_FALSE(s.AltScreen) << "the last screen must stay in the terminal";
  EXPECT_TRUE(s.CursorVisible);
  // Checked once more after the exit: the board and the question stay, and just the two status
  // rows are blank.
  ExpectBoard(s, shown);
  EXPECT_TRUE(RowMatches(s, 22, AddQuestion("Jane Doe")));
  EXPECT_TRUE(RowMatches(s, 24, {}, 1, true)) << ScreenDump(s);
  EXPECT_TRUE(RowMatches(s, 25, {}, 1, true)) << ScreenDump(s);
}

}  // namespace
