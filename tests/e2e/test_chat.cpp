// F10: the sysop and the caller talk, on the split screen when the caller
// has ANSI and in one plain stream when not; the sysop's ESC brings back the
// screen from before, and the wait that F10 interrupted goes on.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <string>
#include <vector>

#include "harness/expect.h"
#include "harness/files.h"
#include "harness/remote.h"

namespace {

using namespace std::string_literals;

// Keys as an xterm sends them in keypad mode.
constexpr const char* F6 = "\x1b[17~";
constexpr const char* F7 = "\x1b[18~";
constexpr const char* F9 = "\x1b[20~";
constexpr const char* F10 = "\x1b[21~";
constexpr const char* Home = "\x1bOH";
constexpr const char* AltD = "\x1b" "d";
constexpr const char* Esc = "\x1b";

constexpr uint8_t White = 0x0F, Yellow = 0x0E, LightGreen = 0x0A, LightCyan = 0x0B;

const std::string Divider = Repeat("═", 32) + "[ Chat Mode ]" + Repeat("═", 35);

std::string Trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Which row of a screen to look at: a fixed one, or one counted from the
// cursor's row (the plain chat runs on wherever each side's screen stands).
struct RowOf {
  int Row = 0, AboveCursor = 0;
  int On(const Screen& s) const { return Row != 0 ? Row : CursorAt(s).Row - AboveCursor; }
};
RowOf Above(int rows) { return {0, rows}; }

// Both sides show the same text on the row.
testing::AssertionResult BothShow(Door& door, RowOf where, const std::string& text) {
  for (Side side : {Side::Local, Side::Caller}) {
    const Screen& s = ViewOf(door, side);
    const int row = where.On(s);
    if (Trimmed(RowText(s, row)) != text)
      return testing::AssertionFailure() << (side == Side::Local ? "sysop" : "caller") << " row " << row << ": \""
                                         << Trimmed(RowText(s, row)) << "\" instead of \"" << text << "\"\n"
                                         << ScreenDump(s);
  }
  return testing::AssertionSuccess();
}
testing::AssertionResult BothShow(Door& door, int row, const std::string& text) {
  return BothShow(door, RowOf{row, 0}, text);
}

// Types on a side and waits until both screens show the row so.
testing::AssertionResult TypeAndSee(Door& door, Side side, const std::string& keys, RowOf where,
                                    const std::string& text) {
  Type(door, side, keys);
  WaitUntil(door, [&] { return BothShow(door, where, text); });
  return BothShow(door, where, text);
}
testing::AssertionResult TypeAndSee(Door& door, Side side, const std::string& keys, int row, const std::string& text) {
  return TypeAndSee(door, side, keys, RowOf{row, 0}, text);
}

TEST(SplitScreenChat, BothSidesTypeWrapScrollAndGetTheirScreenBack) {
  Door door;
  DoorOptions o = CallerOptions(CallerLine::Fd, Transport::SocketPair);
  const std::string log = door.Root + "/door.log";
  o.Env = {{"COMSPEC", WriteScript(door, "exit.sh", "exit 0\n")}, {"SAGEPOST_LOG", log}};
  ASSERT_TRUE(StartCall(door, o)) << ScreenDump(door.Caller.View);
  Screen& l = door.Local.View;
  Screen& c = door.Caller.View;
  const std::vector<std::string> localBefore = ScreenLooks(l, 23), callerBefore = ScreenLooks(c, 23);
  const CursorPos localCursor = CursorAt(l), callerCursor = CursorAt(c);
  const size_t chatFrom = c.Received.size();

  Type(door, Side::Local, F10);
  ASSERT_TRUE(WaitUntil(door, [&] { return BothShow(door, 11, Divider); })) << BothShow(door, 11, Divider);
  for (const Screen* s : {&l, &c}) {
    EXPECT_TRUE(RowMatches(*s, 11, {{Yellow, Repeat("═", 32) + "["}, {LightGreen, " Chat Mode "}, {Yellow, "]"}}));
    EXPECT_EQ(FindRow(*s, "Would You like to Add"), 0) << "both screens are cleared\n" << ScreenDump(*s);
  }
  EXPECT_EQ(CellAt(l, 11, 80).Attr(), Yellow);
  EXPECT_EQ(c.Received.find("\x1B[6n", chatFrom), std::string::npos) << "a caller with colour is not probed";

  // Each side types in its own half, in its own colour, with its own cursor.
  ASSERT_TRUE(TypeAndSee(door, Side::Local, "Hello caller", 1, "Hello caller"));
  ASSERT_TRUE(TypeAndSee(door, Side::Caller, "Hi sysop", 12, "Hi sysop"));
  ASSERT_TRUE(TypeAndSee(door, Side::Local, "!\r", 1, "Hello caller!"));
  EXPECT_EQ(CellAt(c, 1, 1).Attr(), White);
  EXPECT_EQ(CellAt(c, 12, 1).Attr(), LightCyan);
  EXPECT_EQ(CellAt(l, 12, 1).Attr(), LightCyan);

  // The wrap at the 80th character: the last word moves down when the line
  // has a blank, the whole line stays when it has none; a blank typed at
  // column 79 only moves down.
  const std::string withBlank = std::string(70, 'x') + " wordwrap";  // 79 characters
  ASSERT_TRUE(TypeAndSee(door, Side::Local, withBlank + "s", 3, "wordwraps"));
  EXPECT_TRUE(BothShow(door, 2, std::string(70, 'x')));
  ASSERT_TRUE(TypeAndSee(door, Side::Local, "\r" + std::string(79, 'y') + "z", 5, "z"));
  EXPECT_TRUE(BothShow(door, 4, std::string(79, 'y')));
  EXPECT_EQ(RowText(c, 4, 80, 1), " ") << "column 80 is never written";
  ASSERT_TRUE(TypeAndSee(door, Side::Local, "\r" + std::string(78, 'b') + " q", 7, "q"));
  EXPECT_TRUE(BothShow(door, 6, std::string(78, 'b')));

  // Past row 10 the sysop's half scrolls: rows 7-10 become rows 1-4.
  ASSERT_TRUE(TypeAndSee(door, Side::Local, "\rr8\rr9\rr10\rafter", 5, "after"));
  const char* const scrolled[] = {"q", "r8", "r9", "r10", "after", "", "", "", "", ""};
  for (int row = 1; row <= 10; ++row) EXPECT_TRUE(BothShow(door, row, scrolled[row - 1]));
  EXPECT_EQ(CellAt(c, 4, 1).Attr(), White);
  EXPECT_TRUE(BothShow(door, 11, Divider));
  EXPECT_TRUE(BothShow(door, 12, "Hi sysop"));

  // The caller's half scrolls past row 21 the same way: rows 18-21 become 12-15.
  std::string lines = "\r";
  for (int row = 13; row <= 21; ++row) lines += "c" + std::to_string(row) + "\r";
  ASSERT_TRUE(TypeAndSee(door, Side::Caller, lines + "more", 16, "more"));
  const char* const caller[] = {"c18", "c19", "c20", "c21", "more", "", "", "", "", ""};
  for (int row = 12; row <= 21; ++row) EXPECT_TRUE(BothShow(door, row, caller[row - 12]));
  EXPECT_TRUE(BothShow(door, 5, "after")) << "the sysop's half is left alone";

  // BS stops at column 1 and never joins the line above; form feeds are
  // dropped from either side.
  ASSERT_TRUE(TypeAndSee(door, Side::Local, std::string(7, '\b') + "ok\f", 5, "ok"));
  EXPECT_TRUE(BothShow(door, 4, "r10"));
  ASSERT_TRUE(TypeAndSee(door, Side::Caller, "\f!", 16, "more!"));
  EXPECT_TRUE(BothShow(door, 11, Divider));

  // A zero byte from the caller is dropped like every control byte that
  // chat does not act on: the caller's column stays with what shows.
  ASSERT_TRUE(TypeAndSee(door, Side::Caller, "\0k"s, 16, "more!k"));
  ASSERT_TRUE(TypeAndSee(door, Side::Local, ",", 5, "ok,"));
  ASSERT_TRUE(TypeAndSee(door, Side::Caller, "m", 16, "more!km"));

  // The sysop's keys work in chat: F10 does nothing, F7 and Home act, and
  // Alt+D brings the chat screen back.
  ASSERT_TRUE(TypeAndSee(door, Side::Local, std::string(F10) + "=", 5, "ok,="));
  Type(door, Side::Local, F7);
  ASSERT_TRUE(WaitForText(door, Side::Local, 25, "Time Left : 65")) << ScreenDump(l);
  ASSERT_TRUE(TypeAndSee(door, Side::Local, "+", 5, "ok,=+"));
  Type(door, Side::Local, Home);
  ASSERT_TRUE(WaitForText(door, Side::Local, 24, "[F6] Take 5 Minutes")) << ScreenDump(l);
  ASSERT_TRUE(TypeAndSee(door, Side::Local, std::string(Home) + "-", 5, "ok,=+-"));
  ASSERT_TRUE(WaitForText(door, Side::Local, 24, "John Caller")) << ScreenDump(l);
  Type(door, Side::Local, AltD);
  ASSERT_TRUE(WaitUntil(door, [&] { return l.Received.find("Type EXIT") != std::string::npos; }));
  ASSERT_TRUE(WaitUntil(door, [&] { return BothShow(door, 11, Divider) && BothShow(door, 5, "ok,=+-"); }))
      << ScreenDump(l) << ScreenDump(c);
  EXPECT_TRUE(BothShow(door, 16, "more!km"));
  ASSERT_TRUE(TypeAndSee(door, Side::Local, "*", 5, "ok,=+-*"));

  // The caller's ESC ends nothing: the chat goes on.
  Type(door, Side::Caller, Esc);
  ASSERT_TRUE(TypeAndSee(door, Side::Local, "?", 5, "ok,=+-*?"));

  // The sysop's ESC: the screen from before on both sides, the cursor where
  // it was, and the question that F10 interrupted still waits for its answer.
  Type(door, Side::Local, Esc);
  ASSERT_TRUE(WaitUntil(door, [&] { return LooksAsBefore(l, localBefore) && LooksAsBefore(c, callerBefore); }))
      << LooksAsBefore(l, localBefore) << LooksAsBefore(c, callerBefore);
  Settle(door);
  EXPECT_EQ(CursorAt(l).Row, localCursor.Row);
  EXPECT_EQ(CursorAt(l).Col, localCursor.Col);
  EXPECT_EQ(CursorAt(c).Row, callerCursor.Row);
  EXPECT_EQ(CursorAt(c).Col, callerCursor.Col);
  Type(door, Side::Caller, "n");
  EXPECT_EQ(WaitExit(door), 0) << ScreenDump(c);
  const std::string logged = ReadFile(door, "../door.log");
  const size_t opened = logged.find("]: chat opened, split screen\n"), closed = logged.find("]: chat closed\n");
  EXPECT_NE(opened, std::string::npos) << logged;
  EXPECT_LT(opened, closed) << logged;
}

// A caller without colour whose terminal does not answer the ANSI probe.
DoorOptions PlainCaller(Door& door) {
  DoorOptions o = CallerOptions(CallerLine::Fd, Transport::SocketPair);
  WriteCallerDropFile(door, CallerLine::Fd, false);
  return o;
}

// The add question may stand anywhere: a form feed clears no xterm-like
// terminal, so there each screen without colour runs on below the last.
bool StartPlainCall(Door& door, const DoorOptions& o) {
  StartDoor(door, o);
  if (!AnswerRipProbe(door, 1)) return false;
  if (!WaitForText(door, Side::Caller, 0, "Would You like to Add, John Caller [y/N]? ")) return false;
  Settle(door);
  door.Caller.View.ReplyFd = -1;  // from now on the caller's terminal answers nothing
  return true;
}

TEST(PlainChat, OneStreamWithWordWrapAndTheBoardBackAfterwards) {
  Door door;
  DoorOptions o = PlainCaller(door);
  o.Env = {{"SAGEPOST_LOG", door.Root + "/door.log"}};
  ASSERT_TRUE(StartPlainCall(door, o)) << ScreenDump(door.Caller.View);
  Screen& l = door.Local.View;
  Screen& c = door.Caller.View;
  const std::vector<std::string> localBefore = ScreenLooks(l, 23), callerBefore = ScreenLooks(c, 23);
  const size_t chatFrom = c.Received.size();

  Type(door, Side::Local, F10);
  ASSERT_TRUE(WaitForText(door, Side::Caller, 0, "Chat mode entered..........", 15000)) << ScreenDump(c);
  ASSERT_TRUE(WaitUntil(door, [&] { return BothShow(door, Above(2), "Chat mode entered.........."); }))
      << BothShow(door, Above(2), "Chat mode entered..........");
  EXPECT_TRUE(BothShow(door, Above(1), ""));

  // Both parties run on in one stream; Enter ends the line twice; a word
  // that would pass column 80 moves to the next line whole.
  ASSERT_TRUE(TypeAndSee(door, Side::Local, "Hello", Above(0), "Hello"));
  ASSERT_TRUE(TypeAndSee(door, Side::Caller, " there", Above(0), "Hello there"));
  ASSERT_TRUE(TypeAndSee(door, Side::Local, "\rNext", Above(0), "Next"));
  EXPECT_TRUE(BothShow(door, Above(1), ""));
  EXPECT_TRUE(BothShow(door, Above(2), "Hello there"));
  // BS goes out as it is and the next key overwrites; the sysop's keys act
  // and F10 does nothing.
  ASSERT_TRUE(TypeAndSee(door, Side::Local, "xy\bz", Above(0), "Nextxz"));
  Type(door, Side::Local, F7);
  ASSERT_TRUE(WaitForText(door, Side::Local, 25, "Time Left : 65")) << ScreenDump(l);
  ASSERT_TRUE(TypeAndSee(door, Side::Local, std::string(F10) + "!", Above(0), "Nextxz!"));
  ASSERT_TRUE(TypeAndSee(door, Side::Local, std::string(3, '\b'), Above(0), "Nextxz!"));
  ASSERT_TRUE(TypeAndSee(door, Side::Local, "   \b\b\b", Above(0), "Next"));
  ASSERT_TRUE(TypeAndSee(door, Side::Caller, std::string(71, 'a') + " wrapp", Above(0), "wrapp"));
  EXPECT_TRUE(BothShow(door, Above(1), "Next" + std::string(71, 'a')));
  // A form feed and the caller's ESC are dropped, and the chat goes on.
  ASSERT_TRUE(TypeAndSee(door, Side::Caller, "\fon\x1b", Above(0), "wrappon"));
  ASSERT_TRUE(TypeAndSee(door, Side::Local, "\rstill", Above(0), "still"));
  EXPECT_NE(c.Received.find("wrappon\r\n\r\nstill"), std::string::npos);

  Type(door, Side::Local, Esc);
  ASSERT_TRUE(WaitForText(door, Side::Caller, 0, "Chat mode ended..........")) << ScreenDump(c);
  ASSERT_TRUE(WaitUntil(door, [&] { return LooksAsBefore(l, localBefore) && LooksAsBefore(c, callerBefore); }))
      << LooksAsBefore(l, localBefore) << LooksAsBefore(c, callerBefore);
  const std::string chat = c.Received.substr(chatFrom);
  EXPECT_EQ(std::count(chat.begin(), chat.end(), '\x1b'), 1)
      << "the probe's alone: no colour or cursor sequence goes to a caller without colour";
  Type(door, Side::Caller, "n");
  EXPECT_EQ(WaitExit(door), 0) << ScreenDump(c);
  const std::string logged = ReadFile(door, "../door.log");
  const size_t opened = logged.find("]: chat opened, plain\n"), closed = logged.find("]: chat closed\n");
  EXPECT_NE(opened, std::string::npos) << logged;
  EXPECT_LT(opened, closed) << logged;
}

// A caller without colour whose terminal answers the ANSI probe gets the
// split screen, but neither colours nor cursor moves, which only a caller
// with colour is sent: the layout's characters run on from the top.
TEST(ProbedChat, AnAnsiAnswerWithoutColourGetsTheSplitScreensCharacters) {
  Door door;
  DoorOptions o = CallerOptions(CallerLine::Fd, Transport::SocketPair);
  WriteCallerDropFile(door, CallerLine::Fd, false);
  ASSERT_TRUE(StartCall(door, o, false)) << ScreenDump(door.Caller.View);
  Screen& l = door.Local.View;
  Screen& c = door.Caller.View;
  std::vector<std::string> before;
  for (int row = 1; row <= 23; ++row) before.push_back(RowText(l, row));
  const size_t chatFrom = c.Received.size();

  Type(door, Side::Local, F10);
  const std::string layout = "\f" + std::string(80, '\xCD') + "[ Chat Mode ]";
  ASSERT_TRUE(WaitUntil(door, [&] { return c.Received.find(layout, chatFrom) != std::string::npos; }, 15000))
      << ScreenDump(c);
  // The sysop's terminal is drawn just after the caller's line is written.
  WaitUntil(door, [&] { return static_cast<bool>(BothShow(door, 2, "[ Chat Mode ]")); });
  EXPECT_TRUE(BothShow(door, 1, Repeat("═", 80)));
  EXPECT_TRUE(BothShow(door, 2, "[ Chat Mode ]"));
  ASSERT_TRUE(TypeAndSee(door, Side::Caller, " hi", 2, "[ Chat Mode ] hi"));
  ASSERT_TRUE(TypeAndSee(door, Side::Local, "\f!", 2, "[ Chat Mode ] hi!"));

  Type(door, Side::Local, Esc);
  ASSERT_TRUE(WaitUntil(door, [&] {
    for (int row = 1; row <= 23; ++row)
      if (RowText(l, row) != before[row - 1]) return false;
    return true;
  })) << ScreenDump(l);
  const std::string chat = c.Received.substr(chatFrom);
  EXPECT_EQ(std::count(chat.begin(), chat.end(), '\x1b'), 1) << "the probe's alone";
  EXPECT_EQ(chat.find("Chat mode"), std::string::npos) << "no plain chat's messages";
  Type(door, Side::Caller, "n");
  EXPECT_EQ(WaitExit(door), 0) << ScreenDump(c);
}

// The plain chat applies no call limits but keeps the status area's minutes
// going; three idle minutes end nothing.
TEST(PlainChat, MinutesRunOnWithoutAnInactivityEnding) {
  Door door;
  DoorOptions o = PlainCaller(door);
  o.FakeStart = "2025-12-21 10:00:00";
  ASSERT_TRUE(StartPlainCall(door, o)) << ScreenDump(door.Caller.View);
  Type(door, Side::Local, F10);
  ASSERT_TRUE(WaitForText(door, Side::Caller, 0, "Chat mode entered..........", 15000)) << ScreenDump(door.Caller.View);
  // The clock runs fast from here; the caller's blank wakes the door, whose
  // sleeps are then timed by the fast clock.
  SetClock(door, "2025-12-21 10:00:10", 50);
  Type(door, Side::Caller, " ");
  ASSERT_TRUE(WaitForText(door, Side::Local, 24, "Time On  :   4", 20000)) << ScreenDump(door.Local.View);
  EXPECT_EQ(WaitExit(door, 0), -1) << "still in chat";
  EXPECT_EQ(FindRow(door.Caller.View, "Keyboard input time has expired!"), 0);
  SendSignal(door, SIGTERM);
  EXPECT_EQ(WaitExit(door), 0);
}

struct LayoutCase {
  const char* Name;
  bool Plain;
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.Name; }

const LayoutCase Layouts[] = {{"Plain", true}, {"SplitScreen", false}};

// A call whose chat takes the layout, with the chat open; the caller's
// terminal clears and homes on a form feed (ANSI-BBS) or not (xterm-like).
testing::AssertionResult OpenChat(Door& door, bool plain, bool clearHomes = true) {
  DoorOptions o = plain ? PlainCaller(door) : CallerOptions(CallerLine::Fd, Transport::SocketPair);
  o.CallerClearHomes = clearHomes;
  if (!(plain ? StartPlainCall(door, o) : StartCall(door, o)))
    return testing::AssertionFailure() << "no call\n" << ScreenDump(door.Caller.View);
  Type(door, Side::Local, F10);
  const char* opened = plain ? "Chat mode entered.........." : "[ Chat Mode ]";
  if (!WaitForText(door, Side::Local, 0, opened, 15000))
    return testing::AssertionFailure() << "no chat\n" << ScreenDump(door.Local.View);
  Settle(door);
  return testing::AssertionSuccess();
}

class ChatCarrier : public testing::TestWithParam<LayoutCase> {};

// A caller who hangs up during chat: the plain chat ends the door at once
// and silently; the split screen finds it at the sysop's next key, with
// the carrier message.
TEST_P(ChatCarrier, ALostCallerEndsTheDoor) {
  Door door;
  ASSERT_TRUE(OpenChat(door, GetParam().Plain));
  Screen& l = door.Local.View;
  HangUp(door, Side::Caller);
  if (!GetParam().Plain) {
    EXPECT_EQ(WaitExit(door, 1000), -1) << "the split screen waits for a key";
    Type(door, Side::Local, "x");
  }
  EXPECT_EQ(WaitExit(door, 5000), 0) << ScreenDump(l);
  EXPECT_EQ(FindRow(l, "Loss of Carrier Detected!") != 0, !GetParam().Plain) << ScreenDump(l);
}

INSTANTIATE_TEST_SUITE_P(Layouts, ChatCarrier, testing::ValuesIn(Layouts),
                         [](const testing::TestParamInfo<LayoutCase>& p) { return std::string(p.param.Name); });

class ChatSysopKeys : public testing::TestWithParam<LayoutCase> {};

// F6 takes the caller's minutes and F9 ends the door from inside either chat.
TEST_P(ChatSysopKeys, F6TakesMinutesAndF9EndsTheDoor) {
  Door door;
  ASSERT_TRUE(OpenChat(door, GetParam().Plain));
  Screen& l = door.Local.View;
  Type(door, Side::Local, F6);
  ASSERT_TRUE(WaitForText(door, Side::Local, 25, "Time Left : 55")) << ScreenDump(l);
  EXPECT_EQ(WaitExit(door, 300), -1) << "still in chat";
  Type(door, Side::Local, F9);
  EXPECT_EQ(WaitExit(door, 5000), 0) << ScreenDump(l);
}

INSTANTIATE_TEST_SUITE_P(Layouts, ChatSysopKeys, testing::ValuesIn(Layouts),
                         [](const testing::TestParamInfo<LayoutCase>& p) { return std::string(p.param.Name); });

struct TerminalCase {
  const char* Name;
  bool ClearHomes;
};

void PrintTo(const TerminalCase& c, std::ostream* os) { *os << c.Name; }

const TerminalCase Terminals[] = {{"AnsiBbs", true}, {"XtermLike", false}};

class SplitScreenOpens : public testing::TestWithParam<TerminalCase> {};

// The split screen starts on a cleared screen on both sides, whatever the
// caller's terminal makes of a form feed.
TEST_P(SplitScreenOpens, OnAClearedScreenOnBothSides) {
  Door door;
  ASSERT_TRUE(OpenChat(door, false, GetParam().ClearHomes));
  auto onlyTheDivider = [&] {
    for (int row = 1; row <= 23; ++row) {
      testing::AssertionResult same = BothShow(door, row, row == 11 ? Divider : "");
      if (!same) return same;
    }
    return testing::AssertionSuccess();
  };
  ASSERT_TRUE(WaitUntil(door, [&] { return static_cast<bool>(onlyTheDivider()); })) << onlyTheDivider();
  ASSERT_TRUE(TypeAndSee(door, Side::Local, "Hello", 1, "Hello"));
  ASSERT_TRUE(TypeAndSee(door, Side::Caller, "Hi", 12, "Hi"));
  for (int row : {2, 10, 13, 21, 22, 23}) EXPECT_TRUE(BothShow(door, row, ""));
  SendSignal(door, SIGTERM);
  EXPECT_EQ(WaitExit(door), 0);
}

INSTANTIATE_TEST_SUITE_P(Terminals, SplitScreenOpens, testing::ValuesIn(Terminals),
                         [](const testing::TestParamInfo<TerminalCase>& p) { return std::string(p.param.Name); });

// Control bytes as each side can type them; none of them is Enter,
// Backspace or the sysop's ESC, which chat acts on. The caller's line keeps
// XON and XOFF for flow control, and a network line takes LF for Enter.
const std::string SysopControls = "\x01\x07\t\x0B\x0C\x0E\x18";
const std::string CallerControls =
    "\x00\x01\x02\x03\x04\x05\x06\x07\t\x0B\x0C\x0E\x0F\x10\x12\x14\x15\x16\x17\x18\x19\x1A\x1C\x1D\x1E\x1F\x1B"s;

// Where a byte that is neither text, a line end, a backspace nor the start
// of one of the door's own sequences stands; npos when none does.
size_t StrayControl(const std::string& bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    const uint8_t b = static_cast<uint8_t>(bytes[i]);
    if (b == '\r' || b == '\n' || b == '\b') continue;
    if (b == 0x1B && i + 1 < bytes.size() && bytes[i + 1] == '[') continue;
    if (b < 0x20 || b == 0x7F) return i;
  }
  return std::string::npos;
}

