// The door's console socket as a sysop and a stranger meet it: `sagepost
// --nodes` lists how each call stands, the socket lives as long as the door,
// a run directory others could meddle with is not used, only the door's own
// user (or root) is served, and nothing a peer sends keeps the door from its
// caller.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <functional>
#include <regex>
#include <thread>

#include "console_kit.h"
#include "harness/expect.h"
#include "harness/local.h"

namespace {

using namespace std::string_literals;

constexpr int Nobody = 65534;
constexpr int Daemon = 1;

std::string SocketName(pid_t pid) { return "sagepost-" + std::to_string(pid) + ".sock"; }

std::string Escaped(const std::string& s) { return std::regex_replace(s, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)"); }

// A listing of one door under the header: PID, name, line, minutes on and
// left, activity, directory.
std::string ListingPattern(const Door& door, const std::string& name, const std::string& line, int on, int left) {
  return "^" + Escaped(ListingHeader) + std::to_string(door.Pid) + " +" + Escaped(name) + " +" + Escaped(line) + " +" + std::to_string(on) +
         " on +" + std::to_string(left) + " left +board +" + Escaped(door.Dir) + "\n$";
}

struct NodeCase {
  const char* Name;
  CallerLine Line;
  Transport Over;
  const char* Listed;
};

void PrintTo(const NodeCase& c, std::ostream* os) { *os << c.Name; }

class NodesListing : public testing::TestWithParam<NodeCase> {};

TEST_P(NodesListing, ShowsTheCallAsItStands) {
  const NodeCase& c = GetParam();
  Door door;
  std::string name = "John Caller";
  if (c.Line == CallerLine::None) {
    name = "Jane Doe";
    ASSERT_TRUE(StartLocalLogon(door, name)) << ScreenDump(door.Local.View);
  } else {
    DoorOptions o = HeadlessCallerOptions();
    o.Caller = c.Line;
    o.CallerTransport = c.Over;
    o.ComPort = 2;
    o.CallerFd = 4;
    WriteCallerFiles(door, c.Line == CallerLine::Com);
    StartDoor(door, o);
    ASSERT_TRUE(AtAddQuestion(door)) << ScreenDump(door.Caller.View);
  }
  CommandOutput nodes = RunConsoleCommand(door, {"--nodes"});
  EXPECT_EQ(nodes.Exit, 0) << nodes.Err;
  EXPECT_TRUE(std::regex_search(nodes.Out, std::regex(ListingPattern(door, name, c.Listed, 0, 60)))) << nodes.Out;
  EXPECT_EQ(nodes.Err, "");
}

const NodeCase NodeCases[] = {
    {"Com", CallerLine::Com, Transport::Pty, "COM2 19200"},
    {"Stdio", CallerLine::Stdio, Transport::SocketPair, "stdio"},
    {"Fd", CallerLine::Fd, Transport::SocketPair, "fd"},
    {"Telnet", CallerLine::Telnet, Transport::Tcp, "telnet"},
    {"LocalLogon", CallerLine::None, Transport::Pty, "local"},
};
INSTANTIATE_TEST_SUITE_P(Lines, NodesListing, testing::ValuesIn(NodeCases),
                         [](const testing::TestParamInfo<NodeCase>& i) { return i.param.Name; });

// Lists the nodes until the line shows, the door's time being what it is.
testing::AssertionResult ListedSoon(Door& door, const std::string& pattern) {
  CommandOutput nodes;
  for (int i = 0; i < 50; ++i) {
    nodes = RunConsoleCommand(door, {"--nodes"});
    if (std::regex_search(nodes.Out, std::regex(pattern))) return testing::AssertionSuccess();
    Pump(door, 100);
  }
  return testing::AssertionFailure() << "listed: " << nodes.Out << nodes.Err;
}

// Minutes on follow the door's clock; keys from a console are the sysop's
// keys, F7 and F6 among them.
TEST(NodesListing, FollowsTheClockAndTheSysopsMinutes) {
  Door door;
  DoorOptions o = HeadlessCallerOptions();
  o.FakeStart = "2025-12-21 10:00:00";
  StartHeadlessCaller(door, o);
  ASSERT_TRUE(AtAddQuestion(door)) << ScreenDump(door.Caller.View);
  SetClock(door, "2025-12-21 10:07:30");
  EXPECT_TRUE(ListedSoon(door, ListingPattern(door, "John Caller", "fd", 7, 53)));

  int console = AttachRaw(door);
  ASSERT_GE(console, 0);
  ASSERT_TRUE(WriteRaw(console, FrameBytes(2, "\x00\x41"s)));
  EXPECT_TRUE(ListedSoon(door, ListingPattern(door, "John Caller", "fd", 7, 58)));
  ASSERT_TRUE(WriteRaw(console, FrameBytes(2, "\x00\x40\x00\x40"s)));
  EXPECT_TRUE(ListedSoon(door, ListingPattern(door, "John Caller", "fd", 7, 48)));
  close(console);
  EXPECT_TRUE(ServesItsCaller(door));
}

TEST(NodesListing, LooksWhereTheEnvironmentSaysAndMakesTheDirectoryPrivate) {
  Door door;
  std::string xdg = door.Root + "/xdg";
  ASSERT_EQ(mkdir(xdg.c_str(), 0700), 0);
  DoorOptions o = HeadlessCallerOptions();
  o.UnsetEnv = {"SAGEPOST_RUN_DIR"};
  o.Env = {{"XDG_RUNTIME_DIR", xdg}};
  StartHeadlessCaller(door, o);
  ASSERT_TRUE(AtAddQuestion(door)) << ScreenDump(door.Caller.View);
  struct stat st{};
  ASSERT_EQ(stat((xdg + "/sagepost").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(IsSocket(xdg + "/sagepost/sagepost-" + std::to_string(door.Pid) + ".sock"));

  DoorOptions env;
  env.UnsetEnv = {"SAGEPOST_RUN_DIR"};
  env.Env = {{"XDG_RUNTIME_DIR", xdg}};
  CommandOutput nodes = RunConsoleCommand(door, {"--nodes"}, env);
  EXPECT_EQ(nodes.Exit, 0) << nodes.Err;
  EXPECT_TRUE(std::regex_search(nodes.Out, std::regex(ListingPattern(door, "John Caller", "fd", 0, 60)))) << nodes.Out;
}

// Users the tests run doors and consoles as (root only): a BBS's own user
// and a sysop's login that is not it.
constexpr int BbsUser = 10;    // uucp
constexpr int OtherUser = 9;   // news

std::string TmpRunDirOf(int uid) { return "/tmp/sagepost-" + std::to_string(uid); }

// Without SAGEPOST_RUN_DIR a door lands in the XDG directory or, started
// without XDG_RUNTIME_DIR as BBSes start doors, in the /tmp one; a sysop's
// login has XDG_RUNTIME_DIR, and is shown the doors of both.
TEST(NodesListing, LooksInTheXdgAndTheTmpDirectoryAlike) {
  const int user = geteuid() == 0 ? BbsUser : -1;
  Door fromBbs, fromLogin;
  const std::string xdg = fromLogin.Root + "/xdg";
  ASSERT_EQ(mkdir(xdg.c_str(), 0700), 0);
  if (user >= 0) {
    ASSERT_EQ(chown(xdg.c_str(), user, user), 0);
  }
  DoorOptions o = HeadlessCallerOptions();
  o.User = user;
  o.UnsetEnv = {"SAGEPOST_RUN_DIR", "XDG_RUNTIME_DIR"};
  StartHeadlessCaller(fromBbs, o);
  o.Env = {{"XDG_RUNTIME_DIR", xdg}};
  StartHeadlessCaller(fromLogin, o);
  fromBbs.Alongside.push_back(&fromLogin);
  ASSERT_TRUE(AtAddQuestion(fromBbs)) << ScreenDump(fromBbs.Caller.View);
  ASSERT_TRUE(AtAddQuestion(fromLogin)) << ScreenDump(fromLogin.Caller.View);
  const std::string tmp = TmpRunDirOf(user >= 0 ? user : static_cast<int>(geteuid()));
  EXPECT_TRUE(IsSocket(tmp + "/" + SocketName(fromBbs.Pid)));
  EXPECT_TRUE(IsSocket(xdg + "/sagepost/" + SocketName(fromLogin.Pid)));

  DoorOptions sysop;
  sysop.User = user;
  sysop.UnsetEnv = {"SAGEPOST_RUN_DIR"};
  sysop.Env = {{"XDG_RUNTIME_DIR", xdg}};
  CommandOutput nodes = RunConsoleCommand(fromBbs, {"--nodes"}, sysop);
  EXPECT_EQ(nodes.Exit, 0) << nodes.Err;
  for (const Door* d : {&fromBbs, &fromLogin}) {
    EXPECT_TRUE(std::regex_search(nodes.Out, std::regex("\n" + std::to_string(d->Pid) + " +John Caller +fd .*" +
                                                        Escaped(d->Dir) + "\n")))
        << nodes.Out;
  }
  CommandOutput attach = RunConsoleCommand(fromBbs, {"--attach"}, sysop);
  EXPECT_EQ(attach.Exit, 1);
  EXPECT_NE(attach.Err.find("give the PID of one"), std::string::npos) << attach.Err;

  for (Door* d : {&fromBbs, &fromLogin}) {
    SendSignal(*d, SIGTERM);
    EXPECT_EQ(WaitExit(*d), 0);
  }
  if (user >= 0) rmdir(tmp.c_str());
}

// A sysop who looks as another user than the BBS's is told whose run
// directory the doors are in, not merely that none runs; one that cannot be
// read is named with the reason and never taken for no door.
TEST(NodesListing, AnotherUsersDoorsAreNamedAsSuch) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the door and the console as two users";
  Door door;
  DoorOptions o = HeadlessCallerOptions();
  o.User = BbsUser;
  o.UnsetEnv = {"SAGEPOST_RUN_DIR", "XDG_RUNTIME_DIR"};
  StartHeadlessCaller(door, o);
  ASSERT_TRUE(AtAddQuestion(door)) << ScreenDump(door.Caller.View);
  const std::string dir = TmpRunDirOf(BbsUser);
  ASSERT_TRUE(IsSocket(dir + "/" + SocketName(door.Pid)));

  DoorOptions sysop;
  sysop.User = OtherUser;
  sysop.UnsetEnv = {"SAGEPOST_RUN_DIR", "XDG_RUNTIME_DIR"};
  const std::string whose = "sagepost: the run directory " + dir + " belongs to another user (uucp)";
  CommandOutput nodes = RunConsoleCommand(door, {"--nodes"}, sysop);
  EXPECT_EQ(nodes.Exit, 1);
  EXPECT_EQ(nodes.Out, "no door is running\n");
  EXPECT_NE(nodes.Err.find(whose + ", who alone can reach its doors\n"), std::string::npos) << nodes.Err;

  const std::string pid = std::to_string(door.Pid);
  CommandOutput attach = RunConsoleCommand(door, {"--attach", pid}, sysop);
  EXPECT_EQ(attach.Exit, 1);
  EXPECT_EQ(attach.Err.find("sagepost: no door " + pid + " is running\nsagepost: " + pid +
                            " is a process of another user (uucp)\n"),
            0u)
      << attach.Err;

  sysop.UnsetEnv = {"XDG_RUNTIME_DIR"};
  sysop.Env = {{"SAGEPOST_RUN_DIR", dir}};
  for (const char* command : {"--nodes", "--attach"}) {
    CommandOutput named = RunConsoleCommand(door, {command}, sysop);
    EXPECT_EQ(named.Exit, 1) << command;
    EXPECT_EQ(named.Out, "") << command;
    EXPECT_EQ(named.Err, whose + " and cannot be read\n") << command;
  }
  EXPECT_TRUE(ServesItsCaller(door));
  SendSignal(door, SIGTERM);
  EXPECT_EQ(WaitExit(door), 0);
  rmdir(dir.c_str());
}

TEST(NodesListing, NoDoorAndAKilledDoorsSocketAreNoDoorRunning) {
  Door door;
  StartHeadlessCaller(door);
  ASSERT_TRUE(AtAddQuestion(door)) << ScreenDump(door.Caller.View);
  std::string socket = SocketPathOf(door);
  ASSERT_TRUE(IsSocket(socket));
  SendSignal(door, SIGKILL);
  ASSERT_EQ(WaitExit(door), 256 + SIGKILL);
  ASSERT_TRUE(IsSocket(socket));  // nobody was left to remove it
  for (const char* command : {"--nodes", "--attach"}) {
    CommandOutput nodes = RunConsoleCommand(door, {command});
    EXPECT_EQ(nodes.Exit, 1) << command;
    EXPECT_EQ(nodes.Out, "no door is running\n") << command;
    EXPECT_FALSE(IsSocket(socket)) << command;
  }
  Door empty;  // its run directory was never made
  CommandOutput nodes = RunConsoleCommand(empty, {"--nodes"});
  EXPECT_EQ(nodes.Exit, 1);
  EXPECT_EQ(nodes.Out, "no door is running\n");
}

// A PID that ran a moment ago and runs no more.
pid_t DeadPid() {
  pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

// A socket bound at path, listening or not; its descriptor (closed: nobody listens).
int BoundSocket(const std::string& path, bool listening) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || (listening && listen(fd, 4) != 0)) {
    close(fd);
    return -1;
  }
  return fd;
}

// What lies in a run directory, and whether it is what a killed door left.
struct Leftover {
  const char* Name;
  // Makes the entry in the directory; its name, "" when it cannot be made here.
  std::function<std::string(const std::string& dir, std::vector<int>& keep)> Make;
  bool Removed;
};

const Leftover Leftovers[] = {
    {"KilledDoorsSocket",
     [](const std::string& dir, std::vector<int>&) {
       std::string name = SocketName(DeadPid());
       close(BoundSocket(dir + "/" + name, true));
       return name;
     },
     true},
    {"SocketOfAProcessThatRuns",  // the test itself: alive, though nobody listens
     [](const std::string& dir, std::vector<int>&) {
       std::string name = SocketName(getpid());
       close(BoundSocket(dir + "/" + name, false));
       return name;
     },
     false},
    {"SocketThatIsListenedOn",  // a door of another PID namespace: its PID is not here
     [](const std::string& dir, std::vector<int>& keep) {
       std::string name = SocketName(DeadPid());
       keep.push_back(BoundSocket(dir + "/" + name, true));
       return name;
     },
     false},
    {"SocketOfAnotherUser",
     [](const std::string& dir, std::vector<int>&) {
       if (geteuid() != 0) return std::string();
       std::string name = SocketName(DeadPid());
       close(BoundSocket(dir + "/" + name, true));
       (void)!lchown((dir + "/" + name).c_str(), Nobody, Nobody);
       return name;
     },
     false},
    {"FileThatIsNoSocket",
     [](const std::string& dir, std::vector<int>&) {
       std::string name = SocketName(DeadPid());
       close(open((dir + "/" + name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
       return name;
     },
     false},
    {"LinkToAKilledDoorsSocket",
     [](const std::string& dir, std::vector<int>&) {
       std::string target = dir + "/../elsewhere.sock";
       close(BoundSocket(target, true));
       std::string name = SocketName(DeadPid());
       (void)!symlink(target.c_str(), (dir + "/" + name).c_str());
       return name;
     },
     false},
};

struct Sweeper {
  const char* Name;
  bool DoorStarts;  // else --nodes
};

void PrintTo(const Sweeper& c, std::ostream* os) { *os << c.Name; }

class DeadDoorsSockets : public testing::TestWithParam<Sweeper> {};

// Sockets that doors killed outright left behind pile up no more: a door
// that starts and --nodes remove them, and only them.
TEST_P(DeadDoorsSockets, AreRemovedAndNothingElse) {
  Door door;
  const std::string dir = RunDirOf(door);
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  std::vector<int> listening;
  std::vector<std::string> removed, kept;
  for (int i = 0; i < 20; ++i) removed.push_back(Leftovers[0].Make(dir, listening));
  for (const Leftover& l : Leftovers) {
    std::string name = l.Make(dir, listening);
    if (!name.empty()) (l.Removed ? removed : kept).push_back(name);
  }
  if (GetParam().DoorStarts) {
    DoorOptions o = HeadlessCallerOptions();
    o.Env = {{"SAGEPOST_LOG", "door.log"}};
    StartHeadlessCaller(door, o);
    ASSERT_TRUE(AtAddQuestion(door)) << ScreenDump(door.Caller.View);
    kept.push_back(SocketName(door.Pid));
    EXPECT_NE(ReadFile(door, "door.log").find("]: removed 21 console sockets of doors that had gone\n"),
              std::string::npos)
        << ReadFile(door, "door.log");
  } else {
    CommandOutput nodes = RunConsoleCommand(door, {"--nodes"});
    EXPECT_EQ(nodes.Exit, 1) << nodes.Out << nodes.Err;
    EXPECT_EQ(nodes.Out, "no door is running\n");
  }
  std::vector<std::string> there = Entries(dir);
  std::sort(there.begin(), there.end());
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(there, kept);
  for (int fd : listening) close(fd);
}

INSTANTIATE_TEST_SUITE_P(Sweepers, DeadDoorsSockets,
                         testing::Values(Sweeper{"ADoorStarting", true}, Sweeper{"Nodes", false}),
                         [](const testing::TestParamInfo<Sweeper>& i) { return i.param.Name; });

// Doors of their own processes, as --nodes meets them: each listens on its
// socket and answers every hello with the status it was given.
struct FakeDoors {
  std::vector<pid_t> Pids;
  ~FakeDoors() {
    for (pid_t pid : Pids) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  bool Start(const std::string& runDir, const std::string& statusFrame) {
    int ready[2];
    if (pipe(ready) != 0) return false;
    pid_t pid = fork();
    if (pid == 0) {
      close(ready[0]);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s/sagepost-%d.sock", runDir.c_str(),
                    static_cast<int>(getpid()));
      int listener = socket(AF_UNIX, SOCK_STREAM, 0);
      if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener, 4) != 0) _exit(1);
      (void)!write(ready[1], "r", 1);
      for (;;) {
        int fd = accept(listener, nullptr, nullptr);
        if (fd < 0) _exit(0);
        char hello[15];
        for (size_t got = 0; got < sizeof hello;) {
          ssize_t n = read(fd, hello + got, sizeof hello - got);
          if (n <= 0) break;
          got += static_cast<size_t>(n);
        }
        for (size_t sent = 0; sent < statusFrame.size();) {
          ssize_t n = write(fd, statusFrame.data() + sent, statusFrame.size() - sent);
          if (n <= 0) break;
          sent += static_cast<size_t>(n);
        }
        close(fd);
      }
    }
    close(ready[1]);
    char c = 0;
    bool up = pid > 0 && read(ready[0], &c, 1) == 1;
    close(ready[0]);
    if (pid > 0) Pids.push_back(pid);
    return up;
  }
};

std::string Le16(int v) { return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }

std::string Repeated(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

std::string Right(int v, int width) {
  std::string s = std::to_string(v);
  return std::string(s.size() < static_cast<size_t>(width) ? width - s.size() : 0, ' ') + s;
}

// Many doors, names wider than their column and of glyphs that take more
// than a byte, working directories near the longest a door reports: every
// door is listed, each line whole, in the order of the PIDs.
TEST(NodesListing, ManyDoorsWithLongNamesAndDirectoriesAreListedWhole) {
  Door place;
  ASSERT_EQ(mkdir(RunDirOf(place).c_str(), 0700), 0);
  struct Listed {
    pid_t Pid;
    std::string Line;
  };
  std::vector<Listed> expected;
  FakeDoors doors;
  const char* activities[] = {"board", "chat ", "shell"};
  for (int i = 0; i < 20; ++i) {
    const char letter = static_cast<char>('A' + i);
    // A name of 8 glyphs is padded to 24; one of 40 takes its room.
    std::string name = i % 2 == 0 ? "J\x94rg \x01 "s + letter : std::string(39, '\xDB') + letter;
    std::string shownName = i % 2 == 0 ? "J\u00F6rg \u263A "s + letter + std::string(16, ' ') : Repeated("\u2588", 39) + letter;
    std::string directory = "/srv/" + std::string(4000, 'd') + "\x1B[2J" + letter;
    std::string shownDirectory = "/srv/" + std::string(4000, 'd') + "?[2J" + letter;
    std::string body = Le16(i) + Le16(60 - i) + static_cast<char>(i % 3) + static_cast<char>(name.size()) + name +
                       "\x0A" "COM1 38400" + Le16(static_cast<int>(directory.size())) + directory;
    ASSERT_TRUE(doors.Start(RunDirOf(place), FrameBytes(0x83, body)));
    std::string pid = std::to_string(doors.Pids.back());
    expected.push_back({doors.Pids.back(), pid + std::string(8 - pid.size(), ' ') + shownName + " COM1 38400  " +
                                                Right(i, 4) + " on " + Right(60 - i, 4) + " left  " + activities[i % 3] +
                                                "  " + shownDirectory + "\n"});
  }
  std::sort(expected.begin(), expected.end(), [](const Listed& a, const Listed& b) { return a.Pid < b.Pid; });
  std::string listing = ListingHeader;
  for (const Listed& l : expected) listing += l.Line;

  CommandOutput nodes = RunConsoleCommand(place, {"--nodes"});
  EXPECT_EQ(nodes.Exit, 0) << nodes.Err;
  EXPECT_EQ(nodes.Out, listing);
  EXPECT_EQ(nodes.Err, "");
}

// In a terminal each door keeps to one line of its width: a directory too
// long for the room left gives way from its start, and a name too wide for
// even that cuts the line at the edge; the header stands above them.
TEST(NodesListing, InATerminalEachDoorTakesOneLine) {
  Door place;
  ASSERT_EQ(mkdir(RunDirOf(place).c_str(), 0700), 0);
  struct Shown {
    std::string Name, Directory, Line;  // the line without its PID column
  };
  const Shown doors[] = {
      {"Ann", "/bbs", "Ann                      fd             3 on   57 left  board  /bbs"},
      {"Bob", "/srv/bbs/nodes/node7/work",
       "Bob                      fd             3 on   57 left  board  \u2026de7/work"},
      {std::string(40, 'C'), "/srv/bbs/node3", std::string(40, 'C') + " fd             3 on   57 left"},
  };
  FakeDoors fakes;
  std::vector<std::pair<pid_t, std::string>> expected;
  for (const Shown& d : doors) {
    std::string body = Le16(3) + Le16(57) + '\0' + static_cast<char>(d.Name.size()) + d.Name + "\x02" "fd" +
                       Le16(static_cast<int>(d.Directory.size())) + d.Directory;
    ASSERT_TRUE(fakes.Start(RunDirOf(place), FrameBytes(0x83, body)));
    std::string pid = std::to_string(fakes.Pids.back());
    expected.push_back({fakes.Pids.back(), pid + std::string(8 - pid.size(), ' ') + d.Line});
  }
  std::sort(expected.begin(), expected.end());
  Door console;
  StartDoor(console, ConsoleOptions(place, {"--nodes"}));
  EXPECT_EQ(WaitExit(console), 0);
  Pump(console, 100);
  const Screen& seen = console.Local.View;
  EXPECT_EQ(Trimmed(RowText(seen, 1)), Trimmed(ListingHeader)) << ScreenDump(seen);
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(Trimmed(RowText(seen, static_cast<int>(i) + 2)), expected[i].second) << ScreenDump(seen);
  EXPECT_EQ(Trimmed(RowText(seen, 5)), "") << ScreenDump(seen);
}

struct EndCase {
  const char* Name;
  std::function<void(Door&)> End;
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.Name; }

class SocketLifetime : public testing::TestWithParam<EndCase> {};

// The socket is there while the door runs and gone after every end.
TEST_P(SocketLifetime, EndsWithTheDoor) {
  Door door;
  DoorOptions o = HeadlessCallerOptions();
  o.Local = LocalTerminal::Stdio;  // for F9
  StartHeadlessCaller(door, o);
  ASSERT_TRUE(AtAddQuestion(door)) << ScreenDump(door.Caller.View);
  ASSERT_TRUE(IsSocket(SocketPathOf(door)));
  int console = AttachRaw(door);
  ASSERT_GE(console, 0);
  GetParam().End(door);
  EXPECT_EQ(WaitExit(door), 0);
  EXPECT_EQ(Entries(RunDirOf(door)), std::vector<std::string>{});
  // The attached console hears of the end.
  RawAnswer a = ReadRaw(console, 2000);
  EXPECT_TRUE(a.Closed);
  EXPECT_NE(a.Bytes.find(FrameBytes(0x86, "")), std::string::npos) << testing::PrintToString(a.Bytes);
  close(console);
}

const EndCase EndCases[] = {
    {"CallerDeclines", [](Door& d) { Type(d, Side::Caller, "n"); }},
    {"SysopF9", [](Door& d) { Type(d, Side::Local, "\x1B[20~"); }},
    {"CarrierLost", [](Door& d) { HangUp(d, Side::Caller); }},
    {"Sigterm", [](Door& d) { SendSignal(d, SIGTERM); }},
    {"Sighup", [](Door& d) { SendSignal(d, SIGHUP); }},
};
INSTANTIATE_TEST_SUITE_P(Ends, SocketLifetime, testing::ValuesIn(EndCases),
                         [](const testing::TestParamInfo<EndCase>& i) { return i.param.Name; });

TEST(SocketLifetimeAtSetUp, EndsWithAFatalReport) {
  Door door;
  DoorOptions o = HeadlessCallerOptions();
  o.Args = {"missing.cfg"};
  o.Local = LocalTerminal::Stdio;
  StartDoor(door, o);
  EXPECT_EQ(WaitExit(door), 0);
  EXPECT_NE(FindRow(door.Local.View, "Unable to open file 'missing.cfg'"), 0) << ScreenDump(door.Local.View);
  struct stat st{};
  EXPECT_EQ(stat(RunDirOf(door).c_str(), &st), 0);  // the socket was made, and is gone
  EXPECT_EQ(Entries(RunDirOf(door)), std::vector<std::string>{});
}

struct UnsafeDir {
  const char* Name;
  std::function<void(const std::string& path, const std::string& root)> Make;
  const char* Problem;
  bool NeedsRoot;
};

void PrintTo(const UnsafeDir& c, std::ostream* os) { *os << c.Name; }

class UnsafeRunDirectory : public testing::TestWithParam<UnsafeDir> {};

// A run directory that others could meddle with is not used: the door
// serves its caller without a socket and says why; the console will not look.
TEST_P(UnsafeRunDirectory, IsNotUsed) {
  const UnsafeDir& c = GetParam();
  if (c.NeedsRoot && geteuid() != 0) GTEST_SKIP() << "needs root to give a directory away";
  Door door;
  std::string path = RunDirOf(door);
  c.Make(path, door.Root);
  DoorOptions o = HeadlessCallerOptions();
  o.Env = {{"SAGEPOST_LOG", "door.log"}};
  StartHeadlessCaller(door, o);
  ASSERT_TRUE(AtAddQuestion(door)) << ScreenDump(door.Caller.View);
  const std::string why = "no console socket: the run directory " + path + " " + c.Problem + "\n";
  EXPECT_NE(StderrLog(door).find("sagepost: " + why), std::string::npos) << StderrLog(door);
  EXPECT_NE(ReadFile(door, "door.log").find("]: " + why), std::string::npos) << ReadFile(door, "door.log");
  EXPECT_FALSE(IsSocket(SocketPathOf(door)));
  EXPECT_EQ(Entries(door.Root + "/elsewhere"), std::vector<std::string>{});

  CommandOutput nodes = RunConsoleCommand(door, {"--nodes"});
  EXPECT_EQ(nodes.Exit, 1);
  if (c.NeedsRoot) {
    EXPECT_EQ(nodes.Out, "no door is running\n");  // root may look into another user's directory
  } else {
    EXPECT_EQ(nodes.Out, "");
    EXPECT_EQ(nodes.Err, "sagepost: the run directory " + path + " " + c.Problem + ": not used\n");
  }
  EXPECT_TRUE(ServesItsCaller(door));
}

const UnsafeDir UnsafeDirs[] = {
    {"OpenToGroup", [](const std::string& p, const std::string&) { mkdir(p.c_str(), 0750); chmod(p.c_str(), 0750); },
     "is open to group or others", false},
    {"OpenToOthers", [](const std::string& p, const std::string&) { mkdir(p.c_str(), 0700); chmod(p.c_str(), 0701); },
     "is open to group or others", false},
    {"SymbolicLink",
     [](const std::string& p, const std::string& root) {
       mkdir((root + "/elsewhere").c_str(), 0700);
       (void)!symlink("elsewhere", p.c_str());
     },
     "is a symbolic link", false},
    {"NotADirectory", [](const std::string& p, const std::string&) { close(open(p.c_str(), O_CREAT | O_WRONLY, 0600)); },
     "is not a directory", false},
    {"AnotherUsers",
     [](const std::string& p, const std::string&) {
       mkdir(p.c_str(), 0700);
       (void)!chown(p.c_str(), Nobody, Nobody);
     },
     "is not owned by this user", true},
};
INSTANTIATE_TEST_SUITE_P(Directories, UnsafeRunDirectory, testing::ValuesIn(UnsafeDirs),
                         [](const testing::TestParamInfo<UnsafeDir>& i) { return i.param.Name; });

// A door of one user: root reaches it, another user does not, not even one
// who can pass the directory's permissions.
TEST(ConsolePeers, OnlyTheDoorsOwnUserOrRootIsServed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the door as another user";
  Door door;
  DoorOptions o = HeadlessCallerOptions();
  o.User = Nobody;
  StartHeadlessCaller(door, o);
  ASSERT_TRUE(AtAddQuestion(door)) << ScreenDump(door.Caller.View) << StderrLog(door);
  struct stat st{};
  ASSERT_EQ(stat(RunDirOf(door).c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, static_cast<uid_t>(Nobody));

  CommandOutput asRoot = RunConsoleCommand(door, {"--nodes"});
  EXPECT_EQ(asRoot.Exit, 0) << asRoot.Err;
  EXPECT_TRUE(std::regex_search(asRoot.Out, std::regex(ListingPattern(door, "John Caller", "fd", 0, 60)))) << asRoot.Out;

  DoorOptions daemon;
  daemon.User = Daemon;
  CommandOutput asDaemon = RunConsoleCommand(door, {"--nodes"}, daemon);
  EXPECT_EQ(asDaemon.Exit, 1);
  EXPECT_EQ(asDaemon.Out, "");
  // Its owner cannot even be seen: the directory around it is closed too.
  EXPECT_EQ(asDaemon.Err, "sagepost: the run directory " + RunDirOf(door) + " cannot be read: Permission denied\n");

  for (int purpose : {1, 2}) {
    int fd = ConnectRaw(SocketPathOf(door), Daemon);
    ASSERT_GE(fd, 0) << "the stranger could not even connect";
    WriteRaw(fd, HelloFrame(1, static_cast<uint8_t>(purpose)));
    RawAnswer a = ReadRaw(fd, 3000);
    EXPECT_TRUE(a.Closed);
    EXPECT_EQ(a.Bytes, "");
    close(fd);
  }
  EXPECT_TRUE(ServesItsCaller(door));
}

// What a peer sends, and whether the door answered it as it should.
struct PeerCase {
  const char* Name;
  std::function<testing::AssertionResult(Door&)> Talk;
};

void PrintTo(const PeerCase& c, std::ostream* os) { *os << c.Name; }

testing::AssertionResult Answered(Door& door, const std::string& send, const std::string& expected) {
  int fd = ConnectRaw(SocketPathOf(door));
  if (fd < 0) return testing::AssertionFailure() << "cannot connect";
  WriteRaw(fd, send);
  RawAnswer a = ReadRaw(fd, 3000);
  close(fd);
  if (a.Closed && a.Bytes == expected) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "answer " << testing::PrintToString(a.Bytes) << (a.Closed ? ", closed" : ", open");
}

// Sends bytes from a thread, so the door's output is read meanwhile.
testing::AssertionResult Flooded(Door& door, int fd, const std::string& bytes) {
  std::thread writer([&] { WriteRaw(fd, bytes); });
  RawAnswer a;
  bool closed = WaitUntil(door, [&] {
    RawAnswer more = ReadRaw(fd, 10);
    a.Bytes += more.Bytes;
    return more.Closed;
  }, 30000);
  shutdown(fd, SHUT_RDWR);
  writer.join();
  close(fd);
  if (closed) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "the flood was not refused";
}

const std::string OneMegabyte(1 << 20, 'A');

const PeerCase PeerCases[] = {
    {"StatusQuery",
     [](Door& d) {
       int fd = ConnectRaw(SocketPathOf(d));
       WriteRaw(fd, HelloFrame(1, 1));
       RawAnswer a = ReadRaw(fd, 3000);
       close(fd);
       if (a.Closed && a.Bytes.size() > 4 && a.Bytes[0] == '\x83' &&
           a.Bytes.find("John Caller") != std::string::npos)
         return testing::AssertionSuccess();
       return testing::AssertionFailure() << testing::PrintToString(a.Bytes);
     }},
    {"AnotherVersion", [](Door& d) { return Answered(d, HelloFrame(2, 2), FrameBytes(0x82, "\x01\x01\x00"s)); }},
    {"SecondConsole",
     [](Door& d) {
       int first = AttachRaw(d);
       if (first < 0) return testing::AssertionFailure() << "the first console was not welcome";
       testing::AssertionResult r = Answered(d, HelloFrame(1, 2), FrameBytes(0x82, "\x02\x01\x00"s));
       close(first);
       return r;
     }},
    {"HttpRequest", [](Door& d) { return Answered(d, "GET / HTTP/1.1\r\nHost: door\r\n\r\n", ""); }},
    {"WrongMagic", [](Door& d) { return Answered(d, FrameBytes(1, "SAGEPOSX\x01\x00\x02"s), ""); }},
    {"HelloTooShort", [](Door& d) { return Answered(d, FrameBytes(1, "SAGEPOST\x01\x00"s), ""); }},
    {"TruncatedHelloThenGone",
     [](Door& d) {
       int fd = ConnectRaw(SocketPathOf(d));
       WriteRaw(fd, HelloFrame(1, 2).substr(0, 7));
       close(fd);
       return testing::AssertionSuccess();
     }},
    {"SilentPeersGiveWay",
     [](Door& d) {
       int silent[6];
       for (int& fd : silent) fd = ConnectRaw(SocketPathOf(d));
       Pump(d, 300);
       CommandOutput nodes = RunConsoleCommand(d, {"--nodes"});
       for (int fd : silent) close(fd);
       if (nodes.Exit == 0 && nodes.Out.find("John Caller") != std::string::npos) return testing::AssertionSuccess();
       return testing::AssertionFailure() << nodes.Out << nodes.Err;
     }},
    {"OneMegabyteHello",
     [](Door& d) { return Flooded(d, ConnectRaw(SocketPathOf(d)), FrameBytes(1, "") + OneMegabyte); }},
    {"OneMegabyteFromAConsole",
     [](Door& d) {
       int fd = AttachRaw(d);
       if (fd < 0) return testing::AssertionFailure() << "not welcome";
       std::string header = "\x02\x00\xFF\xFF"s;
       return Flooded(d, fd, header + OneMegabyte);
     }},
    {"AMegabyteOfSysopKeysThenHalfAKey",
     [](Door& d) {
       int fd = AttachRaw(d);
       if (fd < 0) return testing::AssertionFailure() << "not welcome";
       std::string f1s;
       for (int i = 0; i < 32; ++i) f1s += "\x00\x3B"s;  // F1: swallowed, as every key the door does not know
       std::string flood;
       while (flood.size() < (1u << 20)) flood += FrameBytes(2, f1s);
       flood += FrameBytes(2, "\x00"s);
       testing::AssertionResult r = Flooded(d, fd, flood);
       if (!r) return r;
       int again = AttachRaw(d);  // the door let the console go: there is room for the next
       if (again < 0) return testing::AssertionFailure() << "no console was welcome after";
       close(again);
       return testing::AssertionSuccess();
     }},
    {"ConsoleKilledThenAnother",
     [](Door& d) {
       int fd = AttachRaw(d);
       if (fd < 0) return testing::AssertionFailure() << "not welcome";
       close(fd);
       Pump(d, 200);
       int again = AttachRaw(d);
       if (again < 0) return testing::AssertionFailure() << "no console was welcome after";
       close(again);
       return testing::AssertionSuccess();
     }},
};

class UntrustedPeer : public testing::TestWithParam<PeerCase> {};

// Whatever comes over the socket, the door answers as it should and goes on
// serving its caller and its sysop.
TEST_P(UntrustedPeer, LeavesTheDoorServing) {
  Door door;
  StartHeadlessCaller(door);
  ASSERT_TRUE(AtAddQuestion(door)) << ScreenDump(door.Caller.View);
  EXPECT_TRUE(GetParam().Talk(door));
  CommandOutput nodes = RunConsoleCommand(door, {"--nodes"});
  EXPECT_EQ(nodes.Exit, 0) << nodes.Err;
  EXPECT_NE(nodes.Out.find("John Caller"), std::string::npos);
  EXPECT_TRUE(ServesItsCaller(door));
}

INSTANTIATE_TEST_SUITE_P(Peers, UntrustedPeer, testing::ValuesIn(PeerCases),
                         [](const testing::TestParamInfo<PeerCase>& i) { return i.param.Name; });

}  // namespace
