// The door against hostile and broken input, as a malicious caller, a
// careless BBS and an unlucky disk hand it over: control bytes in the drop
// file and the board file, odd keys at the sysop's keyboard, files that are
// no files, a board file that cannot be written, numbers wider than their
// fields.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "harness/expect.h"
#include "harness/files.h"
#include "harness/local.h"

namespace {

using namespace std::string_literals;

const std::string RipProbe = "\x1B[!\b \b\b \b\b \b";

size_t Count(const std::string& hay, const std::string& needle) {
  size_t n = 0;
  for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
  return n;
}

// DOOR.SYS of a network caller (COM0, as Linux BBSes write it).
std::vector<std::string> NetworkDoorSys(const std::string& name, const std::string& alias, int minutes = 60) {
  std::vector<std::string> l(38);
  l[0] = "COM0:";
  l[1] = "0";
  l[3] = "1";
  l[9] = name;
  l[10] = "Springfield";
  l[14] = "20";
  l[18] = std::to_string(minutes);
  l[19] = "GR";
  l[35] = alias;
  return l;
}

DoorOptions SocketCaller() {
  DoorOptions o;
  o.Args = {"node.cfg"};
  o.Caller = CallerLine::Fd;
  o.CallerTransport = Transport::SocketPair;
  return o;
}

// The add question of a pass on the caller's screen; the RIP probe of the
// first pass (the only one) answered with a key that is no RIP answer.
bool AddQuestionOfPass(Door& door, size_t pass, const std::string& question) {
  Screen& c = door.Caller.View;
  if (pass == 1) {
    if (!WaitUntil(door, [&] { return Count(c.Received, RipProbe) >= 1; })) return false;
    Type(door, Side::Caller, "\x7F");
  }
  if (!WaitForText(door, Side::Caller, 22, question)) return false;
  Settle(door);
  return true;
}

bool Printable(const std::string& s) {
  for (unsigned char ch : s)
    if (ch < 0x20 || ch == 0x7F) return false;
  return true;
}

// A caller's name and alias with escape sequences in them (clear both
// screens, red, a window title) and a board file with more in its postings:
// none of it may act on a screen, and none may go back into the file.
TEST(HostileText, ControlBytesFromTheDropFileAndTheBoardFileNeverActAndAreNotStored) {
  Door door;
  WriteTextFile(door, "DOOR.SYS", NetworkDoorSys("\x1B[2J\x1B[31m EVIL", "\x1B]0;pwned\x07Mallory"));
  WriteConfig(door, "node.cfg");
  WriteFile(door, "SAGEPOST.DTA",
            MakeBoard({{"Orrin Vale", "ALL", " 8/10/95", "first"},
                       {"Orrin\x07 Vale\x1B", "\x1B[2JSYSOP", " 8/10/95\x08", "\x1B]0;x\x07" "Blinking\x7F text"}}));
  StartDoor(door, SocketCaller());
  Screen& c = door.Caller.View;
  Screen& l = door.Local.View;
  const std::string question = "Would You like to Add, [2J[31m EVIL [y/N]? ";
  ASSERT_TRUE(AddQuestionOfPass(door, 1, question)) << ScreenDump(c);
  EXPECT_EQ(FindOnRow(l, 24, "[2J[31m EVIL"), 2) << ScreenDump(l);
  EXPECT_NE(FindRow(c, "Orrin Vale"), 0) << ScreenDump(c);
  EXPECT_NE(FindRow(c, "[2JSYSOP"), 0) << ScreenDump(c);
  EXPECT_NE(FindRow(c, "]0;xBlinking text"), 0) << ScreenDump(c);
  EXPECT_TRUE(WaitForText(door, Side::Local, 0, "]0;xBlinking text")) << ScreenDump(l);

  Type(door, Side::Caller, "y");
  ASSERT_TRUE(WaitForText(door, Side::Caller, 1, "Do you want to use your Name or your Alias")) << ScreenDump(c);
  Type(door, Side::Caller, "a");
  ASSERT_TRUE(WaitForText(door, Side::Caller, 0, "Who should I address this to")) << ScreenDump(c);
  Type(door, Side::Caller, "\r");
  ASSERT_TRUE(WaitForText(door, Side::Caller, 0, "Words of Wisdom")) << ScreenDump(c);
  Type(door, Side::Caller, "hello\r");
  ASSERT_TRUE(WaitForText(door, Side::Caller, 0, "Is what you want")) << ScreenDump(c);
  Type(door, Side::Caller, "y");
  ASSERT_TRUE(AddQuestionOfPass(door, 2, question)) << ScreenDump(c);
  Type(door, Side::Caller, "n");
  ASSERT_EQ(WaitExit(door), 0) << ScreenDump(l);

  // What the door itself never sends: a bell, an operating-system command,
  // a colour sequence that does not start from a reset, blinking.
  for (const std::string& bad : {"\x07"s, "\x1B]"s, "\x1B[31m"s, "\x1B[5m"s}) {
    EXPECT_EQ(Count(c.Received, bad), 0u) << "the caller got " << testing::PrintToString(bad);
  }
  EXPECT_EQ(l.Bells, 0) << "the sysop's terminal rang";

  std::vector<BoardPosting> board = ParseBoard(ReadFile(door, "SAGEPOST.DTA"));
  ASSERT_EQ(board.size(), 9u);
  EXPECT_EQ(board[0].From, "Orrin Vale");
  EXPECT_EQ(board[0].To, "[2JSYSOP");
  EXPECT_EQ(board[0].Date, " 8/10/95");
  EXPECT_EQ(board[0].Text, "]0;xBlinking text");
  EXPECT_EQ(board[8].From, "]0;pwnedMallory");
  for (const BoardPosting& p : board) {
    EXPECT_TRUE(Printable(p.From) && Printable(p.To) && Printable(p.Date) && Printable(p.Text))
        << testing::PrintToString(p.From + "|" + p.To + "|" + p.Date + "|" + p.Text);
  }
}

}  // namespace