struct ControlCase {
  const char* Name;
  bool Plain, ClearHomes;
};

void PrintTo(const ControlCase& c, std::ostream* os) { *os << c.Name; }

class ChatControlBytes : public testing::TestWithParam<ControlCase> {};

// Control bytes that chat does not act on are dropped, from either side:
// neither screen shows or acts on them, so both show the same text, and
// the caller's terminal is sent none of them.
TEST_P(ChatControlBytes, AreDroppedFromEitherSide) {
  const ControlCase& cc = GetParam();
  Door door;
  ASSERT_TRUE(OpenChat(door, cc.Plain, cc.ClearHomes));
  Screen& c = door.Caller.View;
  const size_t chatFrom = c.Received.size();
  const RowOf sysopRow = cc.Plain ? Above(0) : RowOf{1, 0}, callerRow = cc.Plain ? Above(0) : RowOf{12, 0};
  ASSERT_TRUE(TypeAndSee(door, Side::Caller, "a" + CallerControls + "b", callerRow, "ab"));
  ASSERT_TRUE(TypeAndSee(door, Side::Local, "c" + SysopControls + "d", sysopRow, cc.Plain ? "abcd" : "cd"));
  ASSERT_TRUE(TypeAndSee(door, Side::Caller, "e", callerRow, cc.Plain ? "abcde" : "abe"));
  ASSERT_TRUE(TypeAndSee(door, Side::Local, "f", sysopRow, cc.Plain ? "abcdef" : "cdf"));
  // DEL is the Backspace of many terminals: it rubs out, as BS does.
  ASSERT_TRUE(TypeAndSee(door, Side::Caller, "x\x7F" "g", callerRow, cc.Plain ? "abcdefg" : "abeg"));
  const std::string chat = c.Received.substr(chatFrom);
  const size_t stray = StrayControl(chat);
  EXPECT_EQ(stray, std::string::npos) << "the caller was sent " << testing::PrintToString(chat.substr(stray, 4));
  EXPECT_EQ(door.Local.View.Bells, 0) << "no bell rang for the sysop";
  EXPECT_EQ(c.Bells, 0) << "no bell rang for the caller";
  Type(door, Side::Local, Esc);
  if (cc.Plain) {
    ASSERT_TRUE(WaitForText(door, Side::Caller, 0, "Chat mode ended..........")) << ScreenDump(c);
  }
  ASSERT_TRUE(WaitForText(door, Side::Caller, 0, "Would You like to Add, John Caller [y/N]?")) << ScreenDump(c);
  Type(door, Side::Caller, "n");
  EXPECT_EQ(WaitExit(door), 0);
}

