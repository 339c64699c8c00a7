// The caller's line as DOOR32.SYS names it: each row a comm type and a
// handle that is, in this process, what a BBS hands over (a socket, a
// terminal, a pipe, a file, nothing), and the line the door takes for it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/base/cmdline.h"
#include "setup/callerline.h"
#include "test_dropfiles_fixture.h"
#include "test_dropfiles_samples.h"

namespace {

// Checks the choice of the caller's line at two levels. The table tests make a real descriptor for
// each row, pass it with a comm type to LineFromDoor32 and compare the record that comes back. The
// start-up tests write a configuration and a DOOR32.SYS into a scratch directory, set the command
// line, call ChooseCallersLine and read the outcome through CallersLine. That outcome depends on
// the environment and the command line, which belong to the whole process, so the fixture resets
// both when a test ends.
enum class Handed { Socket, Terminal, Pipe, File, Nothing };

// A descriptor of the kind asked for, 3 or above, closed again at the end.
struct HandedDescriptor {
  // Both ends stay open until the destructor runs, so the end handed over keeps its peer during
  // the test.
  std::vector<int> Fds;
  int Fd = -1;
  explicit HandedDescriptor(Handed kind) {
    int pair[2] = {-1, -1};
    switch (kind) {
      case Handed::Socket:
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        break;
      case Handed::Terminal:
        EXPECT_EQ(openpty(&pair[0], &pair[1], nullptr, nullptr, nullptr), 0);
        break;
      case Handed::Pipe:
        EXPECT_EQ(pipe(pair), 0);
        break;
      case Handed::File:
        pair[0] = open("/proc/self/status", O_RDONLY);
        break;
      case Handed::Nothing:
        // A descriptor number that was open and is no more.
        pair[0] = dup(0);
        close(pair[0]);
        // A number below 3 would name a standard stream, so 900 is used instead, also when dup
        // fails with -1. Returning here leaves Fds empty: the destructor must not close a number
        // that may since belong to another file.
        Fd = pair[0] >= 3 ? pair[0] : 900;
        return;
    }
    Fds = {pair[0], pair[1]};
    // The second end is the one handed over: the terminal side of openpty, the writing end of a
    // pipe. A file has only pair[0].
    Fd = pair[1] >= 0 ? pair[1] : pair[0];
  }
  ~HandedDescriptor() {
    for (int fd : Fds)
      if (fd >= 0) close(fd);
  }
};

// NoLine and Unusable are told by flags of the record, the other three by the kind of line.
enum class Taken { Telnet, Serial, Stdio, NoLine, Unusable };

struct LineRow {
  const char* Name;
  long long CommType;
  Handed Kind;
  bool HandleIsTheDescriptor;  // else Handle below
  long long Handle;
  Taken Want;
  const char* What;  // for an unusable handle
};
// GoogleTest finds this by its argument type and prints the row's name in failures instead of its
// raw bytes.
void PrintTo(const LineRow& row, std::ostream* os) { *os << row.Name; }

// A socket counts as Telnet under comm types 0, 1 and 2, but a terminal is taken only under type
// 1. With no open descriptor the type decides: 1 and 2 fall back to Stdio, 0 means no line. The
// handle 1LL << 40 would become 0 if cut to 32 bits, so it also needs a range check before any
// narrowing.
const LineRow LineRows[] = {
    {"SynchronetSocket", 2, Handed::Socket, true, 0, Taken::Telnet, ""},
    {"WwivWritesType0ForItsSocket", 0, Handed::Socket, true, 0, Taken::Telnet, ""},
    {"ASocketWithSerialType", 1, Handed::Socket, true, 0, Taken::Telnet, ""},
    {"SerialTerminal", 1, Handed::Terminal, true, 0, Taken::Serial, ""},
    {"EnigmaMinusOne", 2, Handed::Nothing, false, -1, Taken::Stdio, ""},
    {"MysticZero", 2, Handed::Nothing, false, 0, Taken::Stdio, ""},
    {"SerialWithStandardError", 1, Handed::Nothing, false, 2, Taken::Stdio, ""},
    {"TelnetHandleNotOpen", 2, Handed::Nothing, true, 0, Taken::Stdio, ""},
    {"SerialHandleNotOpen", 1, Handed::Nothing, true, 0, Taken::Stdio, ""},
    {"LocalWithoutAHandle", 0, Handed::Nothing, false, -1, Taken::NoLine, ""},
    {"LocalHandleNotOpen", 0, Handed::Nothing, true, 0, Taken::NoLine, ""},
    {"HandleBeyondAnyDescriptor", 2, Handed::Nothing, false, 1LL << 40, Taken::Stdio, ""},
    {"APipe", 2, Handed::Pipe, true, 0, Taken::Unusable, "a pipe"},
    {"AFile", 1, Handed::File, true, 0, Taken::Unusable, "a regular file"},
    {"ATerminalForATelnetCall", 2, Handed::Terminal, true, 0, Taken::Unusable,
     "a terminal, but comm type 2 is not 1 (serial)"},
};

class Door32Line : public testing::TestWithParam<LineRow> {};

TEST_P(Door32Line, IsTakenAsTheTableSays) {
  const LineRow& row = GetParam();
  HandedDescriptor handed(row.Kind);
  // With Handed::Nothing the descriptor is a number already closed, which is how the "NotOpen"
  // rows get their handle.
  const long long handle = row.HandleIsTheDescriptor ? handed.Fd : row.Handle;
  CallersLineRecord got = LineFromDoor32(row.CommType, handle);
  EXPECT_TRUE(got.FromDropFile);
  EXPECT_EQ(got.NoLine, row.Want == Taken::NoLine);
  EXPECT_EQ(got.Unusable, row.Want == Taken::Unusable);
  EXPECT_EQ(got.Handle, handle);
  switch (row.Want) {
    case Taken::Telnet:
      EXPECT_EQ(got.Line.Kind, LineKind::Telnet);
      EXPECT_EQ(got.Line.Fd, handed.Fd);
      break;
    case Taken::Serial:
      EXPECT_EQ(got.Line.Kind, LineKind::Serial);
      EXPECT_EQ(got.Line.Fd, handed.Fd);
      break;
    case Taken::Stdio:
      EXPECT_EQ(got.Line.Kind, LineKind::Stdio);
      break;
    case Taken::NoLine:
      EXPECT_EQ(got.Line.Kind, LineKind::Com);
      break;
    // Only the description is compared here, as an unusable handle promises no kind of line.
    case Taken::Unusable:
      EXPECT_EQ(got.What.View(), row.What);
      break;
  }
  EXPECT_FALSE(got.Line.Set) << "no SAGEPOST_LINE named it";
}

INSTANTIATE_TEST_SUITE_P(Handles, Door32Line, testing::ValuesIn(LineRows), RowName<LineRow>);

// Start-up's choice: from the configuration the command line names, the
// DOOR32.SYS in its directory, unless SAGEPOST_LINE is set or the logon is
// local; every other configuration leaves the line to SAGEPOST_LINE.
class CallersLineChoice : public testing::Test {
 protected:
  // Must stay declared before Config, whose initializer uses it: members are initialized in order
  // of declaration.
  ScratchDir Scratch;
  std::string Config = Scratch / "node.cfg";
  std::vector<std::string> Args;

