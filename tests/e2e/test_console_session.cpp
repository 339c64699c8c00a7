// An attached console as a sysop uses it: it shows what the door's own local
// terminal shows, its keys are sysop keys, it leaves with Ctrl-] and ends
// with the door, and a console that dies or stops reading never holds the
// call up.
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "console_kit.h"
#include "harness/expect.h"
#include "harness/local.h"

namespace {

constexpr const char* F7 = "\x1b[18~";
constexpr const char* F9 = "\x1b[20~";
constexpr const char* F10 = "\x1b[21~";
constexpr const char* AltD = "\x1b" "d";
constexpr const char* LeaveKey = "\x1d";  // Ctrl-]

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// --nodes shows the door doing this ("board", "chat", "shell").
bool ListedAs(Door& door, const std::string& doing) {
  return WaitUntil(door, [&] {
    return RunConsoleCommand(door, {"--nodes"}).Out.find("left  " + doing) != std::string::npos;
  });
}

// A door with a caller on a socket, and a console attached to it on a pty of
// its own; each one's output is read whenever the other's is.
struct Session {
  Door DoorRun, Console;

  explicit Session(LocalTerminal local = LocalTerminal::None,
                   std::function<void(Door&, DoorOptions&)> adjust = nullptr, bool graphics = true) {
    DoorOptions o = HeadlessCallerOptions();
    o.Local = local;
    if (adjust) adjust(DoorRun, o);
    WriteCallerDropFile(DoorRun, CallerLine::Fd, graphics);
    StartDoor(DoorRun, o);
    DoorRun.Alongside.push_back(&Console);
    Console.Alongside.push_back(&DoorRun);
  }
  void Attach(const std::vector<std::pair<std::string, std::string>>& env = {}) {
    DoorOptions o = ConsoleOptions(DoorRun, {"--attach", std::to_string(DoorRun.Pid)});
    o.Env.insert(o.Env.end(), env.begin(), env.end());
    StartDoor(Console, o);
  }
  Screen& Sees() { return Console.Local.View; }
};

// Every cell of the two screens alike: glyph, colours and blink.
testing::AssertionResult SameScreens(const Screen& a, const Screen& b) {
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) {
      Cell x = CellAt(a, row, col), y = CellAt(b, row, col);
      bool blank = x.Glyph == U' ' && y.Glyph == U' ';
      if (x.Glyph != y.Glyph || (blank ? x.Bg != y.Bg : x.Attr() != y.Attr()))
        return testing::AssertionFailure() << "row " << row << " column " << col << " differs\n"
                                           << ScreenDump(a) << "\n---\n" << ScreenDump(b);
    }
  }
  return testing::AssertionSuccess();
}

// A second console attaches to the same door, sees it and leaves again.
void AttachAgainAndLeave(Session& s) {
  Door again;
  again.Alongside.push_back(&s.DoorRun);
  s.DoorRun.Alongside.push_back(&again);
  StartDoor(again, ConsoleOptions(s.DoorRun, {"--attach", std::to_string(s.DoorRun.Pid)}));
  EXPECT_TRUE(WaitForText(again, Side::Local, 0, "Do you want to use your Name")) << ScreenDump(again.Local.View);
  Type(again, Side::Local, LeaveKey);
  EXPECT_EQ(WaitExit(again), 0);
  s.DoorRun.Alongside.pop_back();
}

bool ScreensAgreeSoon(Session& s) {
  return WaitUntil(s.DoorRun, [&] { return SameScreens(s.Sees(), s.DoorRun.Local.View); });
}

