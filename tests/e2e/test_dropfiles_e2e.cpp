// Callers from each drop-file format, written the way BBS software on Linux
// writes them: the door reads the node directory named in its configuration
// and shows who is on the line in the sysop's status area.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "harness/expect.h"
#include "harness/files.h"

namespace {

std::string Lines(const std::vector<std::string>& lines, const char* end) {
  std::string s;
  for (const std::string& l : lines) s += l + end;
  return s;
}

std::string Field(std::string text, size_t width) {
  text.resize(width, ' ');
  return text;
}

std::string Le16(int v) { return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }

// PCBOARD.SYS: the 128 bytes the reader uses, the caller in USERS record 2.
std::string PcboardSys() {
  std::string b(128, ' ');
  b.replace(10, 1, "1");
  b.replace(11, 1, "Y");
  b.replace(18, 5, "9600 ");
  b.replace(23, 2, Le16(2));
  b.replace(84, 25, Field("Hedy Lamarr", 25));
  b.replace(109, 2, Le16(33));
  b[111] = 2;
  b[125] = '1';
  return b;
}
std::string UsersFile() {
  std::string record(400, ' ');
  std::string users = record;
  record.replace(25, 24, Field("Vienna", 24));
  record.replace(61, 13, Field("555-0110", 13));
  record[107] = 20;
  return users + record;
}

std::vector<std::string> DoorSys() {
  std::vector<std::string> l(38, "");
  l[0] = "COM1:";
  l[1] = "38400";
  l[3] = "1";
  l[9] = "Ada Lovelace";
  l[10] = "London";
  l[14] = "110";
  l[18] = "45";
  l[19] = "GR";
  l[35] = "Countess";
  return l;
}

std::vector<std::string> Callinfo() {
  std::vector<std::string> l(35, "");
  l[0] = "Linus Torvalds";
  l[1] = "6";  // what Synchronet writes for a network caller
  l[3] = "20";
  l[4] = "90";
  l[5] = "COLOR";
  l[28] = "COM1";
  l[32] = "Normal Connection";
  l[34] = "3";
  return l;
}

struct DropCase {
  const char* Name;
  const char* BbsType;
  const char* Directory;  // line 2 of the configuration, as a sysop writes it
  std::vector<std::pair<std::string, std::string>> Files;  // in the node directory
  const char* Caller;
  const char* Speed;
  const char* Security;
};

void PrintTo(const DropCase& c, std::ostream* os) { *os << c.Name; }

const DropCase Cases[] = {
    {"DoorSysCrLf", "GAP", "node1", {{"DOOR.SYS", Lines(DoorSys(), "\r\n")}}, "Ada Lovelace",
     "(38400)", "110"},
    {"DoorSysLowerCaseLf", "gap", "NODE1\\", {{"door.sys", Lines(DoorSys(), "\n")}}, "Ada Lovelace",
     "(38400)", "110"},
    {"Dorinfo1DefLf", "RBBS", "./node1/",
     {{"dorinfo1.def", Lines({"BBS", "Sys", "Op", "COM1", "19200 BAUD,N,8,1", "0", "ALAN",
                              "TURING", "Wilmslow", "1", "50", "30"},
                             "\n")}},
     "ALAN TURING", "(19200)", "50"},
    {"CallinfoBbsCrLf", "WC", "node1", {{"CALLINFO.BBS", Lines(Callinfo(), "\r\n")}},
     "Linus Torvalds", "(38400)", "20"},
    {"ChainTxtFromWwiv", "WWIV", "node1\\",
     {{"chain.txt", Lines({"1", "THE CAPTAIN", "Grace Hopper", "", "31", "F", "2000.00",
                           "01/01/94", "80", "25", "255", "0", "1", "1", "0", "    2700.00",
                           "/wwiv/gfiles/", "/wwiv/data/", "050123.LOG", "KB", "0"},
                          "\n")}},
     "Grace Hopper", "(38400)", "255"},
    {"SfdoorsDatCrLf", "SF", "node1",
     {{"SFDOORS.DAT", Lines({"12", "Margaret Hamilton", "APOLLO", "Margaret", "14400", "2", "75",
                             "0", "/sf/", "TRUE", "40", "0", "0", "0", "0", "0", "0", "0", "0",
                             "0", "TRUE", "0", "0", "3"},
                            "\r\n")}},
     "Margaret Hamilton", "(14400)", "40"},
    {"TribbsSysLf", "TRIBBS", "node1",
     {{"TRIBBS.SYS", Lines({"5", "Donald Knuth", "TAOCP", "100", "N", "Y", "55", "555-0117",
                            "Stanford", "01/10/38", "4", "3", "57600", "57600", "Y", "Y", "TriBBS",
                            "The Sysop", "Don"},
                           "\n")}},
     "Donald Knuth", "(57600)", "100"},
    {"PcboardSysWithUsers", "PCB", "NODE1", {{"PCBOARD.SYS", PcboardSys()}, {"USERS", UsersFile()}},
     "Hedy Lamarr", "(9600)", "20"},
};

class DropFileCaller : public testing::TestWithParam<DropCase> {};

TEST_P(DropFileCaller, IsKnownByNameOnTheStatusLine) {
  const DropCase& c = GetParam();
  Door door;
  ASSERT_EQ(mkdir((door.Dir + "/node1").c_str(), 0755), 0);
  for (const auto& [name, bytes] : c.Files) WriteFile(door, "node1/" + name, bytes);
  WriteConfig(door, "node.cfg", c.BbsType, c.Directory);

  // A socket door: whatever COM port the drop file names, the caller is on fd 3.
  DoorOptions o;
  o.Args = {"node.cfg"};
  o.Caller = CallerLine::Fd;
  o.CallerTransport = Transport::SocketPair;
  StartDoor(door, o);
  Screen& s = door.Local.View;
  ASSERT_TRUE(WaitForText(door, Side::Local, 24, c.Caller)) << ScreenDump(s);
  EXPECT_EQ(FindOnRow(s, 24, c.Caller), 2) << ScreenDump(s);
  EXPECT_NE(FindOnRow(s, 25, std::string("Security Level: ") + c.Security), 0) << ScreenDump(s);
  EXPECT_NE(FindOnRow(s, 25, c.Speed), 0) << ScreenDump(s);
  ASSERT_TRUE(WaitForText(door, Side::Caller, 22, "Would You like to Add")) << ScreenDump(door.Caller.View);
  SendSignal(door, SIGTERM);
  EXPECT_EQ(WaitExit(door), 0);
}

INSTANTIATE_TEST_SUITE_P(Formats, DropFileCaller, testing::ValuesIn(Cases),
                         [](const auto& param_info) { return std::string(param_info.param.Name); });

// The directory as configured, letter case and separators kept: the sysop
// can look for the file where the report says.
TEST(DropFileReport, AMissingDropFileIsReportedWithItsDirectory) {
  Door door;
  WriteConfig(door, "node.cfg", "GAP", "bbs/Node9\\");
  DoorOptions o;
  o.Args = {"node.cfg"};
  StartDoor(door, o);
  EXPECT_EQ(WaitExit(door), 0);
  EXPECT_NE(FindRow(door.Local.View, "■ ERROR: bbs/Node9\\DOOR.SYS not found!"), 0) << ScreenDump(door.Local.View);
  EXPECT_EQ(door.Local.View.Bells, 2);
}

// PCBoard's USERS as a FIFO with no writer: reported as a file that cannot
// be opened, at once, instead of holding the door in its open.
TEST(DropFileReport, AUsersFileThatIsAFifoIsReportedAsOneThatCannotBeOpened) {
  Door door;
  ASSERT_EQ(mkdir((door.Dir + "/node1").c_str(), 0755), 0);
  WriteFile(door, "node1/PCBOARD.SYS", PcboardSys());
  ASSERT_EQ(mkfifo((door.Dir + "/node1/USERS").c_str(), 0644), 0);
  WriteConfig(door, "node.cfg", "PCB", "node1/");
  DoorOptions o;
  o.Args = {"node.cfg"};
  StartDoor(door, o);
  EXPECT_EQ(WaitExit(door, 5000), 0);
  EXPECT_NE(FindRow(door.Local.View, "■ ERROR opening file: node1/USERS!"), 0) << ScreenDump(door.Local.View);
}

TEST(InterruptLine, OutOfRangeIsReportedAfterTheDropFileIsRead) {
  struct Case {
    const char* Parameter;
    bool Reported;
  };
  const Case cases[] = {{"16", true}, {"-1", true}, {" 5", false}, {"0", false}, {"word", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Parameter);
    Door door;
    std::vector<std::string> local = DoorSys();
    local[0] = "COM0:";  // a local caller: no line to open
    WriteFile(door, "DOOR.SYS", Lines(local, "\r\n"));
    WriteConfig(door, "node.cfg", "GAP", ".");
    DoorOptions o;
    o.Args = {"node.cfg", c.Parameter};
    StartDoor(door, o);
    Screen& s = door.Local.View;
    if (c.Reported) {
      EXPECT_EQ(WaitExit(door), 0);
      EXPECT_NE(FindRow(s, "\xE2\x96\xA0 ERROR: Invalid Nonstandard IRQ!"), 0) << ScreenDump(s);
    } else {
      ASSERT_TRUE(WaitForText(door, Side::Local, 22, "Would You like to Add, Ada Lovelace")) << ScreenDump(s);
      SendSignal(door, SIGTERM);
      EXPECT_EQ(WaitExit(door), 0);
    }
  }
}

}  // namespace

