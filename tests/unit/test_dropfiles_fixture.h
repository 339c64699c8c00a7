// Shared by the text-file and drop-file tests: a scratch node directory,
// files written byte for byte, and a way to catch the fatal set-up report.
#pragma once
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <type_traits>
#include <string>
#include <utility>
#include <vector>

#include "door_fixture.h"
#include "platform/runtime/exitpath.h"
#include "platform/terminal/screen.h"
#include "setup/doorstate.h"

namespace {

// A fresh directory under the system's temporary directory, removed again.
struct ScratchDir {
  std::string Path;
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "dropXXXXXX").string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    Path = buf.data();
    chmod(Path.c_str(), 0755);
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(Path, ignored);
  }
  std::string operator/(const std::string& name) const { return Path + "/" + name; }
};

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

// A directory entry that every presence test passes (it exists, it is not a
// directory, it may be read) but that no open succeeds on: a bound local
// socket. That is how the tests reach the open-failure report.
inline void MakeUnopenableEntry(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof addr.sun_path) << "scratch path too long for a socket";
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << path;
  close(fd);
}

// Lines of a text file, each followed by the line end.
inline std::string JoinLines(const std::vector<std::string>& lines,
                             const std::string& end = "\r\n") {
  std::string s;
  for (const std::string& l : lines) s += l + end;
  return s;
}

// A copy of a file's lines with some replaced (line numbers count from 1).
inline std::vector<std::string> WithLines(
    std::vector<std::string> lines, std::initializer_list<std::pair<int, std::string>> changes) {
  for (const auto& [number, text] : changes) lines.at(static_cast<size_t>(number - 1)) = text;
  return lines;
}

inline std::vector<std::string> FirstLines(std::vector<std::string> lines, size_t count) {
  lines.resize(count);
  return lines;
}

// What a fatal set-up report left behind.
struct CaughtReport {
  bool Ended = false;
  int ExitCode = -1;
  uint32_t Bells = 0;
  std::string Screen;  // the local screen from the top left, rows run together
  int CursorX = 0, CursorY = 0;
};

// What a child process tells of a step it ran: whether the program ended
// and with which code, the local screen and the door's state at that point.
struct ChildAccount {
  bool Ended = false;
  int ExitCode = -1;
  uint32_t Bells = 0;
  char Screen[ScreenRows * ScreenColumns] = {};
  int CursorX = 0, CursorY = 0;
  DoorRecord State;
};
static_assert(std::is_trivially_copyable_v<ChildAccount>);
inline int AccountFd = -1;

[[noreturn]] inline void SendAccount(bool ended, int code) {
  static ChildAccount a;
  a.Ended = ended;
  a.ExitCode = code;
  a.Bells = LocalScreen.Bells;
  for (int y = 1; y <= ScreenRows; ++y)
    for (int x = 1; x <= ScreenColumns; ++x)
      a.Screen[(y - 1) * ScreenColumns + (x - 1)] = static_cast<char>(ScreenReadCell(LocalScreen, x, y).Char);
  a.CursorX = LocalScreen.CursorX;
  a.CursorY = LocalScreen.CursorY;
  a.State = DoorState;
  const char* p = reinterpret_cast<const char*>(&a);
  for (size_t left = sizeof a; left > 0;) {
    ssize_t n = write(AccountFd, p, left);
    if (n <= 0) break;
    p += n;
    left -= static_cast<size_t>(n);
  }
  _exit(0);
}
[[noreturn]] inline void AccountOfEnd(int code) { SendAccount(true, code); }

// Runs a set-up step in a child process, which a fatal report ends as it
// would end the door (nothing unwinds through the door's code); the step's
// report, if any, comes back, and so does the door's state it left.
template <typename F>
CaughtReport CatchReport(F&& step) {
  ScreenReset(LocalScreen);
  int fds[2];
  if (pipe(fds) != 0) {
    ADD_FAILURE() << "no pipe";
    return {};
  }
  std::fflush(stdout);
  pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    AccountFd = fds[1];
    SetEndProgramHook(AccountOfEnd);
    step();
    SendAccount(false, 0);
  }
  close(fds[1]);
  static ChildAccount a;
  a = ChildAccount{};
  size_t got = 0;
  for (char* p = reinterpret_cast<char*>(&a); got < sizeof a;) {
    ssize_t n = read(fds[0], p + got, sizeof a - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fds[0]);
  int status = 0;
  if (child > 0) waitpid(child, &status, 0);
  CaughtReport c;
  if (got != sizeof a) {
    ADD_FAILURE() << "the step's child process told nothing";
    return c;
  }
  c.Ended = a.Ended;
  c.ExitCode = a.ExitCode;
  c.Bells = a.Bells;
  c.Screen.assign(a.Screen, sizeof a.Screen);
  c.CursorX = a.CursorX;
  c.CursorY = a.CursorY;
  DoorState = a.State;
  return c;
}

// The report as the sysop sees it: two BELs, the message from the top left,
// then CR LF, so the cursor stands at the start of the row after the message.
inline void ExpectReport(const CaughtReport& c, const std::string& message) {
  ASSERT_TRUE(c.Ended) << "the door went on instead of reporting " << message;
  EXPECT_EQ(c.ExitCode, 0);
  EXPECT_EQ(c.Bells, 2u);
  EXPECT_EQ(c.Screen.substr(0, message.size()), message);
  EXPECT_EQ(c.Screen.find_first_not_of(' ', message.size()), std::string::npos)
      << "more than the message on the screen";
  EXPECT_EQ(c.CursorX, 1);
  EXPECT_EQ(c.CursorY, static_cast<int>(message.size()) / ScreenColumns + 2);
}

// The caller fields a drop file may set, compared one by one so a failure
// names the field.
inline void ExpectCallerFields(const DoorRecord& want) {
  EXPECT_EQ(DoorState.UserName.View(), want.UserName.View());
  EXPECT_EQ(DoorState.Alias.View(), want.Alias.View());
  EXPECT_EQ(DoorState.Location.View(), want.Location.View());
  EXPECT_EQ(DoorState.PhoneNumber.View(), want.PhoneNumber.View());
  EXPECT_EQ(DoorState.GraphicsMode, want.GraphicsMode);
  EXPECT_EQ(DoorState.SecurityLevel, want.SecurityLevel);
  EXPECT_EQ(DoorState.BaudRate, want.BaudRate);
  EXPECT_EQ(DoorState.MinutesLeft, want.MinutesLeft);
  EXPECT_EQ(DoorState.ComPort, want.ComPort);
  EXPECT_EQ(DoorState.NodeNumber, want.NodeNumber);
  EXPECT_EQ(DoorState.ErrorCorrecting, want.ErrorCorrecting);
  EXPECT_EQ(DoorState.DropFileDir.View(), want.DropFileDir.View());
}

// Test names from the rows' Name fields.
template <typename Row>
std::string RowName(const testing::TestParamInfo<Row>& row) {
  return row.param.Name;
}

// A row in a failure message: its name, not its bytes.
template <typename Row>
void PrintRow(const Row& row, std::ostream* os) {
  *os << row.Name;
}

}  // namespace