// The console shows the board and its status area cell for cell as the
// door's own terminal does, and follows the call as it goes on.
TEST(AttachedConsole, ShowsWhatTheLocalTerminalShows) {
  Session s(LocalTerminal::SysopTty);
  ASSERT_TRUE(AtAddQuestion(s.DoorRun)) << ScreenDump(s.DoorRun.Caller.View);
  const std::string callerSawBefore = s.DoorRun.Caller.View.Received;
  s.Attach();
  ASSERT_TRUE(WaitForText(s.Console, Side::Local, 22, "Would You like to Add, John Caller")) << ScreenDump(s.Sees());
  EXPECT_NE(FindOnRow(s.Sees(), 25, "Time Left"), 0) << ScreenDump(s.Sees());
  EXPECT_TRUE(ScreensAgreeSoon(s));
  EXPECT_EQ(CursorAt(s.Sees()).Row, CursorAt(s.DoorRun.Local.View).Row);
  EXPECT_EQ(CursorAt(s.Sees()).Col, CursorAt(s.DoorRun.Local.View).Col);

  EXPECT_TRUE(ServesItsCaller(s.DoorRun));
  ASSERT_TRUE(WaitForText(s.Console, Side::Local, 0, "Do you want to use your Name")) << ScreenDump(s.Sees());
  EXPECT_TRUE(ScreensAgreeSoon(s));
  // Nothing of the console reaches the caller: the caller saw the door's answer to "y" and no more.
  EXPECT_EQ(s.DoorRun.Caller.View.Received.rfind(callerSawBefore, 0), 0u);
  EXPECT_EQ(s.DoorRun.Caller.View.Received.find("sagepost"), std::string::npos);
}

// Sysop keys typed on the console act in the door: F7 gives the caller five
// minutes, as the status area shows on the console.
TEST(AttachedConsole, F7GivesTheCallerFiveMinutes) {
  Session s;
  ASSERT_TRUE(AtAddQuestion(s.DoorRun)) << ScreenDump(s.DoorRun.Caller.View);
  s.Attach();
  ASSERT_TRUE(WaitForText(s.Console, Side::Local, 25, "Time Left : 60")) << ScreenDump(s.Sees());
  Type(s.Console, Side::Local, F7);
  EXPECT_TRUE(WaitForText(s.Console, Side::Local, 25, "Time Left : 65")) << ScreenDump(s.Sees());
  CommandOutput nodes = RunConsoleCommand(s.DoorRun, {"--nodes"});
  EXPECT_NE(nodes.Out.find("65 left"), std::string::npos) << nodes.Out;
  EXPECT_TRUE(ServesItsCaller(s.DoorRun));
}

// Ctrl-] leaves: the console gives its terminal back and exits 0, the door
// serves its caller's next key and takes another console later.
TEST(AttachedConsole, CtrlBracketLeavesAndTheCallGoesOn) {
  Session s(LocalTerminal::None, [](Door&, DoorOptions& o) { o.Env = {{"SAGEPOST_LOG", "door.log"}}; });
  ASSERT_TRUE(AtAddQuestion(s.DoorRun)) << ScreenDump(s.DoorRun.Caller.View);
  s.Attach();
  ASSERT_TRUE(WaitForText(s.Console, Side::Local, 22, "Would You like to Add")) << ScreenDump(s.Sees());
  Type(s.Console, Side::Local, LeaveKey);
  EXPECT_EQ(WaitExit(s.Console), 0);
  EXPECT_TRUE(SameModes(ModesNow(s.Console, Side::Local), s.Console.Local.Before)) << DescribeModes(ModesNow(s.Console, Side::Local));
  Pump(s.Console, 100);
  EXPECT_NE(FindRow(s.Sees(), "Would You like to Add"), 0) << ScreenDump(s.Sees());
  // One line below the door's last screen says what happened.
  EXPECT_EQ(FindRow(s.Sees(), "sagepost: detached from door " + std::to_string(s.DoorRun.Pid) + ", whose call goes on"),
            FindRow(s.Sees(), "Would You like to Add") + 25 - 22 + 1)
      << ScreenDump(s.Sees());
  EXPECT_TRUE(ServesItsCaller(s.DoorRun));

  AttachAgainAndLeave(s);
  // The log holds each attach and detach, in turn.
  WaitUntil(s.DoorRun, [&] { return CountOf(ReadFile(s.DoorRun, "door.log"), "console detached") == 2; });
  const std::string log = ReadFile(s.DoorRun, "door.log");
  size_t at = 0;
  for (const char* event : {"console attached", "console detached", "console attached", "console detached"}) {
    at = log.find(std::string("]: ") + event + "\n", at);
    ASSERT_NE(at, std::string::npos) << event << " missing in\n" << log;
    ++at;
  }
}

