// Callers as each Linux BBS hands them over: its drop file byte for byte as
// its own source writes it (Synchronet xtrn_sec.cpp, WWIV bbs/dropfile.cpp,
// ENiGMA½ core/dropfile.js, Mystic bbs_doors.pas), the caller on the line it
// uses, SAGEPOST_LINE as the examples set it. Each row: the name on the
// board's prompt, the status line, colour or none, and the line the door
// took: the board arrives there, telnet is answered there, and a hang-up
// there ends the door.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <initializer_list>
#include <utility>
#include <string>
#include <vector>

#include "harness/expect.h"
#include "harness/files.h"
#include "harness/remote.h"

namespace {

using namespace std::string_literals;

std::string Lines(const std::vector<std::string>& lines, const char* end) {
  std::string s;
  for (const std::string& l : lines) s += l + end;
  return s;
}

// A copy with some lines replaced (numbers from 1), or only the first ones.
std::vector<std::string> WithLines(std::vector<std::string> lines,
                                   std::initializer_list<std::pair<int, std::string>> changes) {
  for (const auto& [number, text] : changes) lines.at(static_cast<size_t>(number - 1)) = text;
  return lines;
}
std::vector<std::string> FirstLines(std::vector<std::string> lines, size_t count) {
  lines.resize(count);
  return lines;
}

// Synchronet's socket door: DOOR32.SYS, comm type 2 and the descriptor of its
// duplicate of the caller's telnet socket; the alias where "Use Real Names"
// is No. A native door's files end their lines with LF.
const std::vector<std::string> SynchronetDoor32 = {
    "2", "7", "38400", "Synchronet BBS for Linux  Version 3.20a", "12", "Ada Lovelace", "Countess", "50", "59",
    "1", "3"};

// Synchronet's Standard I/O door with "GAP (extended) DOOR.SYS (52 lines)":
// COM1: on every node, the DTE rate, the alias on line 10 and again on 36.
const std::vector<std::string> SynchronetDoorSys52 = {
    "COM1:", "38400", "8", "3", "38400", "Y", "Y", "Y", "Y", "Countess", "London, UK", "555-0100", "555-0100",
    "ADA", "50", "17", "01/15/24", "3540", "59", "GR", "24", "N", "", "0", "00/00/00", "12", "Z", "0", "0", "0",
    "99", "12/10/15", "/sbbs/node3/", "/sbbs/data/", "Sysop", "Countess", "00:00", "Y", "N", "Y", "7", "0",
    "01/15/24", "10:30", "09:12", "999", "0", "0", "0", "", "0", "3"};

// ENiGMA½'s DOOR.SYS, CR LF, COM1: at 57600, a fixed 256 minutes.
const std::vector<std::string> EnigmaDoorSys = {
    "COM1:", "57600", "8", "2", "57600", "Y", "Y", "Y", "Y", "Linus Torvalds", "Helsinki", "123-456-7890",
    "123-456-7890", "NOPE", "10", "7", "01/15/24", "15360", "256", "GR", "25", "N", "1,2,3,4,5,6,7", "1",
    "01/01/99", "4", "Z", "0", "0", "0", "999999", "12/28/69", "X:\\MAIN\\", "X:\\GEN\\", "sysop", "torvalds",
    "00:05", "Y", "Y", "Y", "7", "256", "07/07/90", "10:30", "10:30", "9999", "0", "0", "0", "None", "0", "0"};

// ENiGMA½'s door32.sys: comm type 2 with the handle -1, CR LF.
const std::vector<std::string> EnigmaDoor32 = {"2",  "-1",  "115200", "Xibalba", "4", "Linus Torvalds", "torvalds",
                                               "10", "546", "1",      "2"};

// WWIV on Linux: door32.sys with comm type 0 and its telnet socket, the time
// left in seconds; LF.
std::vector<std::string> WwivDoor32(const std::string& handle) {
  return {"0", handle, "38400", "WWIV 5.9.0.3692", "1", "Grace Hopper", "THE CAPTAIN", "255", "3540", "1", "1"};
}

// Mystic on Linux: door32.sys with comm type 2 and the handle 0: the caller
// is on standard input and output; LF.
const std::vector<std::string> MysticDoor32 = {
    "2", "0", "38400", "Mystic 1.12 A48", "3", "Margaret Hamilton", "margaret", "20", "87", "0", "2"};

// A BBS on a serial line: comm type 1 and the descriptor of the open port.
const std::vector<std::string> SerialDoor32 = {"1",  "4",  "19200", "Serial BBS 1.0", "9", "Alan Turing", "",
                                               "30", "45", "1",     "1"};

enum class Taken { Telnet, Stdio, Serial };

struct BbsCase {
  const char* Name;
  const char* Type;      // line 1 of the configuration
  const char* FileName;  // as the BBS names it
  std::string Bytes;
  const char* Line;      // SAGEPOST_LINE as the example sets it; nullptr: unset
  Taken Where;
  int Fd;                // where the BBS hands the caller, for Telnet and Serial
  const char* Caller;    // on the add question
  const char* Speed;
  const char* Security;
  const char* Left;      // "Time Left :" and three places
  bool Colour;
};
void PrintTo(const BbsCase& c, std::ostream* os) { *os << c.Name; }

const BbsCase BbsCases[] = {
    {"SynchronetSocketDoor", "DOOR32", "DOOR32.SYS", Lines(SynchronetDoor32, "\n"), nullptr, Taken::Telnet, 7,
     "Ada Lovelace", "(38400)", "50", " 59", true},
    {"SynchronetStandardIoDoor", "GAP", "DOOR.SYS", Lines(SynchronetDoorSys52, "\n"), "stdio", Taken::Stdio, -1,
     "Countess", "(38400)", "50", " 59", true},
    // Synchronet's DOOR32.SYS for a Standard I/O door says comm type 0:
    // only SAGEPOST_LINE makes it the caller's call.
    {"SynchronetStandardIoDoorWithDoor32", "DOOR32", "DOOR32.SYS",
     Lines(WithLines(SynchronetDoor32, {{1, "0"}, {2, "-1"}}), "\n"), "stdio", Taken::Stdio, -1, "Ada Lovelace",
     "(38400)", "50", " 59", true},
    {"EnigmaDoorSys", "GAP", "DOOR.SYS", Lines(EnigmaDoorSys, "\r\n"), "stdio", Taken::Stdio, -1, "Linus Torvalds",
     "(57600)", "10", "256", true},
    {"EnigmaDoor32", "DOOR32", "door32.sys", Lines(EnigmaDoor32, "\r\n"), nullptr, Taken::Stdio, -1,
     "Linus Torvalds", "(115200)", "10", "546", true},
    {"WwivSocketChain", "DOOR32", "door32.sys", Lines(WwivDoor32("6"), "\n"), nullptr, Taken::Telnet, 6,
     "Grace Hopper", "(38400)", "255", " 59", true},
    {"WwivStdioChain", "DOOR32", "door32.sys", Lines(WwivDoor32("6"), "\n"), "stdio", Taken::Stdio, -1,
     "Grace Hopper", "(38400)", "255", " 59", true},
    {"MysticDoor32", "DOOR32", "door32.sys", Lines(MysticDoor32, "\n"), nullptr, Taken::Stdio, -1,
     "Margaret Hamilton", "(38400)", "20", " 87", false},
    {"SerialLineOnTheHandle", "DOOR32", "DOOR32.SYS", Lines(SerialDoor32, "\r\n"), nullptr, Taken::Serial, 4,
     "Alan Turing", "(19200)", "30", " 45", true},
};

DoorOptions OptionsFor(const BbsCase& c, const std::string& log) {
  DoorOptions o;
  o.Args = {"node1.cfg"};
  o.Env = {{"SAGEPOST_LOG", log}};
  o.LineFromDropFile = c.Line == nullptr;
  if (c.Line != nullptr && std::string(c.Line) != "stdio") o.Env.push_back({"SAGEPOST_LINE", c.Line});
  switch (c.Where) {
    case Taken::Telnet:
      o.Caller = CallerLine::Telnet;
      o.CallerTransport = Transport::Tcp;
      o.CallerFd = c.Fd;
      break;
    case Taken::Stdio:
      o.Caller = CallerLine::Stdio;  // a pty, cooked, as BBSes hand one over
      o.CallerTransport = Transport::Pty;
      break;
    case Taken::Serial:
      o.Caller = CallerLine::Fd;
      o.CallerTransport = Transport::Pty;
      o.CallerFd = c.Fd;
      break;
  }
  return o;
}

void WriteNode(Door& door, const BbsCase& c) {
  ASSERT_EQ(mkdir((door.Dir + "/node1").c_str(), 0755), 0);
  WriteFile(door, std::string("node1/") + c.FileName, c.Bytes);
  WriteConfig(door, "node1.cfg", c.Type, "node1");
}

std::string AddQuestion(const BbsCase& c) { return std::string("Would You like to Add, ") + c.Caller + " [y/N]? "; }

class BbsCaller : public testing::TestWithParam<BbsCase> {};

TEST_P(BbsCaller, IsServedOnTheLineTheBbsHandsOver) {
  const BbsCase& c = GetParam();
  Door door;
  const std::string log = door.Root + "/door.log";
  WriteNode(door, c);
  StartDoor(door, OptionsFor(c, log));
  Screen& caller = door.Caller.View;
  Screen& sysop = door.Local.View;

  if (c.Where == Taken::Telnet) {
    // The door speaks telnet on the handle: its offers, then an answer to
    // an option of the caller's own.
    ASSERT_TRUE(WaitUntil(door, [&] { return caller.Received.find("\xFF\xFB\x01") != std::string::npos; }))
        << "no WILL ECHO on the handle";
    Type(door, Side::Caller, "\xFF\xFB\x18"s);
    EXPECT_TRUE(WaitUntil(door, [&] { return caller.Received.find("\xFF\xFE\x18") != std::string::npos; }))
        << "terminal type is not refused";
  }
  ASSERT_TRUE(AnswerRipProbe(door, 1)) << ScreenDump(caller) << "\nsysop:\n" << ScreenDump(sysop);
  ASSERT_TRUE(WaitForText(door, Side::Caller, 22, AddQuestion(c))) << ScreenDump(caller) << "\nsysop:\n"
                                                                     << ScreenDump(sysop);
  Settle(door);
  EXPECT_EQ(RowText(caller, 1, 1, 1), "╓") << ScreenDump(caller);
  const std::string probe = RipProbeBytes;
  const std::string afterProbe = caller.Received.substr(caller.Received.find(probe) + probe.size());
  EXPECT_EQ(afterProbe.find("\x1B["s) != std::string::npos, c.Colour) << "colour sequences to the caller";

  EXPECT_EQ(FindOnRow(sysop, 24, c.Caller), 2) << ScreenDump(sysop);
  EXPECT_NE(FindOnRow(sysop, 25, std::string("Security Level: ") + c.Security), 0) << ScreenDump(sysop);
  EXPECT_NE(FindOnRow(sysop, 25, c.Speed), 0) << ScreenDump(sysop);
  EXPECT_NE(FindOnRow(sysop, 25, std::string("Time Left :") + c.Left), 0) << ScreenDump(sysop);

  HangUp(door, Side::Caller);
  ASSERT_EQ(WaitExit(door, 5000), 0) << ScreenDump(sysop);
  const std::string logged = ReadFile(door, "../door.log");
  // A pty on standard input and output is the door's controlling terminal:
  // its hang-up comes as SIGHUP.
  if (c.Where == Taken::Stdio)
    EXPECT_NE(logged.find("end: signal SIGHUP"), std::string::npos) << logged;
  else
    EXPECT_NE(FindRow(sysop, "Loss of Carrier Detected!  Returning to BBS!"), 0) << ScreenDump(sysop);
  const std::string line = c.Where == Taken::Telnet   ? "line telnet on DOOR32.SYS handle " + std::to_string(c.Fd)
                           : c.Where == Taken::Serial ? "line serial on DOOR32.SYS handle " + std::to_string(c.Fd)
                           : c.Line == nullptr        ? "line stdio from DOOR32.SYS"
                                                      : "line stdio,";
  EXPECT_NE(logged.find(line), std::string::npos) << logged;
}

INSTANTIATE_TEST_SUITE_P(Bbses, BbsCaller, testing::ValuesIn(BbsCases),
                         [](const testing::TestParamInfo<BbsCase>& p) { return std::string(p.param.Name); });

// ENiGMA½ and Mystic hand the caller over on standard input and output, and
// no terminal is the sysop's: the door must not take the caller's terminal
// for its own screen. The caller gets the board's CP437 bytes, never the
// sysop's mirror of them.
TEST(Door32Stdio, TheCallersTerminalIsNeverTheSysopsScreen) {
  const BbsCase& c = BbsCases[4];  // ENiGMA½'s door32.sys
  Door door;
  const std::string log = door.Root + "/door.log";
  WriteNode(door, c);
  DoorOptions o = OptionsFor(c, log);
  o.Local = LocalTerminal::None;
  StartDoor(door, o);
  Screen& caller = door.Caller.View;
  ASSERT_TRUE(AnswerRipProbe(door, 1)) << ScreenDump(caller);
  ASSERT_TRUE(WaitForText(door, Side::Caller, 22, AddQuestion(c))) << ScreenDump(caller);
  Settle(door);
  EXPECT_NE(caller.Received.find("\xD6"), std::string::npos) << "the frame's corner as CP437";
  EXPECT_EQ(caller.Received.find("\xE2\x95\x93"), std::string::npos) << "the sysop's UTF-8 mirror reached the caller";
  Type(door, Side::Caller, "n");
  ASSERT_EQ(WaitExit(door), 0);
  EXPECT_TRUE(SameModes(ModesNow(door, Side::Caller), door.Caller.Before))
      << "before: " << DescribeModes(door.Caller.Before) << "\nafter:  " << DescribeModes(ModesNow(door, Side::Caller));
}

// A serial line handed over goes back to the BBS as it came, but for HUPCL,
// which stays off so that DTR stays raised; the door leaves it open.
TEST(Door32Serial, TheLineGoesBackAsItCame) {
  const BbsCase& c = BbsCases[8];
  Door door;
  WriteNode(door, c);
  StartDoor(door, OptionsFor(c, door.Root + "/door.log"));
  ASSERT_TRUE(AnswerRipProbe(door, 1)) << ScreenDump(door.Caller.View);
  ASSERT_TRUE(WaitForText(door, Side::Caller, 22, AddQuestion(c))) << ScreenDump(door.Caller.View);
  Type(door, Side::Caller, "n");
  ASSERT_EQ(WaitExit(door), 0) << ScreenDump(door.Local.View);
  termios before = door.Caller.Before;
  before.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
  termios after = ModesNow(door, Side::Caller);
  EXPECT_TRUE(SameModes(after, before)) << "before: " << DescribeModes(before) << "\nafter:  " << DescribeModes(after);
  EXPECT_EQ(after.c_cflag & HUPCL, 0u);
}

// A call at the local console (comm type 0, no handle): the sysop is the
// caller, with the name and the limits the file gives, and no line is opened.
TEST(Door32Local, IsACallAtTheLocalKeyboard) {
  Door door;
  ASSERT_EQ(mkdir((door.Dir + "/node1").c_str(), 0755), 0);
  WriteFile(door, "node1/door32.sys", Lines(WwivDoor32("0"), "\n"));
  WriteConfig(door, "node1.cfg", "DOOR32", "node1");
  DoorOptions o;
  o.Args = {"node1.cfg"};
  o.LineFromDropFile = true;
  StartDoor(door, o);
  Screen& s = door.Local.View;
  ASSERT_TRUE(WaitForText(door, Side::Local, 22, "Would You like to Add, Grace Hopper [y/N]? ")) << ScreenDump(s);
  EXPECT_NE(FindOnRow(s, 25, "(LOCAL)"), 0) << ScreenDump(s);
  EXPECT_NE(FindOnRow(s, 25, "Security Level: 255"), 0) << ScreenDump(s);
  EXPECT_NE(FindOnRow(s, 25, "Time Left : 59"), 0) << ScreenDump(s);
  Type(door, Side::Local, "n");
  EXPECT_EQ(WaitExit(door), 0);
}

// What set-up reports of DOOR32.SYS: the texts of every drop file, and a
// handle the door cannot use, named with what it is. Headless, each goes to
// standard error too.
struct ReportCase {
  const char* Name;
  std::string Bytes;  // empty: no file at all
  bool HandFile;      // a regular file at descriptor 5
  const char* Report;
};
void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.Name; }