namespace {

// A sysop's 1440 minutes, and five more from F7: "Time Left" runs into the
// screen's bottom-right cell, and the status area stays where it is, its
// last digit shown, drawn afresh and redrawn in place.
TEST(HostileNumbers, FourDigitMinutesFillTheLastCellWithoutScrollingTheStatusArea) {
  Door door;
  WriteTextFile(door, "DOOR.SYS", NetworkDoorSys("Sam Sysop", "", 1440));
  WriteConfig(door, "node.cfg");
  StartDoor(door, SocketCaller());
  Screen& l = door.Local.View;
  ASSERT_TRUE(AddQuestionOfPass(door, 1, "Would You like to Add, Sam Sysop [y/N]? ")) << ScreenDump(door.Caller.View);
  auto statusAreaShows = [&](const std::string& timeLeft) {
    ASSERT_TRUE(WaitForText(door, Side::Local, 25, timeLeft)) << ScreenDump(l);
    Settle(door);
    EXPECT_EQ(RowText(l, 25, 66), timeLeft) << ScreenDump(l);
    EXPECT_EQ(FindOnRow(l, 24, "Sam Sysop"), 2) << ScreenDump(l);
    EXPECT_EQ(FindOnRow(l, 24, "Time On  :"), 66) << ScreenDump(l);
    EXPECT_EQ(FindOnRow(l, 25, "Security Level: 20"), 2) << ScreenDump(l);
    EXPECT_EQ(FindOnRow(l, 22, "Would You like to Add, Sam Sysop"), 1) << ScreenDump(l);
  };
  statusAreaShows("Time Left :1440");
  Type(door, Side::Local, "\x1b[18~");  // F7
  statusAreaShows("Time Left :1445");
  Type(door, Side::Caller, "n");
  EXPECT_EQ(WaitExit(door), 0) << ScreenDump(l);
}

}  // namespace

namespace {

// Ctrl-@ and Ctrl-Space send a NUL. The key after it is an ordinary key: "A"
// and "C" after a NUL are typed text, not F7 (five minutes more) and F9 (the
// end), and the logon name keeps its first letter.
TEST(HostileKeys, ANulAtTheSysopsKeyboardIsSwallowedAndTheNextKeyIsTyped) {
  Door door;
  WriteConfig(door, "sagepost.cfg");
  StartDoor(door, LocalLogonOptions());
  Screen& s = door.Local.View;
  ASSERT_TRUE(WaitForText(door, Side::Local, 0, "Please enter your name: ")) << ScreenDump(s);
  Type(door, Side::Local, "\0"s);
  Settle(door, 100);
  Type(door, Side::Local, "Jane\0"s + " Doe\r");
  ASSERT_TRUE(WaitForText(door, Side::Local, 22, "Would You like to Add, Jane Doe [y/N]? ")) << ScreenDump(s);

  Type(door, Side::Local, "y");
  ASSERT_TRUE(WaitForText(door, Side::Local, 1, "Do you want to use your Name or your Alias")) << ScreenDump(s);
  Type(door, Side::Local, "n");
  ASSERT_TRUE(WaitForText(door, Side::Local, 3, "Who should I address this to")) << ScreenDump(s);
  Type(door, Side::Local, "\r");
  ASSERT_TRUE(WaitForText(door, Side::Local, 1, "Please Enter Your Words of Wisdom")) << ScreenDump(s);
  Type(door, Side::Local, "\0A"s);
  Settle(door, 100);
  Type(door, Side::Local, "\0C\0"s);
  Settle(door, 100);
  Type(door, Side::Local, "ok\r");
  ASSERT_TRUE(WaitForText(door, Side::Local, 12, "Is what you want [y/N]?")) << ScreenDump(s);
  EXPECT_EQ(FindOnRow(s, 11, "'ACok'"), 1) << ScreenDump(s);
  EXPECT_EQ(RowText(s, 25, 66, 14), "Time Left : 60") << ScreenDump(s);
  Type(door, Side::Local, "y");
  ASSERT_TRUE(WaitForText(door, Side::Local, 22, "Would You like to Add, Jane Doe")) << ScreenDump(s);
  Type(door, Side::Local, "n");
  ASSERT_EQ(WaitExit(door), 0) << ScreenDump(s);

  std::vector<BoardPosting> board = ParseBoard(ReadFile(door, "SAGEPOST.DTA"));
  ASSERT_EQ(board.size(), 9u);
  EXPECT_EQ(board[8].From, "Jane Doe");
  EXPECT_EQ(board[8].Text, "ACok");
}

}  // namespace