struct Ending {
  const char* Name;
  std::function<void(Session&)> End;
  const char* LastWords;  // a text on row 22 of the door's last screen
};

void PrintTo(const Ending& e, std::ostream* os) { *os << e.Name; }

class ConsoleAtTheDoorsEnd : public testing::TestWithParam<Ending> {};

// However the door ends, the console keeps its last screen, says so below
// it, gives the terminal back and exits 0.
TEST_P(ConsoleAtTheDoorsEnd, KeepsTheLastScreenAndSaysSo) {
  const Ending& e = GetParam();
  Session s;
  ASSERT_TRUE(AtAddQuestion(s.DoorRun)) << ScreenDump(s.DoorRun.Caller.View);
  s.Attach();
  ASSERT_TRUE(WaitForText(s.Console, Side::Local, 22, "Would You like to Add")) << ScreenDump(s.Sees());
  e.End(s);
  EXPECT_EQ(WaitExit(s.DoorRun), 0);
  EXPECT_EQ(WaitExit(s.Console), 0);
  Pump(s.Console, 100);
  EXPECT_NE(FindRow(s.Sees(), e.LastWords), 0) << ScreenDump(s.Sees());
  // Right below the door's 25 rows, scrolled up as far as the terminal needs.
  EXPECT_EQ(FindRow(s.Sees(), "sagepost: the door has ended"), FindRow(s.Sees(), e.LastWords) + 25 - 22 + 1)
      << ScreenDump(s.Sees());
  EXPECT_TRUE(SameModes(ModesNow(s.Console, Side::Local), s.Console.Local.Before));
}

const Ending Endings[] = {
    {"SysopF9OnTheConsole", [](Session& s) { Type(s.Console, Side::Local, F9); }, "Would You like to Add"},
    {"CallerHangsUp", [](Session& s) { HangUp(s.DoorRun, Side::Caller); }, "Loss of Carrier Detected!"},
    {"CallerDeclines", [](Session& s) { Type(s.DoorRun, Side::Caller, "n"); }, "Would You like to Add"},
    {"Sigterm", [](Session& s) { SendSignal(s.DoorRun, SIGTERM); }, "Would You like to Add"},
};
INSTANTIATE_TEST_SUITE_P(Ends, ConsoleAtTheDoorsEnd, testing::ValuesIn(Endings),
                         [](const testing::TestParamInfo<Ending>& i) { return i.param.Name; });

// A console killed while the screen pours out costs the door nothing: it
// serves its caller and takes the next console.
TEST(AttachedConsole, KilledMidScreenLeavesTheDoorServing) {
  Session s;
  ASSERT_TRUE(AtAddQuestion(s.DoorRun)) << ScreenDump(s.DoorRun.Caller.View);
  s.Attach();
  ASSERT_TRUE(WaitUntil(s.Console, [&] { return !s.Sees().Received.empty(); })) << "the console drew nothing";
  SendSignal(s.Console, SIGKILL);
  WaitExit(s.Console);
  EXPECT_TRUE(ServesItsCaller(s.DoorRun));

  AttachAgainAndLeave(s);
}

