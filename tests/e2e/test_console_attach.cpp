// `sagepost --attach` as a sysop starts it: which door it takes, and the
// refusals it gives with their exit codes: no such door, several doors, a
// terminal too small, a door that has a console, a door of another version.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "console_kit.h"
#include "harness/expect.h"

namespace {

struct Refusal {
  const char* Name;
  std::vector<std::string> Args;  // after --attach; "PID" is the running door's
  int Rows, Cols;
  bool Terminal;
  std::string Says;  // "PID" is the door's
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.Name; }

std::string WithPid(std::string s, const Door& door) {
  for (size_t at = s.find("PID"); at != std::string::npos; at = s.find("PID")) s.replace(at, 3, std::to_string(door.Pid));
  return s;
}

class AttachRefused : public testing::TestWithParam<Refusal> {};

// Each refusal says why on the console's terminal, exits 1 and leaves the
// door as it was.
TEST_P(AttachRefused, SaysWhyAndLeavesTheDoorAlone) {
  const Refusal& r = GetParam();
  Door door;
  StartHeadlessCaller(door);
  ASSERT_TRUE(AtAddQuestion(door)) << ScreenDump(door.Caller.View);
  std::vector<std::string> args = {"--attach"};
  for (const std::string& a : r.Args) args.push_back(WithPid(a, door));
  Door console;
  DoorOptions o = ConsoleOptions(door, args);
  o.Rows = r.Rows;
  o.Cols = r.Cols;
  if (!r.Terminal) o.Local = LocalTerminal::None;
  console.Alongside.push_back(&door);
  StartDoor(console, o);
  EXPECT_EQ(WaitExit(console), 1);
  std::string said = r.Terminal ? RowText(console.Local.View, 1) : StderrLog(console);
  EXPECT_EQ(Trimmed(said), WithPid(r.Says, door)) << ScreenDump(console.Local.View);
  EXPECT_TRUE(ServesItsCaller(door));
}

const Refusal Refusals[] = {
    {"NoSuchPid", {"999999999"}, 25, 80, true, "sagepost: no door 999999999 is running"},
    {"NotAPid", {"node1"}, 25, 80, true, "sagepost: no door node1 is running"},
    {"TooFewRows", {"PID"}, 24, 80, true, "sagepost: the console needs a terminal of at least 80x25"},
    {"TooFewColumns", {"PID"}, 40, 79, true, "sagepost: the console needs a terminal of at least 80x25"},
    {"NoTerminal", {"PID"}, 25, 80, false, "sagepost: the console needs a terminal of at least 80x25"},
    {"AlsoWithoutAPid", {}, 25, 79, true, "sagepost: the console needs a terminal of at least 80x25"},
};
INSTANTIATE_TEST_SUITE_P(Refusals, AttachRefused, testing::ValuesIn(Refusals),
                         [](const testing::TestParamInfo<Refusal>& i) { return i.param.Name; });

TEST(AttachConsole, ASecondConsoleIsRefused) {
  Door door;
  StartHeadlessCaller(door);
  ASSERT_TRUE(AtAddQuestion(door)) << ScreenDump(door.Caller.View);
  int first = AttachRaw(door);
  ASSERT_GE(first, 0);
  Door console;
  console.Alongside.push_back(&door);
  StartDoor(console, ConsoleOptions(door, {"--attach", std::to_string(door.Pid)}));
  EXPECT_EQ(WaitExit(console), 1);
  EXPECT_EQ(Trimmed(RowText(console.Local.View, 1)), "sagepost: " + std::to_string(door.Pid) + " already has a console attached")
      << ScreenDump(console.Local.View);
  close(first);
  EXPECT_TRUE(ServesItsCaller(door));
}

// Without a PID there must be exactly one door; with several, the list.
TEST(AttachConsole, WithoutAPidAndSeveralDoorsListsThem) {
  Door first, second;
  StartHeadlessCaller(first);
  DoorOptions o = HeadlessCallerOptions();
  o.Env = {{"SAGEPOST_RUN_DIR", RunDirOf(first)}};
  StartHeadlessCaller(second, o);
  first.Alongside.push_back(&second);
  ASSERT_TRUE(AtAddQuestion(first)) << ScreenDump(first.Caller.View);
  ASSERT_TRUE(AtAddQuestion(second)) << ScreenDump(second.Caller.View);
  CommandOutput attach = RunConsoleCommand(first, {"--attach"});
  EXPECT_EQ(attach.Exit, 1);
  EXPECT_EQ(attach.Err, "sagepost: 2 doors are running: give the PID of one (sagepost --attach PID)\n");
  CommandOutput nodes = RunConsoleCommand(first, {"--nodes"});
  EXPECT_EQ(nodes.Exit, 0);
  EXPECT_EQ(attach.Out, nodes.Out);
  Door* low = first.Pid < second.Pid ? &first : &second;
  Door* high = low == &first ? &second : &first;
  EXPECT_EQ(nodes.Out.find(ListingHeader + std::to_string(low->Pid) + " "), 0u) << nodes.Out;
  EXPECT_NE(nodes.Out.find("\n" + std::to_string(high->Pid) + " "), std::string::npos) << nodes.Out;
  EXPECT_EQ(CountOf(nodes.Out, "\n"), 3u);
}

// A door that speaks another version of the protocol: a socket of the
// test's own, answering every hello as such a door would.
TEST(AttachConsole, ADoorOfAnotherVersionIsNamedAsSuch) {
  Door place;
  ASSERT_EQ(mkdir(RunDirOf(place).c_str(), 0700), 0);
  std::string path = RunDirOf(place) + "/sagepost-" + std::to_string(getpid()) + ".sock";
  int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  std::string hellos;
  std::thread door([&] {
    for (int i = 0; i < 2; ++i) {
      pollfd p{listener, POLLIN, 0};
      if (poll(&p, 1, 20000) <= 0) return;
      int fd = accept(listener, nullptr, nullptr);
      hellos += ReadRaw(fd, 5000, 15).Bytes;
      WriteRaw(fd, FrameBytes(0x82, "\x01\x02\x00"s));
      close(fd);
    }
  });
  CommandOutput nodes = RunConsoleCommand(place, {"--nodes"});
  Door console;
  StartDoor(console, ConsoleOptions(place, {"--attach", std::to_string(getpid())}));
  int exit = WaitExit(console);
  door.join();
  close(listener);
  EXPECT_EQ(hellos, HelloFrame(1, 1) + HelloFrame(1, 2));
  EXPECT_EQ(nodes.Out, ListingHeader + std::to_string(getpid()) + std::string(8 - std::to_string(getpid()).size(), ' ') +
                           "(runs another version of sagepost)\n");
  EXPECT_EQ(exit, 1);
  EXPECT_EQ(Trimmed(RowText(console.Local.View, 1)),
            "sagepost: " + std::to_string(getpid()) + " runs another version of sagepost (console protocol 2, here 1)")
      << ScreenDump(console.Local.View);
}

}  // namespace

