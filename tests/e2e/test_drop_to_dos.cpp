// Alt+D: the sysop's shell on the sysop's terminal while the caller waits,
// and the screen from before on both sides afterwards. The shell is a small
// script named by COMSPEC that records where and how it ran.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "harness/expect.h"
#include "harness/local.h"
#include "harness/remote.h"

namespace {

constexpr const char* AltD = "\x1b" "d";
constexpr const char* TypeExit = "Type EXIT to return to the door.....";
constexpr const char* Dropped = "Your sysop has dropped to DOS.....";

// Reads what the shell wrote about itself; empty while it is not there.
std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Records its directory and its place on the terminal, says so, moves
// elsewhere, and ends once the sysop has typed a line.
std::string RecordingShell(const Door& door) {
  return WriteScript(door, "shell.sh",
                     "d=$(dirname \"$0\")\n"
                     "pwd > \"$d/shell.dir\"\n"
                     "cat /proc/$$/stat > \"$d/shell.stat\"\n"
                     "echo \"In the shell\"\n"
                     "mkdir -p \"$d/elsewhere\" && cd \"$d/elsewhere\"\n"
                     "IFS= read -r line\n"
                     "echo \"got $line\"\n");
}

// pgrp and the terminal's foreground group (tpgid) from /proc/PID/stat.
std::pair<long, long> GroupAndForeground(const std::string& stat) {
  std::istringstream in(stat.substr(stat.rfind(')') + 2));
  std::string state;
  long ppid = 0, pgrp = 0, session = 0, tty = 0, tpgid = 0;
  in >> state >> ppid >> pgrp >> session >> tty >> tpgid;
  return {pgrp, tpgid};
}

bool ProcessGone(long pid) {
  std::string stat = Slurp("/proc/" + std::to_string(pid) + "/stat");
  return stat.empty() || stat.substr(stat.rfind(')') + 2, 1) == "Z";
}

struct TerminalCase {
  const char* Name;
  LocalTerminal Local;
  CallerLine Line;
  Transport Over;
};

void PrintTo(const TerminalCase& c, std::ostream* os) { *os << c.Name; }

// The sysop's terminal as the door's own controlling terminal, and as a
// terminal named by SAGEPOST_SYSOP_TTY that the door does not control.
const TerminalCase Terminals[] = {
    {"OwnTerminalCallerOnCom", LocalTerminal::Stdio, CallerLine::Com, Transport::Pty},
    {"NamedTerminalCallerOnStdio", LocalTerminal::SysopTty, CallerLine::Stdio, Transport::SocketPair},
};

class DropToDos : public testing::TestWithParam<TerminalCase> {};

TEST_P(DropToDos, TheShellRunsOnTheSysopsTerminalAndBothSidesGetTheirScreenBack) {
  const TerminalCase& tc = GetParam();
  Door door;
  DoorOptions o = CallerOptions(tc.Line, tc.Over);
  o.Local = tc.Local;
  o.Env = {{"COMSPEC", RecordingShell(door)}, {"SAGEPOST_LOG", door.Root + "/door.log"}};
  ASSERT_TRUE(StartCall(door, o)) << ScreenDump(door.Caller.View);
  Screen& l = door.Local.View;
  Screen& c = door.Caller.View;
  const std::vector<std::string> localBefore = ScreenLooks(l, 23), callerBefore = ScreenLooks(c, 23);
  const CursorPos localCursor = CursorAt(l), callerCursor = CursorAt(c);

  // In the shell: the caller is told, the sysop gets a terminal of the modes
  // the door found, below the door's line, with the status area standing.
  Type(door, Side::Local, AltD);
  ASSERT_TRUE(WaitForText(door, Side::Local, 2, "In the shell")) << ScreenDump(l);
  EXPECT_EQ(FindOnRow(l, 1, TypeExit), 1) << ScreenDump(l);
  EXPECT_NE(FindOnRow(l, 24, "John Caller"), 0) << ScreenDump(l);
  EXPECT_NE(FindOnRow(l, 25, "[HOME] For Help"), 0) << ScreenDump(l);
  EXPECT_FALSE(l.AltScreen);
  EXPECT_TRUE(SameModes(ModesNow(door, Side::Local), door.Local.Before))
      << "found: " << DescribeModes(door.Local.Before) << "\nshell: " << DescribeModes(ModesNow(door, Side::Local));
  ASSERT_TRUE(WaitForText(door, Side::Caller, 0, Dropped)) << ScreenDump(c);
  int row = FindRow(c, Dropped);
  EXPECT_EQ(CellAt(c, row, 1).Fg, 14);
  EXPECT_EQ(FindRow(c, TypeExit), 0) << "the sysop's line is the sysop's alone";
  EXPECT_EQ(Slurp(door.Root + "/shell.dir"), std::filesystem::canonical(door.Dir).string() + "\n");
  auto [group, foreground] = GroupAndForeground(Slurp(door.Root + "/shell.stat"));
  EXPECT_EQ(group, foreground) << "the shell has the terminal's foreground";

  const size_t typedAt = l.Received.size();
  Type(door, Side::Local, "fine\r");
  ASSERT_TRUE(WaitUntil(door, [&] { return l.Received.find("got fine", typedAt) != std::string::npos; }));
  EXPECT_NE(l.Received.find("fine\r\ngot fine", typedAt), std::string::npos) << "the terminal echoes as it did";
  ASSERT_TRUE(WaitUntil(door, [&] { return LooksAsBefore(l, localBefore) && LooksAsBefore(c, callerBefore); }))
      << ScreenDump(l) << "\ncaller:\n" << ScreenDump(c);
  Settle(door);
  EXPECT_TRUE(LooksAsBefore(l, localBefore));
  EXPECT_TRUE(LooksAsBefore(c, callerBefore));
  EXPECT_EQ(CursorAt(l).Row, localCursor.Row);
  EXPECT_EQ(CursorAt(l).Col, localCursor.Col);
  EXPECT_EQ(CursorAt(c).Row, callerCursor.Row);
  EXPECT_EQ(CursorAt(c).Col, callerCursor.Col);
  EXPECT_NE(FindOnRow(l, 25, "[HOME] For Help"), 0) << ScreenDump(l);
  EXPECT_FALSE(l.AltScreen);

  // The caller types while the sysop is away; the door answers on return.
  Type(door, Side::Local, AltD);
  ASSERT_TRUE(WaitForText(door, Side::Local, 2, "In the shell")) << ScreenDump(l);
  Type(door, Side::Caller, "y");
  Settle(door, 300);
  EXPECT_EQ(FindRow(c, "Do you want to use your Name"), 0) << "nothing is read while the shell runs";
  Type(door, Side::Local, "back\r");
  ASSERT_TRUE(WaitForText(door, Side::Caller, 0, "Do you want to use your Name")) << ScreenDump(c);
  EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(door.Pid) + "/cwd"),
            std::filesystem::canonical(door.Dir));

  SendSignal(door, SIGTERM);
  EXPECT_EQ(WaitExit(door), 0);
  EXPECT_FALSE(l.AltScreen) << "the door's last screen stays";
  EXPECT_NE(FindRow(l, "Do you want to use your Name"), 0) << ScreenDump(l);
  EXPECT_TRUE(SameModes(ModesNow(door, Side::Local), door.Local.Before));
  const std::string log = Slurp(door.Root + "/door.log");
  size_t away = log.find("]: drop to a shell\n"), back = log.find("]: back from the shell\n");
  EXPECT_NE(away, std::string::npos) << log;
  EXPECT_LT(away, back) << log;
}