// A console that stops reading while the caller types is dropped after a
// few seconds; the caller's echo never waited for it. Woken, it says so.
TEST(AttachedConsole, OneThatStopsReadingIsDropped) {
  Session s;
  ASSERT_TRUE(AtAddQuestion(s.DoorRun)) << ScreenDump(s.DoorRun.Caller.View);
  Type(s.DoorRun, Side::Caller, "y");
  ASSERT_TRUE(WaitForText(s.DoorRun, Side::Caller, 0, "Do you want to use your Name"));
  Type(s.DoorRun, Side::Caller, "y");
  s.Attach();
  ASSERT_TRUE(WaitForText(s.Console, Side::Local, 0, "Do you want to use your Name")) << ScreenDump(s.Sees());
  Settle(s.Console);
  SendSignal(s.Console, SIGSTOP);
  // Typing and rubbing out, so the screen keeps changing for the stopped console.
  auto start = std::chrono::steady_clock::now();
  int echoes = 0;
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(7)) {
    const size_t before = s.DoorRun.Caller.View.Received.size();
    Type(s.DoorRun, Side::Caller, echoes % 2 == 0 ? "w" : "\b");
    ASSERT_TRUE(WaitUntil(s.DoorRun, [&] { return s.DoorRun.Caller.View.Received.size() > before; }, 2000))
        << "the caller's echo waited for the stopped console";
    ++echoes;
  }
  SendSignal(s.Console, SIGCONT);
  EXPECT_EQ(WaitExit(s.Console), 1);
  EXPECT_NE(FindRow(s.Sees(), "sagepost: the console fell behind"), 0) << ScreenDump(s.Sees());
  EXPECT_TRUE(SameModes(ModesNow(s.Console, Side::Local), s.Console.Local.Before));
}

// Alt+D typed on the console runs the sysop's shell in the console's own
// process, on its terminal, in the door's directory, with the console's
// COMSPEC; the caller is told and waits, and both screens come back.
TEST(AttachedConsole, AltDRunsTheShellInTheConsolesProcess) {
  Session s(LocalTerminal::None, [](Door& d, DoorOptions& o) {
    o.Env = {{"COMSPEC", WriteScript(d, "door-shell.sh", "touch \"$(dirname \"$0\")/door-shell.ran\"\n")}};
  });
  ASSERT_TRUE(AtAddQuestion(s.DoorRun)) << ScreenDump(s.DoorRun.Caller.View);
  const std::vector<std::string> callerBefore = ScreenLooks(s.DoorRun.Caller.View, 23);
  const std::string shell = WriteScript(s.DoorRun, "console-shell.sh",
                                        "d=$(dirname \"$0\")\n"
                                        "pwd > \"$d/shell.dir\"\n"
                                        "echo $PPID > \"$d/shell.parent\"\n"
                                        "echo \"In the shell\"\n"
                                        "IFS= read -r line\n"
                                        "echo \"got $line\"\n");
  s.Attach({{"COMSPEC", shell}});
  ASSERT_TRUE(WaitForText(s.Console, Side::Local, 22, "Would You like to Add")) << ScreenDump(s.Sees());
  const std::vector<std::string> consoleBefore = ScreenLooks(s.Sees(), 23);

  Type(s.Console, Side::Local, AltD);
  ASSERT_TRUE(WaitForText(s.Console, Side::Local, 2, "In the shell")) << ScreenDump(s.Sees());
  EXPECT_EQ(FindOnRow(s.Sees(), 1, "Type EXIT to return to the door....."), 1) << ScreenDump(s.Sees());
  EXPECT_TRUE(WaitForText(s.DoorRun, Side::Caller, 0, "Your sysop has dropped to DOS.....")) << ScreenDump(s.DoorRun.Caller.View);
  EXPECT_EQ(Slurp(s.DoorRun.Root + "/shell.parent"), std::to_string(s.Console.Pid) + "\n");
  EXPECT_EQ(Slurp(s.DoorRun.Root + "/shell.dir"), std::filesystem::canonical(s.DoorRun.Dir).string() + "\n");
  EXPECT_TRUE(SameModes(ModesNow(s.Console, Side::Local), s.Console.Local.Before)) << "the shell gets the modes the console found";
  EXPECT_TRUE(ListedAs(s.DoorRun, "shell"));

  // Every key is the shell's meanwhile, Ctrl-] among them.
  const size_t typedAt = s.Sees().Received.size();
  Type(s.Console, Side::Local, std::string(LeaveKey) + "fine\r");
  ASSERT_TRUE(WaitUntil(s.Console, [&] { return s.Sees().Received.find("fine", typedAt) != std::string::npos; }));
  ASSERT_TRUE(WaitUntil(s.Console, [&] { return s.Sees().Received.find("got \x1d" "fine", typedAt) != std::string::npos; }))
      << s.Sees().Received.substr(typedAt);
  ASSERT_TRUE(WaitUntil(s.DoorRun, [&] {
    return LooksAsBefore(s.Sees(), consoleBefore) && LooksAsBefore(s.DoorRun.Caller.View, callerBefore);
  })) << ScreenDump(s.Sees()) << "\ncaller:\n" << ScreenDump(s.DoorRun.Caller.View);
  EXPECT_TRUE(ListedAs(s.DoorRun, "board"));
  EXPECT_FALSE(std::filesystem::exists(s.DoorRun.Root + "/door-shell.ran")) << "the door started a shell of its own";
  EXPECT_TRUE(ServesItsCaller(s.DoorRun));
  Type(s.Console, Side::Local, LeaveKey);
  EXPECT_EQ(WaitExit(s.Console), 0);
}