namespace {

// A console's terminal as a sysop has it: larger than the door's screen and
// full of the shell's text, of a type with and without background-colour
// erase (tmux and screen have none).
class AttachToALargeTerminal : public testing::TestWithParam<const char*> {};

std::string OldShellText(int rows, int cols) {
  std::string old;
  for (int r = 0; r < rows; ++r) old += "\r\n" + std::string(static_cast<size_t>(cols - 1), '#');
  return old;
}

testing::AssertionResult NothingOldLeft(const Screen& s, int rows) {
  for (int r = 1; r <= rows; ++r)
    if (FindOnRow(s, r, "#") != 0) return testing::AssertionFailure() << "old text on row " << r << "\n" << ScreenDump(s);
  return testing::AssertionSuccess();
}

// The whole terminal is cleared: the door's screen at its top left, nothing
// of the shell's text around it.
TEST_P(AttachToALargeTerminal, ClearsTheWholeTerminal) {
  Door door, console;
  StartHeadlessCaller(door);
  ASSERT_TRUE(AtAddQuestion(door)) << ScreenDump(door.Caller.View);
  console.Alongside.push_back(&door);
  DoorOptions o = ConsoleOptions(door, {"--attach", std::to_string(door.Pid)});
  o.Rows = 40;
  o.Cols = 120;
  o.Env.emplace_back("TERM", GetParam());
  StartDoor(console, o);
  // What the sysop's shell left, before the console's first byte is read.
  ScreenFeedBytes(console.Local.View, OldShellText(40, 120));
  ASSERT_TRUE(WaitForText(console, Side::Local, 22, "Would You like to Add")) << ScreenDump(console.Local.View);
  Settle(console);
  EXPECT_EQ(FindOnRow(console.Local.View, 1, "Sage - AutoPost"), 33) << ScreenDump(console.Local.View);
  EXPECT_NE(FindOnRow(console.Local.View, 25, "Time Left"), 0) << ScreenDump(console.Local.View);
  EXPECT_TRUE(NothingOldLeft(console.Local.View, 40));
  Type(console, Side::Local, "\x1d");
  EXPECT_EQ(WaitExit(console), 0);
}

INSTANTIATE_TEST_SUITE_P(Terminals, AttachToALargeTerminal,
                         testing::Values("xterm-256color", "screen", "tmux-256color", "linux"),
                         [](const testing::TestParamInfo<const char*>& i) {
                           std::string name = i.param;
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

}  // namespace
