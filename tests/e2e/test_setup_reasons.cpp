// A set-up that goes wrong tells the sysop why. The sysop's screen keeps
// the report's text as sysops and their callers know it; standard error
// (when no terminal shows the screen) and the log say the reason behind it:
// a drop file that may not be read, is no file, or lies in a directory that
// is not there; and a BBS type, line or charset that is not one of those
// the door knows, with the ones it knows.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "harness/expect.h"
#include "harness/files.h"

namespace {

constexpr int Nobody = 65534;

// A local caller's DOOR.SYS: no line to open.
std::vector<std::string> LocalDoorSys() {
  std::vector<std::string> l(52, "0");
  l[0] = "COM0:";
  l[9] = "Ada Lovelace";
  l[18] = "45";
  l[19] = "GR";
  return l;
}

struct ReasonCase {
  const char* Name;
  std::function<void(Door&)> Prepare;  // the node directory and the configuration
  std::vector<std::pair<std::string, std::string>> Env;
  bool AsAnotherUser;  // root reads any file: the door runs as nobody then
  const char* Screen;  // the report as the sysop's screen shows it
  const char* Reason;  // what standard error and the log add, in brackets; empty: nothing
};
void PrintTo(const ReasonCase& c, std::ostream* os) { *os << c.Name; }

void Node(Door& door, const std::string& type = "GAP", const std::string& dir = "node1") {
  mkdir((door.Dir + "/node1").c_str(), 0755);
  WriteConfig(door, "node.cfg", type, dir);
}

const ReasonCase Cases[] = {
    {"DropFileOfMode000",
     [](Door& d) {
       Node(d);
       WriteTextFile(d, "node1/DOOR.SYS", LocalDoorSys());
       chmod((d.Dir + "/node1/DOOR.SYS").c_str(), 0);
     },
     {}, true, "■ ERROR: node1/DOOR.SYS not found!", "permission denied"},
    {"DropFileOfAnotherUser",
     [](Door& d) {
       Node(d);
       WriteTextFile(d, "node1/DOOR.SYS", LocalDoorSys());
       chmod((d.Dir + "/node1/DOOR.SYS").c_str(), 0600);
     },
     {}, true, "■ ERROR: node1/DOOR.SYS not found!", "permission denied"},
    {"DirectoryWhereTheFileBelongs",
     [](Door& d) {
       Node(d);
       mkdir((d.Dir + "/node1/door.sys").c_str(), 0755);
     },
     {}, false, "■ ERROR: node1/DOOR.SYS not found!", "a directory, not a file"},
    {"Fifo",
     [](Door& d) {
       Node(d);
       mkfifo((d.Dir + "/node1/DOOR.SYS").c_str(), 0644);
     },
     {}, false, "■ ERROR opening file: node1/DOOR.SYS!", "not a regular file: a FIFO"},
    {"DirectoryMissing", [](Door& d) { Node(d, "GAP", "node9\\"); }, {}, false, "■ ERROR: node9\\DOOR.SYS not found!",
     "the directory node9\\ does not exist"},
    {"FileMissing", [](Door& d) { Node(d); }, {}, false, "■ ERROR: node1/DOOR.SYS not found!", ""},
    {"UnknownBbsType", [](Door& d) { Node(d, "Door32.sys"); }, {}, false,
     "■ Error in configuration--invalid BBS type 'DOOR32.SYS'!",
     "the valid types are GAP, PCB, SF, RBBS, WC, TRIBBS, WWIV and DOOR32"},
    {"UnknownLine",
     [](Door& d) {
       Node(d);
       WriteTextFile(d, "node1/DOOR.SYS", LocalDoorSys());
     },
     {{"SAGEPOST_LINE", "socket:5"}}, false,
     "■ ERROR: Unknown caller line SAGEPOST_LINE=socket:5 (com, stdio, fd:N or telnet:N expected)", ""},
    {"UnknownCharset",
     [](Door& d) {
       Node(d);
       WriteTextFile(d, "node1/DOOR.SYS", LocalDoorSys());
     },
     {{"SAGEPOST_CHARSET", "latin1"}}, false,
     "■ ERROR: Unknown caller charset SAGEPOST_CHARSET=latin1 (cp437, utf-8 or auto expected)", ""},
};

class SetupReason : public testing::TestWithParam<ReasonCase> {};

DoorOptions OptionsFor(const ReasonCase& c, const std::string& log) {
  DoorOptions o;
  o.Args = {"node.cfg"};
  o.Env = c.Env;
  o.Env.push_back({"SAGEPOST_LOG", log});
  if (c.AsAnotherUser && geteuid() == 0) o.User = Nobody;
  return o;
}

TEST_P(SetupReason, TheScreenKeepsItsTextAndTheReasonIsTold) {
  const ReasonCase& c = GetParam();
  if (c.AsAnotherUser && geteuid() != 0 && std::string(c.Name) == "DropFileOfAnotherUser")
    GTEST_SKIP() << "needs root to run the door as another user";
  const std::string reason = *c.Reason != '\0' ? std::string(" (") + c.Reason + ")" : "";

  // Headless, as under a BBS: standard error.
  {
    Door door;
    c.Prepare(door);
    DoorOptions o = OptionsFor(c, door.Root + "/door.log");
    o.Local = LocalTerminal::None;
    StartDoor(door, o);
    ASSERT_EQ(WaitExit(door), 0);
    const std::string err = StderrLog(door);
    EXPECT_NE(err.find(std::string(c.Screen) + reason + "\n"), std::string::npos) << err;
    const std::string logged = ReadFile(door, "../door.log");
    EXPECT_NE(logged.find(std::string("end: set-up report \"") + c.Screen + "\"" + reason + ", exit code 0"),
              std::string::npos)
        << logged;
  }
  // On the sysop's terminal: the text alone.
  {
    Door door;
    c.Prepare(door);
    StartDoor(door, OptionsFor(c, door.Root + "/door.log"));
    ASSERT_EQ(WaitExit(door), 0);
    Screen& s = door.Local.View;
    // Rows run together: a long report wraps.
    std::string all;
    for (int row = 1; row <= 25; ++row) all += RowText(s, row, 1, 80);
    const size_t at = all.find(c.Screen);
    ASSERT_NE(at, std::string::npos) << ScreenDump(s);
    const std::string rest = all.substr(at + std::string(c.Screen).size());
    EXPECT_EQ(rest.find_first_not_of(' '), std::string::npos) << "more than the report: " << ScreenDump(s);
    EXPECT_EQ(s.Bells, 2);
  }
}

INSTANTIATE_TEST_SUITE_P(Reports, SetupReason, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<ReasonCase>& p) { return std::string(p.param.Name); });

}  // namespace