namespace {

constexpr int Nobody = 65534;

// The board file as the door's reports name it.
std::string BoardFileOf(const Door& door) { return std::filesystem::canonical(door.Dir).string() + "/SAGEPOST.DTA"; }

// The screen's rows run together, so a report that wraps reads whole.
std::string Flat(const Screen& s) {
  std::string all;
  for (int row = 1; row <= 25; ++row) all += RowText(s, row);
  return all;
}

// A board file the door may read but not write ends the door when the board
// is loaded, with exit 5, reported to the sysop alone: the caller is never
// asked for a posting that could not be saved. Root writes any file, so the
// door then runs as a user of its own.
TEST(HostileFiles, ABoardFileThatCannotBeWrittenEndsTheDoorBeforeAnyDialogue) {
  Door door;
  const std::string log = door.Root + "/door.log";
  WriteTextFile(door, "DOOR.SYS", NetworkDoorSys("Mallory Doe", ""));
  WriteConfig(door, "node.cfg");
  const std::string board = MakeBoard({{"Orrin Vale", "ALL", " 8/10/95", "kept as it is"}});
  WriteFile(door, "SAGEPOST.DTA", board);
  ASSERT_EQ(chmod((door.Dir + "/SAGEPOST.DTA").c_str(), 0444), 0);
  DoorOptions o = SocketCaller();
  o.Env = {{"SAGEPOST_LOG", log}};
  if (geteuid() == 0) o.User = Nobody;
  StartDoor(door, o);
  Screen& c = door.Caller.View;
  ASSERT_TRUE(WaitUntil(door, [&] { return Count(c.Received, RipProbe) >= 1; })) << ScreenDump(c);
  Type(door, Side::Caller, "\x7F");
  ASSERT_EQ(WaitExit(door), 5) << ScreenDump(c);
  EXPECT_EQ(FindRow(c, "Would You like to Add"), 0) << ScreenDump(c);
  EXPECT_EQ(FindRow(c, "kept as it is"), 0) << ScreenDump(c);
  EXPECT_EQ(FindRow(door.Local.View, "Would You like to Add"), 0) << ScreenDump(door.Local.View);
  EXPECT_EQ(c.Received.find("ERROR"), std::string::npos);
  EXPECT_NE(Flat(door.Local.View).find(BoardFileOf(door) + " could not be opened (permission denied), exit code 5"),
            std::string::npos)
      << ScreenDump(door.Local.View);
  EXPECT_EQ(ReadFile(door, "SAGEPOST.DTA"), board);
  const std::string logged = ReadFile(door, "../door.log");
  EXPECT_NE(logged.find("end: board file " + BoardFileOf(door) + " could not be opened (permission denied), exit code 5\n"),
            std::string::npos)
      << logged;
}

}  // namespace