// Back from a shell that filled a large terminal and left its cursor at the
// bottom, the console is cleared whole and shows the door's screen as before,
// on terminals with and without background-colour erase.
class ConsoleBackFromTheShell : public testing::TestWithParam<const char*> {};

TEST_P(ConsoleBackFromTheShell, ClearsWhatTheShellLeft) {
  Session s;
  ASSERT_TRUE(AtAddQuestion(s.DoorRun)) << ScreenDump(s.DoorRun.Caller.View);
  const std::string shell = WriteScript(s.DoorRun, "noisy.sh",
                                        "i=0\nwhile [ $i -lt 45 ]; do\n"
                                        "  echo '####################################################################"
                                        "####################################################'\n"
                                        "  i=$((i+1))\ndone\n");
  DoorOptions o = ConsoleOptions(s.DoorRun, {"--attach", std::to_string(s.DoorRun.Pid)});
  o.Rows = 40;
  o.Cols = 120;
  o.Env.emplace_back("TERM", GetParam());
  o.Env.emplace_back("COMSPEC", shell);
  StartDoor(s.Console, o);
  ASSERT_TRUE(WaitForText(s.Console, Side::Local, 22, "Would You like to Add")) << ScreenDump(s.Sees());
  Settle(s.Console);
  const std::vector<std::string> before = ScreenLooks(s.Sees(), 25);
  Type(s.Console, Side::Local, AltD);
  ASSERT_TRUE(WaitUntil(s.Console, [&] { return s.Sees().Received.find("####") != std::string::npos; }));
  EXPECT_TRUE(WaitUntil(s.Console, [&] {
    if (!LooksAsBefore(s.Sees(), before)) return false;
    for (int row = 1; row <= 40; ++row)
      if (FindOnRow(s.Sees(), row, "#") != 0) return false;
    return true;
  })) << ScreenDump(s.Sees());
  EXPECT_TRUE(ServesItsCaller(s.DoorRun));
}

INSTANTIATE_TEST_SUITE_P(Terminals, ConsoleBackFromTheShell, testing::Values("xterm-256color", "screen"),
                         [](const testing::TestParamInfo<const char*>& i) {
                           return std::string(i.param[0] == 'x' ? "xterm" : "screen");
                         });

// A console that dies while its shell runs ends the shell for the door: it
// repaints and serves its caller.
TEST(AttachedConsole, LostDuringTheShellCountsAsTheShellsEnd) {
  Session s;
  ASSERT_TRUE(AtAddQuestion(s.DoorRun)) << ScreenDump(s.DoorRun.Caller.View);
  const std::vector<std::string> callerBefore = ScreenLooks(s.DoorRun.Caller.View, 23);
  s.Attach({{"COMSPEC", WriteScript(s.DoorRun, "sleepy.sh", "echo \"In the shell\"\nsleep 30\n")}});
  ASSERT_TRUE(WaitForText(s.Console, Side::Local, 22, "Would You like to Add")) << ScreenDump(s.Sees());
  Type(s.Console, Side::Local, AltD);
  ASSERT_TRUE(WaitForText(s.Console, Side::Local, 2, "In the shell")) << ScreenDump(s.Sees());
  SendSignal(s.Console, SIGKILL);
  WaitExit(s.Console);
  EXPECT_TRUE(WaitUntil(s.DoorRun, [&] { return LooksAsBefore(s.DoorRun.Caller.View, callerBefore); }))
      << ScreenDump(s.DoorRun.Caller.View);
  EXPECT_TRUE(ServesItsCaller(s.DoorRun));
}