const ReportCase ReportCases[] = {
    {"Missing", "", false, "\xE2\x96\xA0 ERROR: node1/DOOR32.SYS not found!"},
    {"EndsBeforeItsEleventhLine", Lines(FirstLines(SynchronetDoor32, 10), "\n"), false,
     "\xE2\x96\xA0 ERROR reading from file: node1/DOOR32.SYS!"},
    {"HandleIsAFile", Lines(WithLines(SynchronetDoor32, {{2, "5"}}), "\n"), true,
     "\xE2\x96\xA0 ERROR: DOOR32.SYS handle 5 is not a socket or a terminal: it is a regular file"},
};

class Door32Report : public testing::TestWithParam<ReportCase> {};

TEST_P(Door32Report, EndsSetUpWithItsText) {
  const ReportCase& c = GetParam();
  Door door;
  ASSERT_EQ(mkdir((door.Dir + "/node1").c_str(), 0755), 0);
  if (!c.Bytes.empty()) WriteFile(door, "node1/DOOR32.SYS", c.Bytes);
  WriteConfig(door, "node1.cfg", "DOOR32", "node1");
  DoorOptions o;
  o.Args = {"node1.cfg"};
  o.Local = LocalTerminal::None;
  o.LineFromDropFile = true;
  o.CallerFd = 5;
  if (c.HandFile) o.HandedFile = door.Dir + "/node1.cfg";
  StartDoor(door, o);
  ASSERT_EQ(WaitExit(door), 0);
  const std::string err = StderrLog(door);
  EXPECT_NE(err.find(c.Report), std::string::npos) << err;
}

INSTANTIATE_TEST_SUITE_P(Door32Sys, Door32Report, testing::ValuesIn(ReportCases),
                         [](const testing::TestParamInfo<ReportCase>& p) { return std::string(p.param.Name); });

}  // namespace
