// A caller on each kind of line: the board as the caller's terminal shows it,
// a posting typed by the caller, Enter as network callers send it, a hang-up
// at the add question, the RIP answer, XOFF, and bytes that look like sysop
// keys. The sysop's terminal is the door's other side throughout.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "harness/expect.h"
#include "harness/files.h"
#include "remote_kit.h"

namespace {

using namespace std::string_literals;

class RemoteLine : public testing::TestWithParam<LineCase> {};

TEST_P(RemoteLine, CallerSeesTheBoardAndAddsAPosting) {
  const LineCase& lc = GetParam();
  Door door;
  WriteDropFile(door, lc.Line);
  StartDoor(door, OptionsFor(lc.Line));
  Screen& c = door.Caller.View;
  ASSERT_TRUE(BoardShown(door, 1)) << ScreenDump(c) << "\nsysop:\n" << ScreenDump(door.Local.View);
  EXPECT_EQ(RowText(c, 1, 1, 1), "╓");
  EXPECT_EQ(RowText(c, 21, 1, 1), "╙");
  EXPECT_EQ(FindOnRow(c, 22, AddQuestion), 1);
  EXPECT_TRUE(SameAsSysopSees(door));

  Type(door, Side::Caller, "y");
  ASSERT_TRUE(WaitForText(door, Side::Caller, 1, "Do you want to use your Name or your Alias [N/a]? ")) << ScreenDump(c);
  Type(door, Side::Caller, "n");
  ASSERT_TRUE(WaitForText(door, Side::Caller, 0, "Who should I address this to [Enter=all]: ")) << ScreenDump(c);
  Type(door, Side::Caller, "Bob" + lc.Enter);
  ASSERT_TRUE(WaitForText(door, Side::Caller, 0, "Words of Wisdom")) << ScreenDump(c);
  Settle(door);
  // Bytes a cooked terminal would have turned into signals (Ctrl-C, Ctrl-Z,
  // Ctrl-\) or stripped (the high bit).
  const std::string text = "Hello \x03\x1A\x1C from the line \x82";
  Type(door, Side::Caller, text + lc.Enter);
  ASSERT_TRUE(WaitForText(door, Side::Caller, 0, "Is what you want [y/N]?")) << ScreenDump(c);
  EXPECT_EQ(Count(c.Received, "Hello "), 2u) << "the door's echo and the quoted text, no echo of the line's own";
  Type(door, Side::Caller, "y");
  ASSERT_TRUE(BoardShown(door, 2)) << ScreenDump(c);
  EXPECT_TRUE(SameAsSysopSees(door));
  Type(door, Side::Caller, "n");
  ASSERT_EQ(WaitExit(door), 0) << ScreenDump(door.Local.View);

  std::vector<BoardPosting> board = ParseBoard(ReadFile(door, "SAGEPOST.DTA"));
  ASSERT_EQ(board.size(), 9u);
  EXPECT_EQ(board[8].From, "John Caller");
  EXPECT_EQ(board[8].To, "Bob");
  EXPECT_EQ(board[8].Text, Kept(text));
  if (door.Caller.IsPty && lc.Line == Kind::StdioPty) {
    EXPECT_TRUE(SameModes(ModesNow(door, Side::Caller), door.Caller.Before))
        << "before: " << DescribeModes(door.Caller.Before) << "\nafter:  " << DescribeModes(ModesNow(door, Side::Caller));
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, RemoteLine, testing::ValuesIn(Lines),
                         [](const testing::TestParamInfo<LineCase>& p) { return std::string(p.param.Name); });

// A terminal that clears without homing the cursor (xterm and its heirs,
// reached through a BBS that translates for them) sees every screen of a
// posting from the top, not wherever the last one left the cursor.
TEST(RemoteXtermCaller, EveryScreenStartsAtTheTop) {
  Door door;
  WriteDropFile(door, Kind::Fd);
  DoorOptions o = OptionsFor(Kind::Fd);
  o.CallerClearHomes = false;
  StartDoor(door, o);
  Screen& c = door.Caller.View;
  ASSERT_TRUE(BoardShown(door, 1)) << ScreenDump(c);
  EXPECT_EQ(RowText(c, 1, 1, 1), "╓") << ScreenDump(c);
  Type(door, Side::Caller, "y");
  ASSERT_TRUE(WaitForText(door, Side::Caller, 1, "Do you want to use your Name")) << ScreenDump(c);
  EXPECT_EQ(FindOnRow(c, 1, "Do you want"), 1);
  Type(door, Side::Caller, "n");
  ASSERT_TRUE(WaitForText(door, Side::Caller, 3, "Who should I address this to")) << ScreenDump(c);
  Type(door, Side::Caller, "Bob\r");
  ASSERT_TRUE(WaitForText(door, Side::Caller, 1, "    Please Enter Your Words of Wisdom")) << ScreenDump(c);
  Type(door, Side::Caller, "Hi\r");
  ASSERT_TRUE(WaitForText(door, Side::Caller, 0, "Is what you want [y/N]?")) << ScreenDump(c);
  Type(door, Side::Caller, "y");
  ASSERT_TRUE(BoardShown(door, 2)) << ScreenDump(c);
  EXPECT_EQ(RowText(c, 1, 1, 1), "╓") << ScreenDump(c);
  EXPECT_EQ(RowText(c, 21, 1, 1), "╙") << ScreenDump(c);
  EXPECT_TRUE(SameAsSysopSees(door));
  Type(door, Side::Caller, "n");
  EXPECT_EQ(WaitExit(door), 0);
}

// The caller hangs up while the door waits at the add question: the wait ends
// with the carrier ending at once, not minutes later at the inactivity ending.
class RemoteHangUp : public testing::TestWithParam<LineCase> {};

TEST_P(RemoteHangUp, EndsWithTheCarrierMessageAndExitZero) {
  const LineCase& lc = GetParam();
  Door door;
  WriteDropFile(door, lc.Line);
  StartDoor(door, OptionsFor(lc.Line));
  ASSERT_TRUE(BoardShown(door, 1)) << ScreenDump(door.Caller.View);
  std::string before = ReadFile(door, "SAGEPOST.DTA");
  HangUp(door, Side::Caller);
  ASSERT_EQ(WaitExit(door, 5000), 0) << ScreenDump(door.Local.View);
  Screen& l = door.Local.View;
  int row = FindRow(l, "Loss of Carrier Detected!  Returning to BBS!");
  ASSERT_NE(row, 0) << ScreenDump(l);
  EXPECT_EQ(CellAt(l, row, 1).Fg, 14);
  EXPECT_EQ(ReadFile(door, "SAGEPOST.DTA"), before) << "the board file is whole";
}

const LineCase HangUpLines[] = {Lines[0], Lines[2], Lines[3], Lines[4]};
INSTANTIATE_TEST_SUITE_P(Kinds, RemoteHangUp, testing::ValuesIn(HangUpLines),
                         [](const testing::TestParamInfo<LineCase>& p) { return std::string(p.param.Name); });

TEST(RemoteGraphics, OffSendsNoEscapeAfterTheProbe) {
  Door door;
  WriteDropFile(door, Kind::Fd, false);
  StartDoor(door, OptionsFor(Kind::Fd));
  Screen& c = door.Caller.View;
  // No answer to the probe this time: the door gives up after its three seconds.
  ASSERT_TRUE(WaitForText(door, Side::Caller, 0, AddQuestion, 15000)) << ScreenDump(c);
  Type(door, Side::Caller, "n");
  ASSERT_EQ(WaitExit(door), 0);
  ASSERT_EQ(c.Received.substr(0, RipProbe.size()), RipProbe);
  std::string rest = c.Received.substr(RipProbe.size());
  EXPECT_EQ(rest.find('\x1B'), std::string::npos) << "no colour, cursor or clear sequence at all";
  EXPECT_EQ(rest[0], '\f') << "the clear is a form feed";
  EXPECT_NE(rest.find("From: Orrin Vale"), std::string::npos);
}

TEST(RemoteRip, ATerminalThatAnswersGetsTheReset) {
  Door door;
  WriteDropFile(door, Kind::Fd);
  StartDoor(door, OptionsFor(Kind::Fd));
  Screen& c = door.Caller.View;
  ASSERT_TRUE(AnswerRipProbe(door, 1, "RIPSCRIP015400"));
  ASSERT_TRUE(WaitForText(door, Side::Caller, 22, AddQuestion)) << ScreenDump(c);
  size_t probe = c.Received.find(RipProbe);
  size_t reset = c.Received.find("!|*");
  size_t clear = c.Received.find("\x1B[2J");
  ASSERT_NE(reset, std::string::npos);
  EXPECT_LT(probe, reset);
  EXPECT_LT(reset, clear) << "the reset comes before the board";
  EXPECT_EQ(FindRow(c, "RIPSCRIP"), 0) << "the answer is swallowed, not taken as keys";
  Type(door, Side::Caller, "n");
  EXPECT_EQ(WaitExit(door), 0);
}

// Keys a caller pressed while the BBS was starting the door are thrown away
// before the probe, not taken for its answer.
TEST(RemoteRip, KeysTypedBeforeTheDoorStartedAreNoAnswer) {
  Door door;
  WriteDropFile(door, Kind::Fd);
  DoorOptions o = OptionsFor(Kind::Fd);
  o.CallerTypedFirst = "\r\r ";
  StartDoor(door, o);
  Screen& c = door.Caller.View;
  ASSERT_TRUE(AnswerRipProbe(door, 1, "RIPSCRIP015400"));
  ASSERT_TRUE(WaitForText(door, Side::Caller, 22, AddQuestion)) << ScreenDump(c);
  EXPECT_NE(c.Received.find("!|*"), std::string::npos) << "the terminal's answer was seen";
  EXPECT_EQ(FindRow(c, "RIPSCRIP"), 0) << "the answer is swallowed, not taken as keys";
  Type(door, Side::Caller, "n");
  EXPECT_EQ(WaitExit(door), 0);
}

struct RipCase {
  const char* Name;
  std::string Answer;  // empty: the terminal never answers
  bool Rip;
};

void PrintTo(const RipCase& c, std::ostream* os) { *os << c.Name; }

class RipOncePerCall : public testing::TestWithParam<RipCase> {};

// The terminal is asked once a call, since it does not change during one:
// after a posting the next board comes at once (with the RIP reset again
// for a terminal that answered), and the key typed right after the
// confirmation answers the add question instead of being taken for an
// answer to the probe or thrown away before it.
TEST_P(RipOncePerCall, TheFirstAnswerHoldsForEveryPass) {
  const RipCase& rc = GetParam();
  Door door;
  WriteDropFile(door, Kind::Fd);
  StartDoor(door, OptionsFor(Kind::Fd));
  Screen& c = door.Caller.View;
  if (!rc.Answer.empty()) {
    ASSERT_TRUE(AnswerRipProbe(door, 1, rc.Answer)) << ScreenDump(c);
  }
  ASSERT_TRUE(WaitForText(door, Side::Caller, 22, AddQuestion, 15000)) << ScreenDump(c);
  Settle(door);
  Type(door, Side::Caller, "y");
  ASSERT_TRUE(WaitForText(door, Side::Caller, 1, "Do you want to use your Name")) << ScreenDump(c);
  Type(door, Side::Caller, "n");
  ASSERT_TRUE(WaitForText(door, Side::Caller, 0, "Who should I address this to")) << ScreenDump(c);
  Type(door, Side::Caller, "Bob\r");
  ASSERT_TRUE(WaitForText(door, Side::Caller, 0, "Words of Wisdom")) << ScreenDump(c);
  Type(door, Side::Caller, "Hi\r");
  ASSERT_TRUE(WaitForText(door, Side::Caller, 0, "Is what you want [y/N]?")) << ScreenDump(c);
  Settle(door);
  Type(door, Side::Caller, "yn");
  EXPECT_EQ(WaitExit(door, 5000), 0) << "the n answers the next pass's add question\n" << ScreenDump(c);
  EXPECT_EQ(FindOnRow(c, 22, AddQuestion), 1) << ScreenDump(c);
  EXPECT_EQ(Count(c.Received, RipProbe), 1u);
  EXPECT_EQ(Count(c.Received, "!|*"), rc.Rip ? 2u : 0u) << "the reset before each board";
  std::vector<BoardPosting> board = ParseBoard(ReadFile(door, "SAGEPOST.DTA"));
  ASSERT_EQ(board.size(), 9u);
  EXPECT_EQ(board[8].Text, "Hi");
}

const RipCase RipCases[] = {
    {"SilentTerminal", "", false},
    {"AKeyForAnAnswer", "\x7F", false},
    {"RipTerminal", "RIPSCRIP015400", true},
};

INSTANTIATE_TEST_SUITE_P(Terminals, RipOncePerCall, testing::ValuesIn(RipCases),
                         [](const testing::TestParamInfo<RipCase>& p) { return std::string(p.param.Name); });

// Telnet as a real client speaks it: answers to the door's offers, options
// of its own, Enter as CR NUL or CR LF, 0xFF doubled.
TEST(RemoteTelnet, NegotiatesAndCarriesEveryByte) {
  Door door;
  WriteDropFile(door, Kind::Telnet);
  StartDoor(door, OptionsFor(Kind::Telnet));
  Screen& c = door.Caller.View;
  const std::string willEcho = "\xFF\xFB\x01", willSga = "\xFF\xFB\x03";
  // Each answer is waited for: what the door writes apart may be read apart.
  auto got = [&](const std::string& bytes) {
    return WaitUntil(door, [&] { return c.Received.find(bytes) != std::string::npos; });
  };
  EXPECT_TRUE(got(willEcho)) << "the door echoes";
  EXPECT_TRUE(got(willSga)) << "and suppresses go-ahead";
  // What inetutils telnet answers, then what many clients offer on their own.
  Type(door, Side::Caller, "\xFF\xFD\x01\xFF\xFD\x03\xFF\xFD\x00"s);
  Type(door, Side::Caller, "\xFF\xFB\x1F\xFF\xFA\x1F\x00\x50\x00\x19\xFF\xF0\xFF\xFB\x18\xFF\xFB\x00"s);
  EXPECT_TRUE(got("\xFF\xFE\x18")) << "terminal type is refused";
  EXPECT_TRUE(got("\xFF\xFE\x1F")) << "window size is refused";
  EXPECT_TRUE(got("\xFF\xFD\x00"s)) << "binary from the client is accepted";
  ASSERT_TRUE(BoardShown(door, 1)) << ScreenDump(c);
  Type(door, Side::Caller, "y");
  ASSERT_TRUE(WaitForText(door, Side::Caller, 1, "Do you want to use your Name")) << ScreenDump(c);
  Type(door, Side::Caller, "a");
  ASSERT_TRUE(WaitForText(door, Side::Caller, 0, "[Enter=all]: ")) << ScreenDump(c);
  Type(door, Side::Caller, "\r\0"s);  // Enter alone: ALL
  ASSERT_TRUE(WaitForText(door, Side::Caller, 0, "Words of Wisdom")) << ScreenDump(c);
  Settle(door);
  size_t before = c.Received.size();
  Type(door, Side::Caller, "a\xFF\xFF" "b\xFF\xFD\x03" "c\r\n");  // a command inside the text goes
  ASSERT_TRUE(WaitForText(door, Side::Caller, 0, "Is what you want [y/N]?")) << ScreenDump(c);
  EXPECT_NE(c.Received.find("a\xFF\xFF" "b", before), std::string::npos) << "0xFF goes out doubled";
  Type(door, Side::Caller, "y");
  ASSERT_TRUE(BoardShown(door, 2)) << ScreenDump(c);
  Type(door, Side::Caller, "N");
  ASSERT_EQ(WaitExit(door), 0);
  std::vector<BoardPosting> board = ParseBoard(ReadFile(door, "SAGEPOST.DTA"));
  ASSERT_EQ(board.size(), 9u);
  EXPECT_EQ(board[8].From, "Johnny");
  EXPECT_EQ(board[8].To, "ALL");
  EXPECT_EQ(board[8].Text, "a\xFF" "bc");
}

// XOFF from the caller holds the door at its next send (here the echo of a
// key the sysop types) until the caller's next byte: nothing goes out, and
// the door takes no further key meanwhile. A termination request ends the
// wait too. On a serial device the kernel holds the output.
class RemoteFlowControl : public testing::TestWithParam<LineCase> {};

TEST_P(RemoteFlowControl, XoffHoldsTheDoorAtItsSendUntilTheNextByte) {
  const LineCase& lc = GetParam();
  Door door;
  WriteDropFile(door, lc.Line);
  StartDoor(door, OptionsFor(lc.Line));
  Screen& c = door.Caller.View;
  Screen& l = door.Local.View;
  ASSERT_TRUE(BoardShown(door, 1)) << ScreenDump(c);
  Type(door, Side::Caller, "yn");
  const std::string prompt = "Who should I address this to [Enter=all]: ";
  ASSERT_TRUE(WaitForText(door, Side::Caller, 0, prompt)) << ScreenDump(c);
  Settle(door);
  Type(door, Side::Caller, "\x13");
  Pump(door, 300);
  size_t held = c.Received.size();
  Type(door, Side::Local, "A");
  ASSERT_TRUE(WaitForText(door, Side::Local, 0, prompt + "A")) << "the sysop sees what the door has shown\n"
                                                               << ScreenDump(l);
  Pump(door, 300);
  Type(door, Side::Local, "l");
  Pump(door, 1500);
  EXPECT_EQ(c.Received.size(), held) << "nothing goes out while the line is paused";
  EXPECT_EQ(FindRow(l, prompt + "Al"), 0) << "the door waits at its send\n" << ScreenDump(l);
  Type(door, Side::Caller, "x");
  EXPECT_TRUE(WaitForText(door, Side::Caller, 0, prompt + "Alx")) << ScreenDump(c);
  Settle(door);

  Type(door, Side::Caller, "\x13");
  Pump(door, 300);
  Type(door, Side::Local, "B");
  ASSERT_TRUE(WaitForText(door, Side::Local, 0, prompt + "AlxB")) << ScreenDump(l);
  Pump(door, 300);
  SendSignal(door, SIGTERM);
  EXPECT_EQ(WaitExit(door, 5000), 0) << "a termination request ends the wait";
}

const LineCase FlowLines[] = {Lines[2], Lines[3], Lines[4]};
INSTANTIATE_TEST_SUITE_P(Kinds, RemoteFlowControl, testing::ValuesIn(FlowLines),
                         [](const testing::TestParamInfo<LineCase>& p) { return std::string(p.param.Name); });

// Bytes from the caller are text, never sysop keys: Alt+D (ESC d) opens no
// shell, function-key sequences do nothing of their own.
TEST(RemoteKeys, SysopKeySequencesFromTheCallerAreText) {
  Door door;
  WriteDropFile(door, Kind::Com);
  DoorOptions o = OptionsFor(Kind::Com);
  WriteTextFile(door, "shell.sh", {"#!/bin/sh", "touch SHELL-RAN"});
  o.Env = {{"COMSPEC", door.Dir + "/shell.sh"}, {"SHELL", door.Dir + "/shell.sh"}};
  StartDoor(door, o);
  Screen& c = door.Caller.View;
  ASSERT_TRUE(BoardShown(door, 1)) << ScreenDump(c);
  Type(door, Side::Caller, "yn");
  ASSERT_TRUE(WaitForText(door, Side::Caller, 0, "[Enter=all]: ")) << ScreenDump(c);
  const std::string keys = "\x1B" "d\x1B[17~\x1BOP\x1B[H";
  Type(door, Side::Caller, keys + "\r");
  ASSERT_TRUE(WaitForText(door, Side::Caller, 0, "Words of Wisdom")) << ScreenDump(c);
  Settle(door);
  Type(door, Side::Caller, "k\r");
  ASSERT_TRUE(WaitForText(door, Side::Caller, 0, "Is what you want [y/N]?")) << ScreenDump(c);
  Type(door, Side::Caller, "y");
  ASSERT_TRUE(BoardShown(door, 2)) << ScreenDump(c);
  Type(door, Side::Caller, "n");
  ASSERT_EQ(WaitExit(door), 0);
  EXPECT_FALSE(FileThere(door, "SHELL-RAN"));
  std::vector<BoardPosting> board = ParseBoard(ReadFile(door, "SAGEPOST.DTA"));
  ASSERT_EQ(board.size(), 9u);
  EXPECT_EQ(board[8].To, Kept(keys));
}

TEST(RemoteSetup, ACommDeviceThatCannotBeOpenedIsReported) {
  Door door;
  WriteDropFile(door, Kind::Com);
  DoorOptions o;
  o.Args = {"node1.cfg"};
  o.Env = {{"SAGEPOST_LINE", "com"}, {"SAGEPOST_COM2", "/dev/nomodem"}};
  StartDoor(door, o);
  ASSERT_EQ(WaitExit(door), 0);
  Screen& l = door.Local.View;
  // Longer than a row: the report runs on into the next.
  int row = FindRow(l, "■ ERROR: Unable to open serial port COM2 (/dev/nomodem): ");
  ASSERT_NE(row, 0) << ScreenDump(l);
  EXPECT_EQ(FindOnRow(l, row, "■ ERROR"), 1);
  EXPECT_EQ(RowText(l, row) + RowText(l, row + 1, 1, 2), "■ ERROR: Unable to open serial port COM2 (/dev/nomodem): No such file or directory");
  EXPECT_EQ(l.Bells, 2);
}

}  // namespace