// A console attached, and Alt+D typed there: its shell runs (and would for
// half a minute), its PID in shell.pid.
void StartSleepyShellOnTheConsole(Session& s, std::string& shellPid) {
  s.Attach({{"COMSPEC", WriteScript(s.DoorRun, "sleepy.sh",
                                    "echo $$ > \"$(dirname \"$0\")/shell.pid\"\necho \"In the shell\"\nsleep 30\n")}});
  ASSERT_TRUE(WaitForText(s.Console, Side::Local, 22, "Would You like to Add")) << ScreenDump(s.Sees());
  Type(s.Console, Side::Local, AltD);
  ASSERT_TRUE(WaitForText(s.Console, Side::Local, 2, "In the shell")) << ScreenDump(s.Sees());
  shellPid = Slurp(s.DoorRun.Root + "/shell.pid");
  ASSERT_FALSE(shellPid.empty());
}

// A door that ends while the console's shell runs hangs that shell up; the
// console then ends as it does at any end of the door.
TEST(AttachedConsole, TheDoorsEndHangsUpTheConsolesShell) {
  Session s;
  ASSERT_TRUE(AtAddQuestion(s.DoorRun)) << ScreenDump(s.DoorRun.Caller.View);
  std::string shellPid;
  ASSERT_NO_FATAL_FAILURE(StartSleepyShellOnTheConsole(s, shellPid));
  SendSignal(s.DoorRun, SIGTERM);
  EXPECT_EQ(WaitExit(s.DoorRun), 0);
  EXPECT_EQ(WaitExit(s.Console, 5000), 0);
  EXPECT_NE(FindRow(s.Sees(), "sagepost: the door has ended"), 0) << ScreenDump(s.Sees());
  EXPECT_TRUE(SameModes(ModesNow(s.Console, Side::Local), s.Console.Local.Before));
  const std::string stat = Slurp("/proc/" + shellPid.substr(0, shellPid.size() - 1) + "/stat");
  EXPECT_TRUE(stat.empty() || stat.substr(stat.rfind(')') + 2, 1) == "Z") << "the shell runs on: " << stat;
}

// A headless local logon asks for the name on standard input; a console
// attached meanwhile types it instead.
TEST(AttachedConsole, TypesTheNameOfAHeadlessLocalLogon) {
  Door door, console;
  WriteConfig(door, "node.cfg");
  DoorOptions o = LocalLogonOptions("node.cfg");
  o.Local = LocalTerminal::None;
  StartDoor(door, o);
  door.Alongside.push_back(&console);
  console.Alongside.push_back(&door);
  ASSERT_TRUE(WaitUntil(door, [&] { return IsSocket(SocketPathOf(door)); }));
  StartDoor(console, ConsoleOptions(door, {"--attach", std::to_string(door.Pid)}));
  ASSERT_TRUE(WaitForText(console, Side::Local, 0, "Please enter your name: ")) << ScreenDump(console.Local.View);
  Type(console, Side::Local, "Jane Consolx\x7f" "e\r");
  EXPECT_TRUE(WaitForText(console, Side::Local, 22, "Would You like to Add, Jane Console")) << ScreenDump(console.Local.View);
  Type(console, Side::Local, "n");
  EXPECT_EQ(WaitExit(door), 0);
  EXPECT_EQ(WaitExit(console), 0);
}