  void SetUp() override {
    unsetenv("SAGEPOST_LINE");
    std::filesystem::create_directory(Scratch / "Node1");
  }
  void TearDown() override {
    unsetenv("SAGEPOST_LINE");
    SetCommandLine(0, nullptr);
  }
  // argv points into the strings of Args, so Args must not change once the pointers are taken.
  // Each call rebuilds both and sets the command line anew. The closing null pointer is not part
  // of the count.
  void Start(std::vector<std::string> args) {
    Args = {"sagepost"};
    Args.insert(Args.end(), args.begin(), args.end());
    static std::vector<char*> argv;
    argv.clear();
    for (std::string& a : Args) argv.push_back(a.data());
    argv.push_back(nullptr);
    SetCommandLine(static_cast<int>(Args.size()), argv.data());
    ChooseCallersLine();
  }
  // The path is written with a backslash and as NODE1, while the directory on disk is Node1, so
  // finding the drop file takes both a separator change and a search that ignores case.
  void WriteConfig(const std::string& type) {
    WriteBytes(Config, JoinLines({type, Scratch.Path + "\\NODE1", "", "", "0"}, "\n"));
  }
};

TEST_F(CallersLineChoice, ComesFromDoor32SysFoundRegardlessOfCase) {
  WriteConfig("door32");
  WriteBytes(Scratch / "Node1/Door32.Sys", JoinLines(Door32EnigmaLines));
  Start({Config});
  EXPECT_TRUE(CallersLine().FromDropFile);
  EXPECT_EQ(CallersLine().Line.Kind, LineKind::Stdio);
}

TEST_F(CallersLineChoice, AnySetSagepostLineWins) {
  WriteConfig("DOOR32");
  WriteBytes(Scratch / "Node1/door32.sys", JoinLines(Door32EnigmaLines));
  // DOOR32.SYS is present and valid for each value, so only the variable can keep it from being
  // chosen.
  for (const char* value : {"com", "fd:9", "telnet", ""}) {
    SCOPED_TRACE(value);
    setenv("SAGEPOST_LINE", value, 1);
    Start({Config});
    EXPECT_FALSE(CallersLine().FromDropFile);
    EXPECT_EQ(CallersLine().Line.Value.View(), value);
  }
}

TEST_F(CallersLineChoice, OtherwiseItIsCom) {
  struct Case {
    const char* Name;
    const char* Type;
    bool File;
    std::vector<std::string> Args;
  };
  // Each case spoils one condition and leaves the others met: the type, the remote logon, the
  // file.
  const Case cases[] = {
      {"another BBS type", "GAP", true, {}},
      {"a local logon", "DOOR32", true, {"/l"}},
      {"no DOOR32.SYS", "DOOR32", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteConfig(c.Type);
    // The cases share one directory, so the file of the case before must go or "no DOOR32.SYS"
    // would find it. Removing a file that is not there is no error.
    std::filesystem::remove(Scratch / "Node1/DOOR32.SYS");
    if (c.File) WriteBytes(Scratch / "Node1/DOOR32.SYS", JoinLines(Door32EnigmaLines));
    std::vector<std::string> args = {Config};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    Start(args);
    EXPECT_FALSE(CallersLine().FromDropFile);
    EXPECT_EQ(CallersLine().Line.Kind, LineKind::Com);
  }
  // A configuration that cannot be opened must also end in Com.
  Start({Scratch / "missing.cfg"});
  EXPECT_EQ(CallersLine().Line.Kind, LineKind::Com);
}

}  // namespace