namespace {

// A FIFO, a device or a link to one where the door expects a file: the
// door reports it as a file it cannot open and ends at once; a FIFO's open
// never waits for a writer, and /dev/zero is never read.
struct NoFileCase {
  const char* Name;
  std::vector<std::string> Args;  // a local logon when the last is /L
  const char* File;               // made a FIFO or a link to /dev/zero
  bool Fifo;
  bool LogsOn;         // the name is asked before the file is opened
  const char* Report;  // on the sysop's screen; for the board file, after its name
  int ExitCode;
};

void PrintTo(const NoFileCase& c, std::ostream* os) { *os << c.Name; }

class HostileNoFile : public testing::TestWithParam<NoFileCase> {};

TEST_P(HostileNoFile, IsReportedAsAFileThatCannotBeOpenedAndTheDoorEnds) {
  const NoFileCase& c = GetParam();
  Door door;
  const std::string log = door.Root + "/door.log";
  WriteTextFile(door, "DOOR.SYS", NetworkDoorSys("Mallory Doe", ""));
  WriteConfig(door, "node.cfg");
  WriteFile(door, "SAGEPOST.DTA", MakeBoard({}));
  const std::string path = door.Dir + "/" + c.File;
  ASSERT_EQ(unlink(path.c_str()), 0);
  ASSERT_EQ(c.Fifo ? mkfifo(path.c_str(), 0644) : symlink("/dev/zero", path.c_str()), 0);
  DoorOptions o = c.Args.back() == "/L" ? LocalLogonOptions("node.cfg") : SocketCaller();
  o.Args = c.Args;
  o.Env = {{"SAGEPOST_LOG", log}};
  StartDoor(door, o);
  Screen& l = door.Local.View;
  if (c.LogsOn) {
    ASSERT_TRUE(WaitForText(door, Side::Local, 0, "Please enter your name: ")) << ScreenDump(l);
    Type(door, Side::Local, "Jane Doe\r");
  }
  ASSERT_EQ(WaitExit(door, 5000), c.ExitCode) << ScreenDump(l);
  if (c.ExitCode == 0) {
    EXPECT_NE(FindRow(l, c.Report), 0) << ScreenDump(l);
  } else {
    EXPECT_EQ(FindRow(l, "Would You like to Add"), 0) << ScreenDump(l);
    EXPECT_NE(Flat(l).find("■ ERROR: Board file " + BoardFileOf(door) + c.Report), std::string::npos) << ScreenDump(l);
    const std::string logged = ReadFile(door, "../door.log");
    EXPECT_NE(logged.find("board file " + BoardFileOf(door) + c.Report), std::string::npos) << logged;
  }
}

const NoFileCase NoFiles[] = {
    {"DropFileFifo", {"node.cfg"}, "DOOR.SYS", true, false, "■ ERROR opening file: ./DOOR.SYS!", 0},
    {"DropFileZero", {"node.cfg"}, "DOOR.SYS", false, false, "■ ERROR opening file: ./DOOR.SYS!", 0},
    {"ConfigurationFifo", {"node.cfg"}, "node.cfg", true, false, "■ ERROR: Unable to open file 'node.cfg'!", 0},
    {"ConfigurationZero", {"node.cfg", "/L"}, "node.cfg", false, false, "■ ERROR: Unable to open file 'node.cfg'!", 0},
    {"BoardFileFifo", {"node.cfg", "/L"}, "SAGEPOST.DTA", true, true, " could not be opened (not a regular file), exit code 5", 5},
    {"BoardFileZero", {"node.cfg", "/L"}, "SAGEPOST.DTA", false, true, " could not be opened (not a regular file), exit code 5", 5},
};
INSTANTIATE_TEST_SUITE_P(Files, HostileNoFile, testing::ValuesIn(NoFiles),
                         [](const testing::TestParamInfo<NoFileCase>& i) { return std::string(i.param.Name); });

// A drop file far too long to read through (a sparse file of 64 GiB, one
// line without an end): the door is still reading it when SIGTERM comes,
// and ends for it at once.
TEST(HostileFiles, SigtermEndsTheDoorWhileItReadsAnEndlessFile) {
  Door door;
  WriteConfig(door, "node.cfg");
  WriteFile(door, "DOOR.SYS", "");
  ASSERT_EQ(truncate((door.Dir + "/DOOR.SYS").c_str(), 64LL << 30), 0);
  DoorOptions o = SocketCaller();
  o.Env = {{"SAGEPOST_LOG", door.Root + "/door.log"}};
  StartDoor(door, o);
  Pump(door, 500);
  ASSERT_FALSE(door.Ended) << ScreenDump(door.Local.View);
  SendSignal(door, SIGTERM);
  EXPECT_EQ(WaitExit(door, 3000), 0);
  const std::string logged = ReadFile(door, "../door.log");
  EXPECT_NE(logged.find("end: signal SIGTERM, exit code 0"), std::string::npos) << logged;
}


// With no terminal the local logon reads its name from standard input; one
// that never ends nor waits (/dev/zero) still gives way to SIGTERM.
TEST(HostileFiles, SigtermEndsAHeadlessLogonReadingEndlessInput) {
  Door door;
  WriteConfig(door, "node.cfg");
  DoorOptions o = LocalLogonOptions("node.cfg");
  o.Local = LocalTerminal::None;
  o.StdinFrom = "/dev/zero";
  StartDoor(door, o);
  Pump(door, 500);
  ASSERT_FALSE(door.Ended) << "a name that never ends is still being read";
  SendSignal(door, SIGTERM);
  EXPECT_EQ(WaitExit(door, 3000), 0);
}

}  // namespace