// F10 on the console opens the chat: what the sysop types there reaches the
// caller, what the caller types shows on the console, and ESC ends it.
TEST(AttachedConsole, ChatsWithTheCaller) {
  Session s;
  ASSERT_TRUE(AtAddQuestion(s.DoorRun)) << ScreenDump(s.DoorRun.Caller.View);
  s.Attach();
  ASSERT_TRUE(WaitForText(s.Console, Side::Local, 22, "Would You like to Add")) << ScreenDump(s.Sees());
  Type(s.Console, Side::Local, F10);
  ASSERT_TRUE(WaitForText(s.DoorRun, Side::Caller, 11, "[ Chat Mode ]")) << ScreenDump(s.DoorRun.Caller.View);
  ASSERT_TRUE(WaitForText(s.Console, Side::Local, 11, "[ Chat Mode ]")) << ScreenDump(s.Sees());
  EXPECT_TRUE(ListedAs(s.DoorRun, "chat"));

  Type(s.Console, Side::Local, "Hello caller");
  EXPECT_TRUE(WaitForText(s.DoorRun, Side::Caller, 1, "Hello caller")) << ScreenDump(s.DoorRun.Caller.View);
  Type(s.DoorRun, Side::Caller, "Hi sysop");
  EXPECT_TRUE(WaitForText(s.Console, Side::Local, 12, "Hi sysop")) << ScreenDump(s.Sees());

  Type(s.Console, Side::Local, "\x1b");
  EXPECT_TRUE(WaitForText(s.DoorRun, Side::Caller, 22, "Would You like to Add")) << ScreenDump(s.DoorRun.Caller.View);
  EXPECT_TRUE(WaitForText(s.Console, Side::Local, 22, "Would You like to Add")) << ScreenDump(s.Sees());
  EXPECT_TRUE(ServesItsCaller(s.DoorRun));
}

// How a console that opened a chat goes away.
struct ChatLeaving {
  const char* Name;
  bool Plain;          // the caller has no ANSI: the plain chat
  bool OpenedLocally;  // F10 was pressed on the door's own terminal, not the console's
  std::function<void(Session&)> Leave;
  bool ConsoleFellBehind;
};

void PrintTo(const ChatLeaving& c, std::ostream* os) { *os << c.Name; }

class ConsoleLeavesTheChat : public testing::TestWithParam<ChatLeaving> {};

// A chat opened on a console ends when that console goes, as if its sysop
// had pressed ESC: the caller gets the interrupted question back and is
// served. A chat opened on the door's own terminal stays that sysop's.
TEST_P(ConsoleLeavesTheChat, EndsTheChatItOpened) {
  const ChatLeaving& c = GetParam();
  Session s(
      c.OpenedLocally ? LocalTerminal::SysopTty : LocalTerminal::None,
      [](Door&, DoorOptions& o) { o.Env = {{"SAGEPOST_LOG", "door.log"}}; }, !c.Plain);
  ASSERT_TRUE(AtAddQuestion(s.DoorRun)) << ScreenDump(s.DoorRun.Caller.View);
  if (c.Plain) s.DoorRun.Caller.View.ReplyFd = -1;  // no answer to the ANSI probe
  const std::vector<std::string> callerBefore = ScreenLooks(s.DoorRun.Caller.View, 23);
  s.Attach();
  ASSERT_TRUE(WaitForText(s.Console, Side::Local, 22, "Would You like to Add")) << ScreenDump(s.Sees());
  Type(c.OpenedLocally ? s.DoorRun : s.Console, Side::Local, F10);
  const char* opened = c.Plain ? "Chat mode entered.........." : "[ Chat Mode ]";
  ASSERT_TRUE(WaitForText(s.DoorRun, Side::Caller, 0, opened, 15000)) << ScreenDump(s.DoorRun.Caller.View);
  ASSERT_TRUE(WaitForText(s.Console, Side::Local, 0, opened)) << ScreenDump(s.Sees());
  Type(s.DoorRun, Side::Caller, "still there?");
  ASSERT_TRUE(WaitForText(s.Console, Side::Local, 0, "still there?")) << ScreenDump(s.Sees());

  c.Leave(s);
  ASSERT_TRUE(WaitUntil(s.DoorRun, [&] { return CountOf(ReadFile(s.DoorRun, "door.log"), "console detached") == 1; }, 15000))
      << ReadFile(s.DoorRun, "door.log");
  if (c.OpenedLocally) {
    Pump(s.DoorRun, 1500);
    EXPECT_EQ(ReadFile(s.DoorRun, "door.log").find("chat closed"), std::string::npos) << ReadFile(s.DoorRun, "door.log");
    Type(s.DoorRun, Side::Local, "\x1b");
  }
  EXPECT_TRUE(WaitUntil(s.DoorRun, [&] { return LooksAsBefore(s.DoorRun.Caller.View, callerBefore); }))
      << ScreenDump(s.DoorRun.Caller.View);
  const std::string log = ReadFile(s.DoorRun, "door.log");
  EXPECT_LT(log.find("]: console detached\n"), log.find("]: chat closed\n")) << log;
  if (c.Plain) {
    EXPECT_NE(s.DoorRun.Caller.View.Received.find("Chat mode ended.........."), std::string::npos);
  }
  EXPECT_TRUE(ServesItsCaller(s.DoorRun));
  if (c.ConsoleFellBehind) {
    SendSignal(s.Console, SIGCONT);
    EXPECT_EQ(WaitExit(s.Console), 1);
  }
}

