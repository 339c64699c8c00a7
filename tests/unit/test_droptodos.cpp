// Alt+D's steps around a stand-in shell: what each side sees while the
// sysop is away, the caller's bytes kept for afterwards, and the directory.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "callctl/droptodos.h"
#include "callctl/status.h"
#include "console/console.h"
#include "platform/terminal/shell.h"
#include "test_serial_line.h"

namespace {

struct StandInShell {
  static inline std::string Directory;   // as the shell was given it
  static inline std::string SentBefore;  // what the caller had got when it started
  static inline TextScreen SysopScreen;  // the sysop's screen when it started
  static inline void (*During)() = nullptr;

  static void Run(const char* directory, bool (*)()) {
    Directory = directory != nullptr ? directory : "";
    FlushOutput();
    SentBefore = MemoryLine::Sent;
    SysopScreen = LocalScreen;
    if (During != nullptr) During();
  }
  static inline const ShellBackend Backend{Run};
};

class DropToDosTest : public LineTest {
 protected:
  void SetUp() override {
    LineTest::SetUp();
    Open("com");
    DoorState.BaudRate = 2400;
    DoorState.UserName = "Ann Example";
    char tmpl[] = "/tmp/sagepost-unit-XXXXXX";
    Home = std::filesystem::current_path();
    Dir = mkdtemp(tmpl);
    std::filesystem::current_path(Dir);
    StandInShell::During = nullptr;
    SetShellBackend(&StandInShell::Backend);
  }
  void TearDown() override {
    SetShellBackend(nullptr);
    std::filesystem::current_path(Home);
    std::filesystem::remove_all(Dir);
    LineTest::TearDown();
  }
  std::filesystem::path Home, Dir;
};

TEST_F(DropToDosTest, TheCallerIsToldTheSysopGetsAClearWindowAndBothGetTheScreenBack) {
  DrawStatusLine(true);
  SetColour(10, 1);
  WriteText("On the board");
  FlushOutput();
  MemoryLine::Sent.clear();
  const std::string before = ScreenText();
  StandInShell::During = [] {
    MemoryLine::Receive("y");
    std::filesystem::current_path("/");
  };

  DropToDos();

  EXPECT_EQ(StandInShell::SentBefore, "\x1B[0;1;33;40m\x1B[0;37;40m\r\n\x1B[0;1;33;40mYour sysop has dropped to DOS....."
                                      "\x1B[0;37;40m\r\n\x1B[0;1;33;40m");
  const TextScreen& away = StandInShell::SysopScreen;
  auto row = [&](int y) {
    std::string r;
    for (int x = 1; x <= 80; ++x) r += static_cast<char>(ScreenReadCell(away, x, y).Char);
    return r;
  };
  EXPECT_EQ(row(1), "Type EXIT to return to the door....." + std::string(44, ' '));
  for (int y = 2; y <= 23; ++y) EXPECT_EQ(row(y), std::string(80, ' ')) << y;
  EXPECT_EQ(ScreenReadCell(away, 1, 1).Attr, 7);
  EXPECT_NE(row(25).find("[HOME] For Help"), std::string::npos) << "the status area stays";
  EXPECT_EQ(away.CursorX, 1);
  EXPECT_EQ(away.CursorY, 2);
  EXPECT_EQ(StandInShell::Directory, Dir.string());
  EXPECT_EQ(std::filesystem::current_path(), Dir);
  EXPECT_EQ(ScreenText(), before);
  EXPECT_EQ(ScreenWhereX(LocalScreen), 13);
  EXPECT_EQ(GetForeground(), 10);
  EXPECT_EQ(GetBackground(), 1);
  ASSERT_TRUE(ByteWaiting()) << "the caller's key waits for the door";
  EXPECT_EQ(ReadByte(), 'y');
}

TEST_F(DropToDosTest, ADirectoryThatIsGoneEndsTheDoorWithPathNotFound) {
  StandInShell::During = [] {
    std::filesystem::path gone = std::filesystem::current_path();
    std::filesystem::current_path("/");
    std::filesystem::remove_all(gone);
  };
  EXPECT_EQ(EndInChild([] { DropToDos(); }), 3);
}

}  // namespace
