// The door's log as a sysop reads it: one line per event, every end with its
// cause, several nodes on one file, nothing raw from the outside world; and
// what goes to standard error when no terminal shows the door.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "harness/expect.h"
#include "harness/local.h"

namespace {

using namespace std::string_literals;

const std::string RipProbe = "\x1B[!\b \b\b \b\b \b";
const char* const F9 = "\x1b[20~";

struct LogLine {
  long Pid = 0;
  std::string Text;
};

// Every line of the log in the form "YYYY-MM-DD HH:MM:SS sagepost[PID]: text";
// a line of another form fails the test.
std::vector<LogLine> ReadLog(const std::string& path) {
  std::vector<LogLine> lines;
  std::ifstream in(path, std::ios::binary);
  static const std::regex form(R"(^(\d{4})-(\d\d)-(\d\d) (\d\d):(\d\d):(\d\d) sagepost\[(\d+)\]: (.*)$)");
  std::string line;
  while (std::getline(in, line)) {
    std::smatch m;
    if (!std::regex_match(line, m, form)) {
      ADD_FAILURE() << "a torn or malformed line: " << line;
      continue;
    }
    lines.push_back({std::stol(m[7]), m[8]});
  }
  return lines;
}

// What one door logged, in order.
std::vector<std::string> EventsOf(const std::vector<LogLine>& log, pid_t pid) {
  std::vector<std::string> events;
  for (const LogLine& l : log)
    if (l.Pid == pid) events.push_back(l.Text);
  return events;
}

std::string Joined(const std::vector<std::string>& events) {
  std::string all;
  for (const std::string& e : events) all += "  " + e + "\n";
  return all;
}

// DOOR.SYS of a network caller as Linux BBSes write it; the password on
// line 14 must never reach the log.
void WriteDoorSys(const Door& door, const std::string& name = "John Caller") {
  std::vector<std::string> l(38);
  l[0] = "COM0:";
  l[1] = "0";
  l[3] = "1";
  l[9] = name;
  l[10] = "Springfield";
  l[13] = "SECRET-PW";
  l[14] = "20";
  l[18] = "45";
  l[19] = "GR";
  l[35] = "Johnny";
  WriteTextFile(door, "DOOR.SYS", l);
  WriteConfig(door, "node1.cfg");
}

DoorOptions CallerOptions(const std::string& log) {
  DoorOptions o;
  o.Args = {"node1.cfg"};
  o.Caller = CallerLine::Fd;
  o.CallerTransport = Transport::SocketPair;
  o.CallerFd = 5;
  o.Env = {{"SAGEPOST_LOG", log}};
  return o;
}

size_t Count(const std::string& hay, const std::string& needle) {
  size_t n = 0;
  for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
  return n;
}

// Answers the RIP probe of the first pass (the only one) and waits for the
// add question below the board.
bool CallerSeesBoard(Door& door, size_t pass = 1) {
  Screen& c = door.Caller.View;
  if (pass == 1) {
    if (!WaitUntil(door, [&] { return Count(c.Received, RipProbe) >= 1; })) return false;
    Type(door, Side::Caller, "\x7F");
  }
  return WaitForText(door, Side::Caller, 22, "Would You like to Add, ");
}

const char* const CallerStart = "start: caller \"John Caller\", line fd, speed 38400, 45 minutes left, charset cp437";

// One log for three nodes in turn: a call with a posting, a caller who
// hangs up, a node whose drop file is missing.
TEST(DoorLog, ACallACarrierLossAndASetUpReportEachWithItsCause) {
  Door posting, hangUp, misconfigured;
  const std::string log = posting.Root + "/door.log";

  WriteDoorSys(posting);
  StartDoor(posting, CallerOptions(log));
  ASSERT_TRUE(CallerSeesBoard(posting)) << ScreenDump(posting.Caller.View);
  Type(posting, Side::Caller, "y");
  ASSERT_TRUE(WaitForText(posting, Side::Caller, 1, "Do you want to use your Name")) << ScreenDump(posting.Caller.View);
  Type(posting, Side::Caller, "n");
  ASSERT_TRUE(WaitForText(posting, Side::Caller, 0, "Who should I address this to")) << ScreenDump(posting.Caller.View);
  Type(posting, Side::Caller, "Bob\r");
  ASSERT_TRUE(WaitForText(posting, Side::Caller, 0, "Words of Wisdom")) << ScreenDump(posting.Caller.View);
  Type(posting, Side::Caller, "Hello `4world\xB0\r");
  ASSERT_TRUE(WaitForText(posting, Side::Caller, 0, "Is what you want")) << ScreenDump(posting.Caller.View);
  Type(posting, Side::Caller, "y");
  ASSERT_TRUE(CallerSeesBoard(posting, 2)) << ScreenDump(posting.Caller.View);
  Type(posting, Side::Caller, "n");
  ASSERT_EQ(WaitExit(posting), 0);

  WriteDoorSys(hangUp);
  StartDoor(hangUp, CallerOptions(log));
  ASSERT_TRUE(CallerSeesBoard(hangUp)) << ScreenDump(hangUp.Caller.View);
  HangUp(hangUp, Side::Caller);
  ASSERT_EQ(WaitExit(hangUp), 0);

  WriteConfig(misconfigured, "node1.cfg", "GAP", "nowhere");
  DoorOptions o = CallerOptions(log);
  o.Local = LocalTerminal::None;
  StartDoor(misconfigured, o);
  ASSERT_EQ(WaitExit(misconfigured), 0);

  std::vector<LogLine> lines = ReadLog(log);
  std::vector<std::string> call = EventsOf(lines, posting.Pid);
  EXPECT_EQ(call, (std::vector<std::string>{
                      CallerStart,
                      "posting saved: from \"John Caller\" to \"Bob\": \"Hello `4world░\"",
                      "end: the caller answered \"n\" to the add question, exit code 0",
                  }))
      << Joined(call);
  std::vector<std::string> lost = EventsOf(lines, hangUp.Pid);
  EXPECT_EQ(lost, (std::vector<std::string>{CallerStart, "end: loss of carrier, exit code 0"})) << Joined(lost);
  std::vector<std::string> report = EventsOf(lines, misconfigured.Pid);
  ASSERT_EQ(report.size(), 1u) << Joined(report);
  EXPECT_TRUE(std::regex_match(
      report[0], std::regex("end: set-up report \"■ ERROR: .*DOOR.SYS not found!\" \\(the directory .* does not exist\\), "
                            "exit code 0",
                            std::regex::icase)))
      << report[0];
  EXPECT_EQ(lines.size(), call.size() + lost.size() + report.size()) << "nothing from anybody else";
  EXPECT_EQ(ReadFile(posting, "../door.log").find("SECRET-PW"), std::string::npos) << "no password in the log";
}

// Every other way a door ends, one door each, on a local logon.
struct EndingCase {
  const char* Name;
  std::function<void(Door&, DoorOptions&)> Before;  // before the door starts
  std::function<void(Door&)> Act;                   // once the add question stands
  const char* End;                                  // a pattern for the last line
  int ExitCode;
};

const EndingCase Endings[] = {
    {"SysopF9", nullptr, [](Door& d) { Type(d, Side::Local, F9); }, "end: the sysop pressed F9, exit code 0", 0},
    {"Sigterm", nullptr, [](Door& d) { SendSignal(d, SIGTERM); }, "end: signal SIGTERM, exit code 0", 0},
    {"Sighup", nullptr, [](Door& d) { SendSignal(d, SIGHUP); }, "end: signal SIGHUP, exit code 0", 0},
    {"Inactivity", [](Door&, DoorOptions& o) { o.FakeSpeed = 50; }, nullptr,
     "end: keyboard inactivity, exit code 0", 0},
    // The door notices at its next check, a minute of its fast clock away.
    {"TimeUsedUp", [](Door&, DoorOptions& o) { o.FakeSpeed = 20; },
     [](Door& d) { SetClock(d, "2025-12-21 11:01:00", 20); }, "end: time used up, exit code 0", 0},
    {"BoardFileIsADirectory", [](Door& d, DoorOptions&) { mkdir((d.Dir + "/SAGEPOST.DTA").c_str(), 0755); }, nullptr,
     R"(end: board file /\S+/SAGEPOST\.DTA could not be created \(is a directory\), exit code 5)", 5},
    {"BoardFileShort", [](Door& d, DoorOptions&) { WriteFile(d, "SAGEPOST.DTA", MakeBoard({}).substr(0, 1000)); },
     nullptr, R"(end: board file /\S+/SAGEPOST\.DTA could not be read \(shorter than a board\), exit code 100)", 100},
};

void PrintTo(const EndingCase& c, std::ostream* os) { *os << c.Name; }

class DoorLogEnding : public testing::TestWithParam<EndingCase> {};

TEST_P(DoorLogEnding, IsLoggedWithItsCause) {
  const EndingCase& c = GetParam();
  Door door;
  const std::string log = door.Root + "/door.log";
  DoorOptions o = LocalLogonOptions();
  o.Env = {{"SAGEPOST_LOG", log}};
  WriteConfig(door, "sagepost.cfg");
  if (c.Before) c.Before(door, o);
  StartDoor(door, o);
  ASSERT_TRUE(WaitForText(door, Side::Local, 0, "Please enter your name: ")) << ScreenDump(door.Local.View);
  Type(door, Side::Local, "Jane Doe\r");
  if (c.Act) {
    ASSERT_TRUE(WaitForText(door, Side::Local, 22, "Would You like to Add, Jane Doe")) << ScreenDump(door.Local.View);
    c.Act(door);
  }
  ASSERT_EQ(WaitExit(door, 30000), c.ExitCode) << ScreenDump(door.Local.View);
  std::vector<std::string> events = EventsOf(ReadLog(log), door.Pid);
  ASSERT_EQ(events.size(), 2u) << Joined(events);
  EXPECT_EQ(events[0], "start: caller \"Jane Doe\", line local, speed 0, 60 minutes left");
  EXPECT_TRUE(std::regex_match(events[1], std::regex(c.End))) << events[1];
}

INSTANTIATE_TEST_SUITE_P(Causes, DoorLogEnding, testing::ValuesIn(Endings),
                         [](const testing::TestParamInfo<EndingCase>& p) { return std::string(p.param.Name); });

// The charset the caller's line carries stands in the start line; when auto
// is to find it, the next line says what it found and why.
struct CharsetCase {
  const char* Name;
  const char* Setting;  // SAGEPOST_CHARSET, "" unset
  bool Utf8Terminal, Answers;
  const char* InStart;
  const char* Chosen;  // the line after the start, "" none
};

void PrintTo(const CharsetCase& c, std::ostream* os) { *os << c.Name; }

class DoorLogCharset : public testing::TestWithParam<CharsetCase> {};

TEST_P(DoorLogCharset, NamesTheCharsetInForce) {
  const CharsetCase& c = GetParam();
  Door door;
  const std::string log = door.Root + "/door.log";
  WriteDoorSys(door);
  DoorOptions o = CallerOptions(log);
  if (c.Setting[0] != '\0') o.Env.emplace_back("SAGEPOST_CHARSET", c.Setting);
  o.CallerUtf8 = c.Utf8Terminal;
  o.CallerAnswers = c.Answers;
  StartDoor(door, o);
  ASSERT_TRUE(CallerSeesBoard(door)) << ScreenDump(door.Caller.View);
  Type(door, Side::Caller, "n");
  ASSERT_EQ(WaitExit(door), 0);
  std::vector<std::string> events = EventsOf(ReadLog(log), door.Pid);
  std::vector<std::string> expected = {std::string(CallerStart).substr(0, std::string(CallerStart).rfind(", ")) +
                                       ", charset " + c.InStart};
  if (c.Chosen[0] != '\0') expected.push_back(c.Chosen);
  expected.push_back("end: the caller answered \"n\" to the add question, exit code 0");
  EXPECT_EQ(events, expected) << Joined(events);
}

const CharsetCase CharsetCases[] = {
    {"Unset", "", false, true, "cp437", ""},
    {"Utf8", "utf-8", true, true, "utf-8", ""},
    {"AutoOnAUtf8Terminal", "auto", true, true, "auto", "charset utf-8 chosen by auto (\"é\" took 1 column)"},
    {"AutoOnACp437Terminal", "auto", false, true, "auto", "charset cp437 chosen by auto (\"é\" took 2 columns)"},
    {"AutoOnASilentTerminal", "auto", true, false, "auto", "charset cp437 chosen by auto (no answer from the terminal)"},
};

INSTANTIATE_TEST_SUITE_P(Settings, DoorLogCharset, testing::ValuesIn(CharsetCases),
                         [](const testing::TestParamInfo<CharsetCase>& p) { return std::string(p.param.Name); });

// Nodes that end at the same moment append to one file: every line whole,
// none lost. Long names in CP437 make long lines.
TEST(DoorLog, NodesEndingTogetherGiveWholeLines) {
  constexpr int Nodes = 8;
  std::vector<std::unique_ptr<Door>> doors;
  std::map<pid_t, std::string> names;  // as the log shows them
  std::string shaded;
  for (int i = 0; i < 240; ++i) shaded += "▒";
  std::string log;
  for (int i = 0; i < Nodes; ++i) {
    auto door = std::make_unique<Door>();
    if (log.empty()) log = door->Root + "/door.log";
    WriteConfig(*door, "sagepost.cfg");
    DoorOptions o = LocalLogonOptions();
    o.Local = LocalTerminal::None;
    o.Env = {{"SAGEPOST_LOG", log}};
    StartDoor(*door, o);
    const std::string node = "Node " + std::to_string(i) + " ";
    Type(*door, Side::Local, node + std::string(240, '\xB1') + "\r");
    names[door->Pid] = node + shaded;
    doors.push_back(std::move(door));
  }
  auto started = [&] {
    int n = 0;
    for (const LogLine& l : ReadLog(log)) n += l.Text.rfind("start: ", 0) == 0;
    return n;
  };
  ASSERT_TRUE(WaitUntil(*doors[0], [&] { return started() == Nodes; }, 20000)) << started();
  for (auto& d : doors) kill(d->Pid, SIGTERM);
  for (auto& d : doors) ASSERT_EQ(WaitExit(*d), 0);

  std::vector<LogLine> lines = ReadLog(log);
  EXPECT_EQ(lines.size(), 2u * Nodes);
  for (auto& d : doors) {
    std::vector<std::string> events = EventsOf(lines, d->Pid);
    EXPECT_EQ(events, (std::vector<std::string>{
                          "start: caller \"" + names[d->Pid] + "\", line local, speed 0, 60 minutes left",
                          "end: signal SIGTERM, exit code 0"}))
        << Joined(events);
  }
}

// Control bytes that come from outside (a drop file, a caller's key, the
// command line) never stand raw in the log.
struct ControlCase {
  const char* Name;
  std::function<void(Door&, DoorOptions&)> Start;
  std::function<void(Door&)> Act;
  const char* Line;  // a pattern for the line that quotes them
};

const ControlCase ControlCases[] = {
    // The drop-file reader may keep them or drop them; raw they never come.
    {"DropFileName", [](Door& d, DoorOptions&) { WriteDoorSys(d, "Evil\x1B[2J\x1B]0;x\x07Name"); },
     [](Door& d) {
       ASSERT_TRUE(WaitUntil(d, [&] { return Count(d.Caller.View.Received, RipProbe) >= 1; }));
       Type(d, Side::Caller, "\x7F");
       ASSERT_TRUE(WaitUntil(d, [&] { return Count(d.Caller.View.Received, "Would You like to Add,") >= 1; }));
       Type(d, Side::Caller, "n");
     },
     R"(start: caller "Evil(\\x1B)?\[2J(\\x1B)?\]0;x(\\x07)?Name", line fd, speed 38400, 45 minutes left, charset cp437)"},
    {"AnswerKey", [](Door& d, DoorOptions&) { WriteDoorSys(d); },
     [](Door& d) {
       ASSERT_TRUE(CallerSeesBoard(d)) << ScreenDump(d.Caller.View);
       Type(d, Side::Caller, "\x1B");
     },
     R"(end: the caller answered "\\x1B" to the add question, exit code 0)"},
    {"ConfigurationName", [](Door&, DoorOptions& o) { o.Args = {"no\x1B[31mde.cfg"}; }, nullptr,
     R"(end: set-up report "■ ERROR: Unable to open file 'no\\x1B\[31mde\.cfg'!", exit code 0)"},
};

void PrintTo(const ControlCase& c, std::ostream* os) { *os << c.Name; }

class DoorLogControlBytes : public testing::TestWithParam<ControlCase> {};

TEST_P(DoorLogControlBytes, AppearEscaped) {
  const ControlCase& c = GetParam();
  Door door;
  const std::string log = door.Root + "/door.log";
  DoorOptions o = CallerOptions(log);
  c.Start(door, o);
  StartDoor(door, o);
  if (c.Act) c.Act(door);
  ASSERT_EQ(WaitExit(door), 0);
  std::string bytes = ReadFile(door, "../door.log");
  for (char ch : bytes)
    ASSERT_TRUE(static_cast<uint8_t>(ch) >= 0x20 || ch == '\n') << "a raw control byte in\n" << bytes;
  std::vector<std::string> events = EventsOf(ReadLog(log), door.Pid);
  bool found = false;
  for (const std::string& e : events) found = found || std::regex_match(e, std::regex(c.Line));
  EXPECT_TRUE(found) << Joined(events);
}

INSTANTIATE_TEST_SUITE_P(Sources, DoorLogControlBytes, testing::ValuesIn(ControlCases),
                         [](const testing::TestParamInfo<ControlCase>& p) { return std::string(p.param.Name); });

// A door with no terminal under a BBS: what is wrong reaches standard error,
// unless standard error is the caller's line.
struct StderrCase {
  const char* Name;
  bool StderrOnCallerLine;
};

class HeadlessStandardError : public testing::TestWithParam<StderrCase> {
 protected:
  // A door under a BBS: no sysop's terminal, the caller on standard
  // input/output, standard error apart or on the caller's line.
  DoorOptions Headless() const {
    DoorOptions o;
    o.Args = {"node1.cfg"};
    o.Local = LocalTerminal::None;
    o.Caller = CallerLine::Stdio;
    o.CallerTransport = Transport::SocketPair;
    o.StderrOnCallerLine = GetParam().StderrOnCallerLine;
    return o;
  }
  // A whole call with SAGEPOST_LOG as given: the board, then "n".
  void CallWithLog(Door& door, const std::string& log) const {
    WriteDoorSys(door);
    DoorOptions o = Headless();
    o.Env = {{"SAGEPOST_LOG", log}};
    StartDoor(door, o);
    ASSERT_TRUE(CallerSeesBoard(door)) << ScreenDump(door.Caller.View);
    Type(door, Side::Caller, "n");
    ASSERT_EQ(WaitExit(door), 0);
  }
};

TEST_P(HeadlessStandardError, CarriesTheSetUpReport) {
  Door door;
  WriteConfig(door, "node1.cfg", "GAP", "nowhere");
  StartDoor(door, Headless());
  ASSERT_EQ(WaitExit(door), 0);
  Settle(door);
  if (GetParam().StderrOnCallerLine) {
    EXPECT_EQ(door.Caller.View.Received, "") << "nothing reaches the caller";
  } else {
    EXPECT_TRUE(std::regex_match(
        StderrLog(door),
        std::regex("■ ERROR: .*DOOR.SYS not found! \\(the directory nowhere/ does not exist\\)\n", std::regex::icase)))
        << StderrLog(door);
    EXPECT_EQ(door.Caller.View.Received, "");
  }
}

// A board file that cannot be opened is reported as a set-up is, with the
// file, the reason and the exit code.
TEST_P(HeadlessStandardError, CarriesTheBoardFilesReport) {
  Door door;
  WriteDoorSys(door);
  ASSERT_EQ(mkdir((door.Dir + "/SAGEPOST.DTA").c_str(), 0755), 0);
  StartDoor(door, Headless());
  ASSERT_TRUE(WaitUntil(door, [&] { return Count(door.Caller.View.Received, RipProbe) >= 1; }));
  Type(door, Side::Caller, "\x7F");
  ASSERT_EQ(WaitExit(door), 5);
  Settle(door);
  if (GetParam().StderrOnCallerLine) {
    EXPECT_EQ(door.Caller.View.Received.find("ERROR"), std::string::npos) << door.Caller.View.Received;
  } else {
    EXPECT_TRUE(std::regex_match(
        StderrLog(door),
        std::regex("■ ERROR: Board file /\\S+/SAGEPOST\\.DTA could not be created \\(is a directory\\), exit code 5\n")))
        << StderrLog(door);
  }
}

TEST_P(HeadlessStandardError, SaysTheLogCannotBeOpenedAndTheDoorGoesOn) {
  Door door;
  CallWithLog(door, door.Root + "/no-such-directory/door.log");
  if (HasFatalFailure()) return;
  if (GetParam().StderrOnCallerLine) {
    EXPECT_EQ(door.Caller.View.Received.find("sagepost:"), std::string::npos) << door.Caller.View.Received;
  } else {
    EXPECT_EQ(StderrLog(door), "sagepost: cannot open the log " + door.Root +
                                   "/no-such-directory/door.log: No such file or directory; the door runs without it\n");
  }
}

// A log file that takes no line (a full disk) costs the door nothing, and
// is said once, however many lines are lost.
TEST_P(HeadlessStandardError, SaysOnceThatTheLogCannotBeWritten) {
  Door door;
  CallWithLog(door, "/dev/full");
  if (HasFatalFailure()) return;
  if (GetParam().StderrOnCallerLine) {
    EXPECT_EQ(door.Caller.View.Received.find("sagepost:"), std::string::npos) << door.Caller.View.Received;
  } else {
    EXPECT_EQ(StderrLog(door), "sagepost: cannot write the log /dev/full: No space left on device; its lines are lost\n");
  }
}

// True when something takes connections where the system log is sent.
bool SystemLogListens() {
  for (int type : {SOCK_DGRAM, SOCK_STREAM}) {
    int fd = socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, "/dev/log");
    const bool up = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    if (up) return true;
  }
  return false;
}