// Keeps the screen changing for a console stopped by SIGSTOP until the door
// has dropped it.
void FallBehind(Session& s) {
  SendSignal(s.Console, SIGSTOP);
  for (int i = 0; i < 80 && CountOf(ReadFile(s.DoorRun, "door.log"), "console detached") == 0; ++i) {
    Type(s.DoorRun, Side::Caller, i % 2 == 0 ? "w" : "\b");
    Pump(s.DoorRun, 100);
  }
}

const ChatLeaving ChatLeavings[] = {
    {"CtrlBracket", false, false, [](Session& s) { Type(s.Console, Side::Local, LeaveKey); }, false},
    {"CtrlBracketFromThePlainChat", true, false, [](Session& s) { Type(s.Console, Side::Local, LeaveKey); }, false},
    {"ConsoleKilled", false, false, [](Session& s) { SendSignal(s.Console, SIGKILL); }, false},
    {"ConsoleFellBehind", false, false, FallBehind, true},
    {"OpenedOnTheDoorsOwnTerminal", false, true, [](Session& s) { Type(s.Console, Side::Local, LeaveKey); }, false},
};
INSTANTIATE_TEST_SUITE_P(Ways, ConsoleLeavesTheChat, testing::ValuesIn(ChatLeavings),
                         [](const testing::TestParamInfo<ChatLeaving>& i) { return i.param.Name; });

// A caller who hangs up while the console's shell runs ends the door: the
// door does not wait for the sysop to come back, and the console's shell is
// hung up as the door ends.
TEST(AttachedConsole, TheCallersHangUpDuringTheConsolesShellEndsTheDoor) {
  Session s(LocalTerminal::None, [](Door&, DoorOptions& o) { o.Env = {{"SAGEPOST_LOG", "door.log"}}; });
  ASSERT_TRUE(AtAddQuestion(s.DoorRun)) << ScreenDump(s.DoorRun.Caller.View);
  std::string shellPid;
  ASSERT_NO_FATAL_FAILURE(StartSleepyShellOnTheConsole(s, shellPid));
  HangUp(s.DoorRun, Side::Caller);
  EXPECT_EQ(WaitExit(s.DoorRun), 0);
  EXPECT_EQ(WaitExit(s.Console, 5000), 0);
  EXPECT_NE(FindRow(s.Sees(), "sagepost: the door has ended"), 0) << ScreenDump(s.Sees());
  EXPECT_TRUE(SameModes(ModesNow(s.Console, Side::Local), s.Console.Local.Before));
  const std::string stat = Slurp("/proc/" + shellPid.substr(0, shellPid.size() - 1) + "/stat");
  EXPECT_TRUE(stat.empty() || stat.substr(stat.rfind(')') + 2, 1) == "Z") << "the shell runs on: " << stat;
  EXPECT_NE(ReadFile(s.DoorRun, "door.log").find("]: end: loss of carrier, exit code 0\n"), std::string::npos)
      << ReadFile(s.DoorRun, "door.log");
}

}  // namespace
