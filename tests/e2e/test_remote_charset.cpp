// Callers on UTF-8 terminals (SAGEPOST_CHARSET): the board they see is the
// board a CP437 terminal shows, what they type is stored as CP437, and auto
// tells the two kinds of terminal apart.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/expect.h"
#include "harness/files.h"
#include "remote_kit.h"

namespace {

using namespace std::string_literals;

struct ScreenCells {
  std::vector<Cell> Cells;
  std::string Dump;
};

ScreenCells CellsOf(const Screen& s) {
  ScreenCells out;
  for (int row = 1; row <= s.Rows; ++row)
    for (int col = 1; col <= s.Cols; ++col) out.Cells.push_back(CellAt(s, row, col));
  out.Dump = ScreenDump(s);
  return out;
}

// Whether bytes are UTF-8 throughout (no CP437 byte slipped through untranslated).
bool WellFormedUtf8(const std::string& bytes) {
  for (size_t i = 0; i < bytes.size();) {
    auto b = static_cast<uint8_t>(bytes[i]);
    size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || (n > 1 && b < 0xC2) || i + n > bytes.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<uint8_t>(bytes[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

// The caller's screen at the add question, the door started with charset
// (empty: SAGEPOST_CHARSET unset) and the terminal reading UTF-8 or CP437.
ScreenCells BoardAsSeen(Kind line, const char* charset, bool utf8Terminal, std::string* received) {
  Door door;
  WriteDropFile(door, line);
  DoorOptions o = OptionsFor(line);
  if (*charset != '\0') o.Env.emplace_back("SAGEPOST_CHARSET", charset);
  o.CallerUtf8 = utf8Terminal;
  StartDoor(door, o);
  Screen& c = door.Caller.View;
  EXPECT_TRUE(BoardShown(door, 1)) << ScreenDump(c);
  ScreenCells seen = CellsOf(c);
  if (received != nullptr) *received = c.Received;
  Type(door, Side::Caller, "n");
  EXPECT_EQ(WaitExit(door), 0);
  return seen;
}

testing::AssertionResult SameCells(const ScreenCells& a, const ScreenCells& b) {
  for (size_t i = 0; i < a.Cells.size() && i < b.Cells.size(); ++i) {
    const Cell &x = a.Cells[i], &y = b.Cells[i];
    if (x.Glyph != y.Glyph || x.Attr() != y.Attr())
      return testing::AssertionFailure() << "row " << i / 80 + 1 << " column " << i % 80 + 1 << "\nCP437:\n"
                                         << a.Dump << "\nUTF-8:\n" << b.Dump;
  }
  return testing::AssertionSuccess();
}

class CharsetLine : public testing::TestWithParam<LineCase> {};

TEST_P(CharsetLine, Utf8CallerSeesTheBoardACp437CallerSees) {
  const Kind line = GetParam().Line;
  ScreenCells cp437 = BoardAsSeen(line, "", false, nullptr);
  std::string utf8Bytes;
  ScreenCells utf8 = BoardAsSeen(line, "utf-8", true, &utf8Bytes);
  int glyphs = 0;
  for (const Cell& cell : cp437.Cells) glyphs += cell.Byte >= 0x80;
  ASSERT_GT(glyphs, 0) << "the board shows no CP437 glyph to translate\n" << cp437.Dump;
  EXPECT_TRUE(SameCells(cp437, utf8));
  // Telnet's own commands are no text; every other line carries text alone.
  if (line != Kind::Telnet) {
    EXPECT_TRUE(WellFormedUtf8(utf8Bytes));
  }
  EXPECT_NE(utf8Bytes.find("\u2591"), std::string::npos) << "░ as UTF-8";

  // cp437 named outright is the default, byte for byte.
  std::string named;
  BoardAsSeen(line, "cp437", false, &named);
  std::string unset;
  BoardAsSeen(line, "", false, &unset);
  EXPECT_EQ(named, unset);
}

INSTANTIATE_TEST_SUITE_P(Kinds, CharsetLine, testing::ValuesIn(Lines),
                         [](const testing::TestParamInfo<LineCase>& p) { return std::string(p.param.Name); });

// What a telnet client sends for these bytes: a data 0xFF goes doubled.
std::string OnTheLine(Kind line, const std::string& bytes) {
  if (line != Kind::Telnet) return bytes;
  std::string out;
  for (char ch : bytes) {
    out += ch;
    if (ch == '\xFF') out += ch;
  }
  return out;
}

TEST_P(CharsetLine, Utf8CallersTypingIsStoredAsCp437) {
  const LineCase& lc = GetParam();
  Door door;
  WriteDropFile(door, lc.Line);
  DoorOptions o = OptionsFor(lc.Line);
  o.Env.emplace_back("SAGEPOST_CHARSET", "utf-8");
  o.CallerUtf8 = true;
  StartDoor(door, o);
  Screen& c = door.Caller.View;
  ASSERT_TRUE(BoardShown(door, 1)) << ScreenDump(c);
  Type(door, Side::Caller, "y");
  ASSERT_TRUE(WaitForText(door, Side::Caller, 1, "Do you want to use your Name or your Alias [N/a]? ")) << ScreenDump(c);
  Type(door, Side::Caller, "n");
  ASSERT_TRUE(WaitForText(door, Side::Caller, 0, "Who should I address this to [Enter=all]: ")) << ScreenDump(c);
  // "Zoë" for the addressee: ë is CP437 0x89.
  Type(door, Side::Caller, "Zo\u00EB" + lc.Enter);
  ASSERT_TRUE(WaitForText(door, Side::Caller, 0, "Words of Wisdom")) << ScreenDump(c);
  Settle(door);
  // Each piece's echo is back before the next goes, so the characters cut
  // between pieces reach the door in separate reads.
  const std::vector<std::pair<std::string, std::string>> pieces = {
      {"Caf\xC3", "Caf"},
      {"\xA9 \xE2\x96", "Caf\u00E9 "},
      {"\x91 ", "Caf\u00E9 \u2591 "},
      // The euro sign, a lead byte cut short, 0xFF and a stray continuation byte.
      {"\xE2\x82\xAC|\xC3(|\xFF|\x80!" + lc.Enter, "Is what you want"},
  };
  for (const auto& [typed, echo] : pieces) {
    Type(door, Side::Caller, OnTheLine(lc.Line, typed));
    ASSERT_TRUE(WaitForText(door, Side::Caller, 0, echo)) << ScreenDump(c);
  }
  EXPECT_NE(FindRow(c, "'Caf\u00E9 \u2591 |(||!'"), 0) << ScreenDump(c);
  Type(door, Side::Caller, "y");
  ASSERT_TRUE(BoardShown(door, 2)) << ScreenDump(c);
  Type(door, Side::Caller, "n");
  ASSERT_EQ(WaitExit(door), 0) << ScreenDump(door.Local.View);

  std::vector<BoardPosting> board = ParseBoard(ReadFile(door, "SAGEPOST.DTA"));
  ASSERT_EQ(board.size(), 9u);
  EXPECT_EQ(board[8].To, "Zo\x89");
  EXPECT_EQ(board[8].Text, "Caf\x82 \xB0 |(||!");
}

struct AutoCase {
  const char* Name;
  Kind Line;
  bool Utf8Terminal, Answers;
  bool WantUtf8;
};

void PrintTo(const AutoCase& c, std::ostream* os) { *os << c.Name; }

class CharsetAuto : public testing::TestWithParam<AutoCase> {};

// The door asks where the cursor is before and after an "é" in UTF-8: a
// UTF-8 terminal moves one column, a CP437 one two (it shows two glyphs),
// and one that does not answer is taken for CP437. Either way the caller
// then sees the board a CP437 terminal shows, and answers that come too late
// for the second, but while the probe's answers may still be on their way,
// are never typed keys.
TEST_P(CharsetAuto, PicksWhatTheTerminalShows) {
  const AutoCase& ac = GetParam();
  ScreenCells cp437 = BoardAsSeen(ac.Line, "", false, nullptr);
  Door door;
  WriteDropFile(door, ac.Line);
  DoorOptions o = OptionsFor(ac.Line);
  o.Env.emplace_back("SAGEPOST_CHARSET", "auto");
  o.CallerUtf8 = ac.Utf8Terminal;
  o.CallerAnswers = ac.Answers;
  StartDoor(door, o);
  Screen& c = door.Caller.View;
  ASSERT_TRUE(BoardShown(door, 1)) << ScreenDump(c);
  const std::string probe = "\r\x1B[6n\xC3\xA9\x1B[6n\r\x1B[K";
  size_t probeAt = c.Received.find(probe);
  ASSERT_NE(probeAt, std::string::npos);
  EXPECT_LT(probeAt, c.Received.find(RipProbe)) << "before the RIP probe";
  EXPECT_EQ(c.Received.find("\u2591") != std::string::npos, ac.WantUtf8) << "the board's shading in UTF-8";
  // A UTF-8 terminal that does not answer is taken for CP437, and shows it.
  if (ac.Utf8Terminal == ac.WantUtf8) {
    EXPECT_TRUE(SameCells(cp437, CellsOf(c)));
  }

  Type(door, Side::Caller, "y");
  ASSERT_TRUE(WaitForText(door, Side::Caller, 1, "Do you want to use your Name or your Alias [N/a]? ")) << ScreenDump(c);
  Type(door, Side::Caller, "n");
  ASSERT_TRUE(WaitForText(door, Side::Caller, 0, "Who should I address this to [Enter=all]: ")) << ScreenDump(c);
  // Answers of the cursor's place, late, between the caller's keys.
  Type(door, Side::Caller, "B\x1B[3;1R\x1B[3;3Rob\r");
  ASSERT_TRUE(WaitForText(door, Side::Caller, 0, "Words of Wisdom")) << ScreenDump(c);
  Settle(door);
  Type(door, Side::Caller, "Seen\r");
  ASSERT_TRUE(WaitForText(door, Side::Caller, 0, "Is what you want [y/N]?")) << ScreenDump(c);
  Type(door, Side::Caller, "y");
  ASSERT_TRUE(BoardShown(door, 2)) << ScreenDump(c);
  Type(door, Side::Caller, "n");
  ASSERT_EQ(WaitExit(door), 0);
  std::vector<BoardPosting> board = ParseBoard(ReadFile(door, "SAGEPOST.DTA"));
  ASSERT_EQ(board.size(), 9u);
  EXPECT_EQ(board[8].To, ac.Answers ? "B[3;1R[3;3Rob" : "Bob") << "late answers are dropped, others are keys";
}

const AutoCase AutoCases[] = {
    {"Utf8TerminalOnStdio", Kind::StdioSocket, true, true, true},
    {"Utf8TerminalOnTelnet", Kind::Telnet, true, true, true},
    {"Cp437TerminalOnStdio", Kind::StdioSocket, false, true, false},
    {"Cp437TerminalOnTelnet", Kind::Telnet, false, true, false},
    {"SilentTerminalOnFd", Kind::Fd, false, false, false},
    {"SilentUtf8TerminalOnTelnet", Kind::Telnet, true, false, false},
};

INSTANTIATE_TEST_SUITE_P(Terminals, CharsetAuto, testing::ValuesIn(AutoCases),
                         [](const testing::TestParamInfo<AutoCase>& p) { return std::string(p.param.Name); });

// A terminal that never answers the charset probe and answers a later
// question: the chat's ANSI probe of a caller without colour. Its cursor
// report belongs to the chat, which then takes the split screen, not to the
// charset probe long over.
TEST(CharsetProbe, ALaterCursorReportBelongsToWhoeverAskedForIt) {
  Door door;
  WriteDropFile(door, Kind::Fd, false);
  DoorOptions o = OptionsFor(Kind::Fd);
  o.Env.emplace_back("SAGEPOST_CHARSET", "auto");
  o.CallerAnswers = false;
  StartDoor(door, o);
  Screen& c = door.Caller.View;
  ASSERT_TRUE(BoardShown(door, 1)) << ScreenDump(c);
  const size_t chatFrom = c.Received.size();
  Type(door, Side::Local, "\x1b[21~");  // F10
  const std::string ansiProbe = "\x1B[6n\b \b\b \b\b \b\b \b";
  ASSERT_TRUE(WaitUntil(door, [&] { return c.Received.find(ansiProbe, chatFrom) != std::string::npos; }))
      << ScreenDump(c);
  Type(door, Side::Caller, "\x1B[5;5R");
  ASSERT_TRUE(WaitUntil(door, [&] { return c.Received.find("[ Chat Mode ]", chatFrom) != std::string::npos; }))
      << ScreenDump(c);
  EXPECT_EQ(c.Received.find("Chat mode entered", chatFrom), std::string::npos) << "not the plain chat";
  Type(door, Side::Local, "\x1b");  // ESC ends the chat
  ASSERT_TRUE(WaitForText(door, Side::Caller, 22, AddQuestion)) << ScreenDump(c);
  Type(door, Side::Caller, "n");
  EXPECT_EQ(WaitExit(door), 0) << ScreenDump(c);
}

TEST(CharsetSetup, AnUnknownCharsetIsReported) {
  Door door;
  WriteDropFile(door, Kind::Fd);
  DoorOptions o = OptionsFor(Kind::Fd);
  o.Env.emplace_back("SAGEPOST_CHARSET", "utf8");
  StartDoor(door, o);
  ASSERT_EQ(WaitExit(door), 0);
  EXPECT_NE(FindRow(door.Local.View, "■ ERROR: Unknown caller charset SAGEPOST_CHARSET=utf8"), 0)
      << ScreenDump(door.Local.View);
}

}  // namespace