// SAGEPOST_LOG=syslog where no system log runs (containers, small
// machines): said once, and the lines go to standard error, in the log's form.
TEST_P(HeadlessStandardError, SyslogWithoutASystemLogGoesToStandardError) {
  if (SystemLogListens()) GTEST_SKIP() << "a system log listens at /dev/log here";
  Door door;
  CallWithLog(door, "syslog");
  if (HasFatalFailure()) return;
  if (GetParam().StderrOnCallerLine) {
    EXPECT_EQ(door.Caller.View.Received.find("sagepost"), std::string::npos) << door.Caller.View.Received;
    return;
  }
  const std::string said = StderrLog(door);
  const std::string notice = "sagepost: no system log listens at /dev/log: ";
  ASSERT_EQ(said.find(notice), 0u) << said;
  const size_t lines = said.find("; the log goes to standard error\n");
  ASSERT_NE(lines, std::string::npos) << said;
  const std::string path = door.Root + "/stderr-log";
  WriteFile(door, "../stderr-log", said.substr(lines + std::strlen("; the log goes to standard error\n")));
  std::vector<std::string> events = EventsOf(ReadLog(path), door.Pid);
  EXPECT_EQ(events, (std::vector<std::string>{"start: caller \"John Caller\", line stdio, speed 38400, 45 minutes left, charset cp437",
                                              "end: the caller answered \"n\" to the add question, exit code 0"}))
      << said;
}

INSTANTIATE_TEST_SUITE_P(Where, HeadlessStandardError,
                         testing::Values(StderrCase{"StderrApart", false}, StderrCase{"StderrIsTheCallersLine", true}),
                         [](const testing::TestParamInfo<StderrCase>& p) { return std::string(p.param.Name); });

}  // namespace