INSTANTIATE_TEST_SUITE_P(Terminals, DropToDos, testing::ValuesIn(Terminals),
                         [](const testing::TestParamInfo<TerminalCase>& p) { return std::string(p.param.Name); });

// Ctrl-C, Ctrl-Z and Ctrl-\ typed in the shell are the shell's business: on
// the door's own terminal, in its session, they must not stop or end it.
TEST(DropToDosKeys, TheTerminalsSignalKeysReachTheShellNotTheDoor) {
  Door door;
  DoorOptions o = LocalLogonOptions();
  std::string shell = WriteScript(door, "keys.sh",
                                  "trap 'echo interrupted' INT\n"
                                  "echo ready\n"
                                  "sleep 30\n"
                                  "echo still here\n"
                                  "IFS= read -r line\n"
                                  "echo \"got $line\"\n"
                                  "sleep 30\n");
  o.Env = {{"COMSPEC", shell}};
  ASSERT_TRUE(StartLocalLogon(door, "Jane Doe", o)) << ScreenDump(door.Local.View);
  Screen& l = door.Local.View;
  const std::vector<std::string> before = ScreenLooks(l, 23);

  Type(door, Side::Local, AltD);
  ASSERT_TRUE(WaitForText(door, Side::Local, 2, "ready")) << ScreenDump(l);
  Settle(door, 300);
  Type(door, Side::Local, "\x03");
  ASSERT_TRUE(WaitForText(door, Side::Local, 0, "still here")) << ScreenDump(l);
  EXPECT_NE(FindRow(l, "interrupted"), 0) << ScreenDump(l);
  // Stopped, the shell is woken again: it still reads the sysop's line.
  Type(door, Side::Local, "\x1a");
  Settle(door, 300);
  Type(door, Side::Local, "more\r");
  ASSERT_TRUE(WaitForText(door, Side::Local, 0, "got more")) << ScreenDump(l);
  // Ctrl-\ ends the script itself; the door goes on.
  Type(door, Side::Local, "\x1c");
  ASSERT_TRUE(WaitUntil(door, [&] { return LooksAsBefore(l, before); })) << ScreenDump(l);
  EXPECT_EQ(WaitExit(door, 0), -1) << "the door is still running";
  Type(door, Side::Local, "n");
  EXPECT_EQ(WaitExit(door), 0);
}

