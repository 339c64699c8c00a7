// The caller's name where it shows: long names on the board and in the
// status area keep to their columns (the board file keeps them whole), and
// a caller without an alias who asks for it posts under the name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/expect.h"
#include "harness/files.h"
#include "harness/local.h"
#include "remote_kit.h"

namespace {

// 32 characters each, as long as drop files and the board file hold them.
const std::string LongName = "Hildegard von Bingen-Abbess XIII";
const std::string LongFrom = "Wolfgang Amadeus Mozart-Laugh XI";
const std::string LongTo = "Johann Sebastian Bach-Organ XIII";

// DOOR.SYS of a network caller (COM0, as Linux BBSes write it): the first
// 31 lines only, as Synchronet writes it, when short; else 38 lines with the
// alias on line 36.
std::vector<std::string> DoorSys(const std::string& name, const std::string& alias, bool short31 = false) {
  std::vector<std::string> l(short31 ? 31 : 38);
  l[0] = "COM0:";
  l[1] = "0";
  l[3] = "1";
  l[9] = name;
  l[10] = "Springfield";
  l[14] = "20";
  l[18] = "60";
  l[19] = "GR";
  if (!short31) l[35] = alias;
  return l;
}

std::string Question(const std::string& name) { return "Would You like to Add, " + name + " [y/N]? "; }

// The header line of a posting as the board shows it: the author in 26
// columns, the addressee in 25, each cut or filled with dashes.
std::string Header(const std::string& from, const std::string& to, const std::string& date) {
  const std::string f = from.substr(0, 26), t = to.substr(0, 25);
  return "╟─From: " + f + Repeat("─", 26 - static_cast<int>(f.size())) + "To: " + t +
         Repeat("─", 25 - static_cast<int>(t.size())) + "Date: " + date + "─╢";
}

std::string Trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The board stands on rows 1-21 within the frame, each posting on its two
// rows, and the add question on row 22.
testing::AssertionResult BoardInFrame(const Screen& s, const std::vector<BoardPosting>& postings,
                                      const std::string& question) {
  auto row = [&](int r) { return Trimmed(RowText(s, r)); };
  if (RowText(s, 1, 1, 1) != "╓" || RowText(s, 21, 1, 1) != "╙")
    return testing::AssertionFailure() << "the frame is not on rows 1 and 21\n" << ScreenDump(s);
  for (size_t k = 0; k < postings.size(); ++k) {
    const int header = 3 + 2 * static_cast<int>(k);
    const BoardPosting& p = postings[k];
    if (row(header) != Header(p.From, p.To, p.Date))
      return testing::AssertionFailure() << "row " << header << ": \"" << row(header) << "\" instead of \""
                                         << Header(p.From, p.To, p.Date) << "\"\n"
                                         << ScreenDump(s);
    if (RowText(s, header + 1, 1, 1) != "║" || RowText(s, header + 1, 79, 1) != "║")
      return testing::AssertionFailure() << "row " << header + 1 << " is out of the frame\n" << ScreenDump(s);
  }
  if (FindOnRow(s, 22, question) != 1 || row(23) != "")
    return testing::AssertionFailure() << "the add question is not alone on row 22\n" << ScreenDump(s);
  return testing::AssertionSuccess();
}

struct TerminalCase {
  const char* Name;
  bool ClearHomes;
};

void PrintTo(const TerminalCase& c, std::ostream* os) { *os << c.Name; }

class LongNames : public testing::TestWithParam<TerminalCase> {};

// Authors and addressees of up to 32 characters, and a caller named so:
// every board line keeps to its frame on both screens, before and after
// the caller's own posting, the status area keeps each field to its
// columns, and the board file keeps every name whole.
TEST_P(LongNames, KeepToTheirColumnsAndStayWholeInTheFile) {
  Door door;
  WriteTextFile(door, "DOOR.SYS", DoorSys(LongName, "Hilde"));
  WriteConfig(door, "node1.cfg");
  std::vector<BoardPosting> postings = {
      {LongFrom, LongTo, " 8/10/95", "thirty-two"},
      {LongFrom.substr(0, 26), LongTo.substr(0, 25), " 8/10/95", "just fits"},
      {LongFrom.substr(0, 27), LongTo.substr(0, 26), " 8/10/95", "one over"},
  };
  while (postings.size() < 9) postings.push_back({"Orrin Vale", "ALL", " 8/10/95", " "});
  WriteFile(door, "SAGEPOST.DTA", MakeBoard(postings));
  DoorOptions o = CallerOptions(CallerLine::Fd, Transport::SocketPair);
  o.CallerClearHomes = GetParam().ClearHomes;
  StartDoor(door, o);
  Screen& c = door.Caller.View;
  Screen& l = door.Local.View;
  ASSERT_TRUE(AnswerRipProbe(door, 1));
  ASSERT_TRUE(WaitForText(door, Side::Caller, 22, Question(LongName))) << ScreenDump(c);
  Settle(door);
  EXPECT_TRUE(BoardInFrame(c, postings, Question(LongName)));
  EXPECT_TRUE(BoardInFrame(l, postings, Question(LongName)));

  // Line 24: the name in columns 2-31 and a blank, the door's name from 33,
  // the minutes on from 66.
  EXPECT_EQ(RowText(l, 24, 1, 47), " " + LongName.substr(0, 30) + " SAGE-Post v2.2 ") << ScreenDump(l);
  EXPECT_EQ(FindOnRow(l, 24, "Time On  :   0"), 66) << ScreenDump(l);
  EXPECT_EQ(FindOnRow(l, 25, "[HOME] For Help"), 33) << ScreenDump(l);

  // The caller posts under the name, to an addressee of the 24 characters
  // the line editor takes.
  const std::string to = LongTo.substr(0, 24);
  Type(door, Side::Caller, "y");
  ASSERT_TRUE(WaitForText(door, Side::Caller, 1, "Do you want to use your Name")) << ScreenDump(c);
  Type(door, Side::Caller, "n");
  ASSERT_TRUE(WaitForText(door, Side::Caller, 0, "Who should I address this to")) << ScreenDump(c);
  Type(door, Side::Caller, to + "\r");
  ASSERT_TRUE(WaitForText(door, Side::Caller, 0, "Words of Wisdom")) << ScreenDump(c);
  Type(door, Side::Caller, "mine\r");
  ASSERT_TRUE(WaitForText(door, Side::Caller, 0, "Is what you want [y/N]?")) << ScreenDump(c);
  Type(door, Side::Caller, "y");
  ASSERT_TRUE(WaitForText(door, Side::Caller, 20, "mine")) << ScreenDump(c);
  Settle(door);
  const std::vector<BoardPosting> saved = ParseBoard(ReadFile(door, "SAGEPOST.DTA"));
  ASSERT_EQ(saved.size(), 9u);
  std::vector<BoardPosting> shown(postings.begin() + 1, postings.end());
  shown.push_back({LongName, to, saved[8].Date, "mine"});
  EXPECT_TRUE(BoardInFrame(c, shown, Question(LongName)));
  EXPECT_TRUE(BoardInFrame(l, shown, Question(LongName)));
  Type(door, Side::Caller, "n");
  ASSERT_EQ(WaitExit(door), 0) << ScreenDump(c);

  for (size_t k = 0; k < 9; ++k) {
    EXPECT_EQ(saved[k].From, shown[k].From) << "posting " << k + 1;
    EXPECT_EQ(saved[k].To, shown[k].To) << "posting " << k + 1;
  }
}

const TerminalCase Terminals[] = {{"AnsiBbs", true}, {"XtermLike", false}};

INSTANTIATE_TEST_SUITE_P(Terminals, LongNames, testing::ValuesIn(Terminals),
                         [](const testing::TestParamInfo<TerminalCase>& p) { return std::string(p.param.Name); });

// Asked for the alias where there is none (a local logon; Synchronet's
// 31-line DOOR.SYS, which has no line 36), the posting goes out under the
// caller's name, never under an empty one.
TEST(EmptyAlias, PostsUnderTheName) {
  struct Case {
    const char* Name;
    bool Local;
  };
  for (const Case& ec : {Case{"local logon", true}, Case{"31-line DOOR.SYS", false}}) {
    SCOPED_TRACE(ec.Name);
    Door door;
    Side side = ec.Local ? Side::Local : Side::Caller;
    const std::string name = ec.Local ? "Sam Sysop" : "Ann Caller";
    if (ec.Local) {
      ASSERT_TRUE(StartLocalLogon(door, name)) << ScreenDump(door.Local.View);
    } else {
      WriteTextFile(door, "DOOR.SYS", DoorSys(name, "", true));
      WriteConfig(door, "node1.cfg");
      StartDoor(door, CallerOptions(CallerLine::Fd, Transport::SocketPair));
      ASSERT_TRUE(AnswerRipProbe(door, 1));
      ASSERT_TRUE(WaitForText(door, side, 22, Question(name))) << ScreenDump(door.Caller.View);
      Settle(door);
    }
    const Screen& s = ViewOf(door, side);
    Type(door, side, "y");
    ASSERT_TRUE(WaitForText(door, side, 1, "Do you want to use your Name or your Alias [N/a]? ")) << ScreenDump(s);
    Type(door, side, "a");
    ASSERT_TRUE(WaitForText(door, side, 0, "Who should I address this to")) << ScreenDump(s);
    Type(door, side, "\r");
    ASSERT_TRUE(WaitForText(door, side, 0, "Words of Wisdom")) << ScreenDump(s);
    Type(door, side, "no alias\r");
    ASSERT_TRUE(WaitForText(door, side, 0, "Is what you want [y/N]?")) << ScreenDump(s);
    Type(door, side, "y");
    ASSERT_TRUE(WaitForText(door, side, 20, "no alias")) << ScreenDump(s);
    EXPECT_EQ(FindOnRow(s, 19, "From: " + name + "─"), 3) << ScreenDump(s);
    Type(door, side, "n");
    ASSERT_EQ(WaitExit(door), 0) << ScreenDump(s);
    const std::vector<BoardPosting> board = ParseBoard(ReadFile(door, "SAGEPOST.DTA"));
    ASSERT_EQ(board.size(), 9u);
    EXPECT_EQ(board[8].From, name);
    EXPECT_EQ(board[8].Text, "no alias");
  }
}

}  // namespace