namespace {

// The shipped example configuration names examples/node1, which holds a
// local caller's DOOR.SYS: run from the top of the source, the door takes a
// call from a drop file on the local screen, no /L needed.
TEST(ShippedExample, RunsACallFromItsDropFileOnTheLocalScreen) {
  Door door;
  ASSERT_EQ(mkdir((door.Dir + "/examples").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((door.Dir + "/examples/node1").c_str(), 0755), 0);
  CopyIntoDoor(door, std::string(SAGEPOST_SOURCE_DIR) + "/examples/sagepost.cfg", "examples/sagepost.cfg");
  CopyIntoDoor(door, std::string(SAGEPOST_SOURCE_DIR) + "/examples/node1/DOOR.SYS", "examples/node1/DOOR.SYS");
  DoorOptions o;
  o.Args = {"examples/sagepost.cfg"};
  StartDoor(door, o);
  Screen& s = door.Local.View;
  ASSERT_TRUE(WaitForText(door, Side::Local, 22, "Would You like to Add, Sam Sysop [y/N]? ")) << ScreenDump(s);
  EXPECT_NE(FindOnRow(s, 25, "(LOCAL)"), 0) << ScreenDump(s);
  EXPECT_NE(FindOnRow(s, 25, "Security Level: 255"), 0) << ScreenDump(s);
  Type(door, Side::Local, "n");
  EXPECT_EQ(WaitExit(door), 0);
}

}  // namespace