const ControlCase ControlCases[] = {
    {"PlainAnsiBbs", true, true},
    {"PlainXtermLike", true, false},
    {"SplitScreenAnsiBbs", false, true},
    {"SplitScreenXtermLike", false, false},
};

INSTANTIATE_TEST_SUITE_P(Layouts, ChatControlBytes, testing::ValuesIn(ControlCases),
                         [](const testing::TestParamInfo<ControlCase>& p) { return std::string(p.param.Name); });

// The ANSI probe goes to the caller's terminal alone: its backspaces, which
// rub out the request where a terminal prints it, leave the sysop's
// question whole above the plain chat.
TEST(PlainChat, TheProbeLeavesTheSysopsQuestionWhole) {
  Door door;
  ASSERT_TRUE(OpenChat(door, true));
  Screen& l = door.Local.View;
  EXPECT_NE(door.Caller.View.Received.find("\x1B[6n\b \b\b \b\b \b\b \b"), std::string::npos);
  EXPECT_TRUE(BothShow(door, Above(2), "Chat mode entered.........."));
  EXPECT_EQ(Trimmed(RowText(l, CursorAt(l).Row - 3)), "Would You like to Add, John Caller [y/N]?") << ScreenDump(l);
  SendSignal(door, SIGTERM);
  EXPECT_EQ(WaitExit(door), 0);
}

}  // namespace
