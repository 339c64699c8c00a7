// The configuration file, its reports and the local logon.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "door_fixture.h"
#include "platform/base/cmdline.h"
#include "setup/config.h"

namespace {

class ConfigTest : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    char tmpl[] = "/tmp/sagepost-config-XXXXXX";
    Dir = mkdtemp(tmpl);
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + Dir + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    DoorTest::TearDown();
  }
  std::string Write(const std::string& name, const std::string& bytes) {
    std::string path = Dir + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  void Args(std::vector<std::string> args) {
    Storage = std::move(args);
    Storage.insert(Storage.begin(), "sagepost");
    Pointers.clear();
    for (auto& a : Storage) Pointers.push_back(a.data());
    SetCommandLine(static_cast<int>(Pointers.size()), Pointers.data());
  }
  // The report on the screen: the text of the row it was written on.
  std::string Shown() {
    std::string all = ScreenText();
    return all;
  }

  std::string Dir;
  std::vector<std::string> Storage;
  std::vector<char*> Pointers;
};

TEST_F(ConfigTest, FailuresGiveTheirReportsAndExitCodeZero) {
  std::string bad = Write("bad.cfg", "GAP\r\n" + Dir + "\r\n\r\n\r\nfast\r\n");
  std::string blank = Write("blank.cfg", " GAP\r\n" + Dir + "\r\n");
  struct Case {
    std::vector<std::string> Args;
    std::string Report;
  };
  const Case cases[] = {
      {{}, "\xFE ERROR: Config file name not specified on command line!"},
      {{"missing.cfg"}, "\xFE ERROR: Unable to open file 'missing.cfg'!"},
      {{bad}, "\xFE Error in configuration file '" + bad + "'!"},
      {{blank}, "\xFE Error in configuration--invalid BBS type ' GAP'!"},
  };
  for (const Case& c : cases) {
    ScreenReset(LocalScreen);
    Args(c.Args);
    EXPECT_EQ(EndInChild([] { ReadConfiguration(); },
                         [&] {
                           EXPECT_EQ(Shown().find(c.Report + "\n"), 0u) << Shown();
                           EXPECT_EQ(LocalScreen.Bells, 2u);
                         }),
              0);
  }
}

TEST_F(ConfigTest, LinesAreStoredAndTheDirectoryGetsItsSeparator) {
  Write("DOOR.SYS", "");
  std::string cfg = Write("node.cfg", "gap\r\n" + Dir + "\r\nthree\r\nfour\r\n19200 baud locked\r\n");
  Args({cfg});
  ReadConfiguration();
  EXPECT_EQ(std::string(DoorState.DropFileDir.View()), Dir + "/");
  EXPECT_EQ(DoorState.ConfigLine3, "three");
  EXPECT_EQ(DoorState.ConfigLine4, "four");
  EXPECT_EQ(DoorState.LockedSpeed, 19200);
  EXPECT_NE(Shown().find("\xFE Serial port locked at: 19200\n"), std::string::npos);

  // A directory that already ends in a backslash is kept as written.
  ScreenReset(LocalScreen);
  std::string back = Write("back.cfg", "GAP\n" + Dir + "\\\n\n\n0\n");
  Args({back});
  ReadConfiguration();
  EXPECT_EQ(std::string(DoorState.DropFileDir.View()), Dir + "\\");
  EXPECT_EQ(Shown().find("locked"), std::string::npos) << "no notice without a locked speed";
}

TEST_F(ConfigTest, LocalLogonAsksUntilANameIsGiven) {
  std::string cfg = Write("local.cfg", "not a bbs type\n");
  Args({cfg, "/l"});
  Type("\rSam Sysop\r");
  ReadConfiguration();
  EXPECT_EQ(DoorState.UserName, "Sam Sysop");
  EXPECT_EQ(DoorState.BaudRate, 0);
  EXPECT_TRUE(DoorState.Alias.Empty());
  EXPECT_EQ(Shown(),
            "\xFE Local Logon\n\xFE Please enter your name:\n\xFE Please enter your name: Sam Sysop\n" +
                std::string(22, '\n'));
}

}  // namespace