TEST(DropToDosFailure, ACommandProcessorThatCannotStartIsNotReported) {
  Door door;
  DoorOptions o = LocalLogonOptions();
  o.Env = {{"COMSPEC", door.Root + "/no-such-shell"}};
  ASSERT_TRUE(StartLocalLogon(door, "Jane Doe", o)) << ScreenDump(door.Local.View);
  Screen& l = door.Local.View;
  const std::vector<std::string> before = ScreenLooks(l, 23);
  Type(door, Side::Local, AltD);
  ASSERT_TRUE(WaitUntil(door, [&] { return l.Received.find(TypeExit) != std::string::npos; })) << ScreenDump(l);
  ASSERT_TRUE(WaitUntil(door, [&] { return LooksAsBefore(l, before); })) << ScreenDump(l);
  Settle(door);
  EXPECT_TRUE(LooksAsBefore(l, before));
  Type(door, Side::Local, "n");
  EXPECT_EQ(WaitExit(door), 0);
}

struct EndingCase {
  const char* Name;
  int Signal;
  bool ShellIgnoresHangUp;
};

void PrintTo(const EndingCase& c, std::ostream* os) { *os << c.Name; }

class DropToDosEnding : public testing::TestWithParam<EndingCase> {};

// The BBS ends the door while the sysop is in the shell: the door ends at
// once, and the shell with it, even one that ignores the hang-up.
TEST_P(DropToDosEnding, ATerminationSignalEndsTheDoorAndTheShell) {
  const EndingCase& ec = GetParam();
  Door door;
  DoorOptions o = CallerOptions(CallerLine::Fd, Transport::SocketPair);
  std::string shell = WriteScript(door, "stay.sh",
                                  std::string(ec.ShellIgnoresHangUp ? "trap '' HUP TERM\n" : "") +
                                      "echo $$ > \"$(dirname \"$0\")/shell.pid\"\n"
                                      "echo waiting\n"
                                      "while :; do sleep 1; done\n");
  o.Env = {{"COMSPEC", shell}};
  ASSERT_TRUE(StartCall(door, o)) << ScreenDump(door.Caller.View);
  Screen& l = door.Local.View;
  Type(door, Side::Local, AltD);
  ASSERT_TRUE(WaitForText(door, Side::Local, 2, "waiting")) << ScreenDump(l);
  long pid = std::stol(Slurp(door.Root + "/shell.pid"));

  SendSignal(door, ec.Signal);
  EXPECT_EQ(WaitExit(door, 5000), 0) << ScreenDump(l);
  EXPECT_TRUE(ProcessGone(pid)) << "the shell is not left behind";
  EXPECT_TRUE(SameModes(ModesNow(door, Side::Local), door.Local.Before));
  EXPECT_FALSE(l.AltScreen);
}

const EndingCase Endings[] = {
    {"Term", SIGTERM, false},
    {"HangUpOfAShellThatIgnoresIt", SIGHUP, true},
};
INSTANTIATE_TEST_SUITE_P(Signals, DropToDosEnding, testing::ValuesIn(Endings),
                         [](const testing::TestParamInfo<EndingCase>& p) { return std::string(p.param.Name); });

}  // namespace
