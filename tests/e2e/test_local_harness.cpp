// The harness checked against plain shell programs, so that a fault in the
// door's tests is the door's and not the harness's.
#include <gtest/gtest.h>
#include <signal.h>

#include "harness/door.h"
#include "harness/files.h"

namespace {

// Runs the script as /bin/sh -c, replacing whatever Args held. The options come by value, so a
// test can use the same set for several runs.
void RunShell(Door& door, DoorOptions options, const std::string& script) {
  options.Args = {"-c", script};
  StartDoorBinary(door, options, "/bin/sh");
}

// The doubled backslash hands \033 to the shell's printf as text, and printf makes the escape
// byte. DOS swaps red and blue against ANSI and bold adds 8: 31 gives 4, 1;33 gives 14 and palette
// number 12 gives 9. Blink is kept apart from the background number.
struct ColourCase {
  const char* Name;
  const char* Sequence;  // what the program writes before the letter X
  int Fg, Bg;
  bool Blink;
};

// The caller's BBS ANSI (bold plus 30-37) and ncurses' palette numbers both
// come back as DOS colour numbers.
const ColourCase ColourCases[] = {
    {"Grey", "\\033[0;37;40m", 7, 0, false},
    {"BoldWhite", "\\033[0;1;37;40m", 15, 0, false},
    {"Red", "\\033[0;31m", 4, 0, false},
    {"YellowOnRed", "\\033[0;1;33;41m", 14, 4, false},
    {"BlinkingLightRed", "\\033[0;5;1;31;40m", 12, 0, true},
    {"BlueOnGreen", "\\033[0;34;42m", 1, 2, false},
    {"PaletteLightMagenta", "\\033[0;95m", 13, 0, false},
    {"PaletteLightBlueOnCyan", "\\033[0;38;5;12;46m", 9, 3, false},
    {"BlackOnGrey", "\\033[0;30;47m", 0, 7, false},
    {"ReverseGreen", "\\033[0;7;32m", 0, 2, false},
};

// googletest finds this by argument type and prints the case's name in place of its raw bytes.
void PrintTo(const ColourCase& c, std::ostream* os) { *os << c.Name; }

class HarnessColour : public testing::TestWithParam<ColourCase> {};

TEST_P(HarnessColour, CellsComeBackInDosColours) {
  const ColourCase& c = GetParam();
  Door door;
  // The sequence is part of printf's format, so a case must not contain a percent sign.
  RunShell(door, {}, std::string("printf '") + c.Sequence + "X'");
  ASSERT_EQ(WaitExit(door), 0);
  Cell cell = CellAt(door.Local.View, 1, 1);
  EXPECT_EQ(cell.Glyph, U'X');
  EXPECT_EQ(cell.Fg, c.Fg);
  EXPECT_EQ(cell.Bg, c.Bg);
  EXPECT_EQ(cell.Blink, c.Blink);
}

INSTANTIATE_TEST_SUITE_P(Sequences, HarnessColour, testing::ValuesIn(ColourCases),
                         [](const testing::TestParamInfo<ColourCase>& p) { return std::string(p.param.Name); });

// The octal bytes are UTF-8 for ╓, ─, ■ and ║, which CP437 holds as D6, C4, FE and BA. Positions
// count glyphs: "A" is the eleventh byte of its row but stands in column 5.
TEST(Harness, SysopSideReadsUtf8GlyphsAsCp437) {
  Door door;
  RunShell(door, {}, "printf '\\342\\225\\223\\342\\224\\200\\342\\226\\240 A\\r\\n\\342\\225\\221'");
  ASSERT_EQ(WaitExit(door), 0);
  EXPECT_EQ(RowBytes(door.Local.View, 1, 1, 4), "\xD6\xC4\xFE ");
  EXPECT_EQ(RowText(door.Local.View, 1, 1, 5), "╓─■ A");
  EXPECT_EQ(RowBytes(door.Local.View, 2, 1, 1), "\xBA");
  EXPECT_EQ(FindOnRow(door.Local.View, 1, "A"), 5);
}

// Octal 326 and 304 are the CP437 bytes D6 and C4, sent raw and not as UTF-8. Redirect steers the
// output to the line under test: descriptor 3, standard output or the device named in the
// environment.
TEST(Harness, CallerSideReadsCp437BytesOnEveryTransport) {
  struct Case {
    CallerLine Line;
    Transport Via;
    const char* Redirect;
  } cases[] = {
      {CallerLine::Fd, Transport::SocketPair, ">&3"},
      {CallerLine::Fd, Transport::Tcp, ">&3"},
      {CallerLine::Stdio, Transport::Pty, ""},
      {CallerLine::Stdio, Transport::SocketPair, ""},
      {CallerLine::Com, Transport::Pty, ">\"$SAGEPOST_COM2\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Redirect);
    Door door;
    DoorOptions o;
    o.Caller = c.Line;
    o.CallerTransport = c.Via;
    o.ComPort = 2;
    RunShell(door, o, std::string("printf '\\326\\304\\033[0;1;36mX\\033[6n' ") + c.Redirect);
    ASSERT_EQ(WaitExit(door), 0);
    EXPECT_EQ(RowBytes(door.Caller.View, 1, 1, 3), "\xD6\xC4X");
    // Cyan is 3 in both numberings, and bold makes it 11.
    EXPECT_EQ(CellAt(door.Caller.View, 1, 3).Fg, 11);
    // Received keeps the raw stream, escape sequences included, though the view has already acted
    // on them.
    EXPECT_NE(door.Caller.View.Received.find('\x1b'), std::string::npos);
    EXPECT_EQ(door.Local.View.Received.find('X'), std::string::npos) << "the caller's bytes reached the sysop";
  }
}

TEST(Harness, CallerSideReadsCursorSaveAndClearAsBbsTerminalsDo) {
  DoorOptions o;
  o.Caller = CallerLine::Fd;
  o.CallerTransport = Transport::SocketPair;
  {
    Door door;
    // The cursor is saved at column 3, CD is written, and after the restore X replaces C, leaving
    // D in place.
    RunShell(door, o, "printf 'AB\\033[sCD\\033[uX' >&3");
    ASSERT_EQ(WaitExit(door), 0);
    EXPECT_EQ(RowText(door.Caller.View, 1, 1, 4), "ABXD") << ScreenDump(door.Caller.View);
  }
  {
    // The clear homes the cursor, even when it arrives in two pieces.
    Door door;
    // The pause splits the clear sequence between two arrivals, so the parser must keep its state.
    // Y lands at the top left only if the clear also homes the cursor; otherwise it would follow Z
    // on row 5.
    RunShell(door, o, "printf '\\033[5;5HZ\\033[2' >&3; sleep 0.2; printf 'JY' >&3");
    ASSERT_EQ(WaitExit(door), 0);
    EXPECT_EQ(RowText(door.Caller.View, 1, 1, 2), "Y ") << ScreenDump(door.Caller.View);
    EXPECT_EQ(RowText(door.Caller.View, 5, 5, 1), " ");
  }
}

TEST(Harness, TelnetFramingIsRemovedFromTheCallersView) {
  Door door;
  DoorOptions o;
  o.Caller = CallerLine::Telnet;
  o.CallerTransport = Transport::SocketPair;
  // An option offer (377 373 001) and a subnegotiation (377 372 up to 377 360) must vanish, while
  // a doubled 377 stands for one data byte FF.
  RunShell(door, o, "printf '\\377\\373\\001A\\377\\377B\\377\\372\\030\\001\\377\\360C' >&3");
  ASSERT_EQ(WaitExit(door), 0);
  // The literal is split because B and C are hex digits and would be read as part of \xFF.
  EXPECT_EQ(RowBytes(door.Caller.View, 1, 1, 4), "A\xFF" "BC");
}

TEST(Harness, TypedKeysExitCodesSignalsAndModes) {
  {
    Door door;
    RunShell(door, {}, "read x; printf 'got:%s' \"$x\"; exit 5");
    Type(door, Side::Local, "abc\r");
    EXPECT_EQ(WaitExit(door), 5);
    // The terminal echoes the typed line on row 1, so the answer comes on row 2.
    EXPECT_EQ(FindOnRow(door.Local.View, 2, "got:abc"), 1) << ScreenDump(door.Local.View);
    EXPECT_TRUE(SameModes(door.Local.Before, ModesNow(door, Side::Local)));
  }
  {
    Door door;
    RunShell(door, {}, "stty raw -echo; printf ready; sleep 30");
    // "ready" is printed after stty, so the modes have surely changed before the signal is sent.
    ASSERT_TRUE(WaitForText(door, Side::Local, 1, "ready"));
    SendSignal(door, SIGTERM);
    // Death by a signal is reported as 256 plus its number, here 271, which no ordinary exit code
    // of 0 to 255 can equal.
    EXPECT_EQ(WaitExit(door), 256 + SIGTERM);
    // The killed shell leaves raw mode behind, which also shows that SameModes can tell a
    // difference.
    EXPECT_FALSE(SameModes(door.Local.Before, ModesNow(door, Side::Local)));
  }
}

TEST(Harness, WorkingDirectoryFilesAndClock) {
  Door door;
  WriteConfig(door, "x.cfg");
  EXPECT_EQ(ReadFile(door, "x.cfg"), "GAP\r\n.\r\n\r\n\r\n0\r\n");
  DoorOptions o;
  o.FakeStart = "2025-12-21 10:00:00";
  o.FakeSpeed = 50;
  // At fifty times speed a minute lasts 1.2 real seconds, so date must run within that time to
  // print 10:00. The relative file names show that the script runs in the door's directory.
  RunShell(door, o, "date '+%Y-%m-%d %H:%M'; cat x.cfg > copy");
  ASSERT_EQ(WaitExit(door), 0);
  EXPECT_EQ(RowText(door.Local.View, 1, 1, 16), "2025-12-21 10:00");
  EXPECT_EQ(ReadFile(door, "copy"), ReadFile(door, "x.cfg"));
}

TEST(Harness, BoardBytesRoundTrip) {
  std::vector<BoardPosting> board(9, BoardPosting{"Orrin Vale", "ALL", "12/21/25", " "});
  // The last posting is the odd one, so a wrong PostingSize would shift it the furthest. Its From
  // is 40 long to force the cut.
  board[8] = {std::string(40, 'f'), "SYSOP", " 1/ 5/00", "`%Hi"};
  std::string bytes = MakeBoard(board);
  ASSERT_EQ(bytes.size(), BoardFileSize);
  EXPECT_EQ(bytes[8 * PostingSize], 32) << "From is cut at 32";
  // Four characters, the colour code included, after a length byte of 4.
  EXPECT_EQ(bytes.substr(8 * PostingSize + 76, 5), "\x04`%Hi");
  auto back = ParseBoard(bytes);
  ASSERT_EQ(back.size(), 9u);
  EXPECT_EQ(back[8].From, std::string(32, 'f'));
  EXPECT_EQ(back[8].Date, " 1/ 5/00");
  EXPECT_EQ(back[0].Text, " ");
}

}  // namespace
