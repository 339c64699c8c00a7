// How a local call ends when it does not end by choice: a set-up that cannot
// go on, an idle sysop, minutes used up, a signal from the BBS, a board file
// that cannot be used. Every end gives the terminal back as it was.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>

#include "harness/expect.h"
#include "harness/local.h"

namespace {

constexpr uint8_t Yellow = 0x0E;

// The terminal as the door found it, the last screen still standing, the
// status lines wiped.
void ExpectTerminalGivenBack(Door& door) {
  Screen& s = door.Local.View;
  EXPECT_TRUE(SameModes(ModesNow(door, Side::Local), door.Local.Before))
      << "before: " << DescribeModes(door.Local.Before) << "\nafter:  " << DescribeModes(ModesNow(door, Side::Local));
  EXPECT_FALSE(s.AltScreen);
  EXPECT_TRUE(s.CursorVisible);
  EXPECT_TRUE(RowMatches(s, 24, {}, 1, true)) << ScreenDump(s);
  EXPECT_TRUE(RowMatches(s, 25, {}, 1, true)) << ScreenDump(s);
}

struct SetupCase {
  const char* Name;
  std::vector<std::string> Args;
  std::vector<std::string> Config;  // written as x.cfg unless empty
  const char* Report;
};

const SetupCase SetupCases[] = {
    {"NoParameter", {}, {}, "■ ERROR: Config file name not specified on command line!"},
    {"MissingConfiguration", {"x.cfg", "/L"}, {}, "■ ERROR: Unable to open file 'x.cfg'!"},
    {"SpeedNotANumber", {"x.cfg", "/l"}, {"GAP", ".", "", "", "fast"}, "■ Error in configuration file 'x.cfg'!"},
    {"UnknownBbsType", {"x.cfg"}, {" GAP", ".", "", "", "0"}, "■ Error in configuration--invalid BBS type ' GAP'!"},
};

void PrintTo(const SetupCase& c, std::ostream* os) { *os << c.Name; }

class FatalSetupReport : public testing::TestWithParam<SetupCase> {};

TEST_P(FatalSetupReport, RingsTwiceReportsAndEndsWithZero) {
  const SetupCase& c = GetParam();
  Door door;
  if (!c.Config.empty()) WriteTextFile(door, "x.cfg", c.Config);
  DoorOptions o;
  o.Args = c.Args;
  StartDoor(door, o);
  ASSERT_EQ(WaitExit(door), 0);
  Screen& s = door.Local.View;
  int row = FindRow(s, c.Report);
  ASSERT_NE(row, 0) << ScreenDump(s);
  EXPECT_EQ(FindOnRow(s, row, c.Report), 1);
  EXPECT_TRUE(RowMatches(s, row, {{0x07, c.Report}}, 1, true));
  EXPECT_EQ(s.Bells, 2) << "the report rings the bell twice";
  EXPECT_FALSE(FileThere(door, "SAGEPOST.DTA"));
  ExpectTerminalGivenBack(door);
}

INSTANTIATE_TEST_SUITE_P(Cases, FatalSetupReport, testing::ValuesIn(SetupCases),
                         [](const testing::TestParamInfo<SetupCase>& p) { return std::string(p.param.Name); });

// The sysop's clock runs fifty times fast: three idle minutes pass in seconds.
TEST(LocalInactivity, ThreeIdleMinutesEndTheCall) {
  Door door;
  DoorOptions o = LocalLogonOptions();
  o.FakeSpeed = 50;
  ASSERT_TRUE(StartLocalLogon(door, "Jane Doe", o)) << ScreenDump(door.Local.View);
  Screen& s = door.Local.View;
  // The first idle minute only refreshes the status area.
  ASSERT_TRUE(WaitForText(door, Side::Local, 25, "Time Left : 59", 20000)) << ScreenDump(s);
  EXPECT_EQ(FindRow(s, "expired"), 0);
  ASSERT_EQ(WaitExit(door, 30000), 0) << ScreenDump(s);
  // Cursor to row 23 and two line ends there scroll the window twice.
  EXPECT_TRUE(RowMatches(s, 22, {{Yellow, "Keyboard input time has expired!"}}, 1, true)) << ScreenDump(s);
  EXPECT_TRUE(RowMatches(s, 23, {}, 1, true));
  EXPECT_EQ(FindOnRow(s, 20, "Would You like to Add, Jane Doe"), 1) << ScreenDump(s);
  ExpectTerminalGivenBack(door);
}

// An hour and a minute pass at once: the 60 minutes of a local call are gone.
// The door sleeps until its next check is due, a minute of its clock away,
// and notices there; the clock runs twenty times fast so that comes soon.
TEST(LocalTimeLimit, MinutesUsedUpEndTheCall) {
  Door door;
  DoorOptions o = LocalLogonOptions();
  o.FakeSpeed = 20;
  ASSERT_TRUE(StartLocalLogon(door, "Jane Doe", o)) << ScreenDump(door.Local.View);
  Screen& s = door.Local.View;
  SetClock(door, "2025-12-21 11:01:00", 20);
  ASSERT_EQ(WaitExit(door, 15000), 0) << ScreenDump(s);
  EXPECT_TRUE(RowMatches(s, 22, {{Yellow, "Sorry, your time has expired!"}}, 1, true)) << ScreenDump(s);
  EXPECT_EQ(FindRow(s, "Keyboard input"), 0);
  ExpectTerminalGivenBack(door);
}

class LocalSignal : public testing::TestWithParam<int> {};

TEST_P(LocalSignal, EndsTheDoorAtOnceWithZero) {
  Door door;
  ASSERT_TRUE(StartLocalLogon(door, "Jane Doe")) << ScreenDump(door.Local.View);
  SendSignal(door, GetParam());
  ASSERT_EQ(WaitExit(door, 5000), 0);
  EXPECT_EQ(FindOnRow(door.Local.View, 22, "Would You like to Add, Jane Doe"), 1) << ScreenDump(door.Local.View);
  EXPECT_EQ(ReadFile(door, "SAGEPOST.DTA").size(), BoardFileSize);
  ExpectTerminalGivenBack(door);
}

INSTANTIATE_TEST_SUITE_P(Signals, LocalSignal, testing::Values(SIGTERM, SIGHUP),
                         [](const testing::TestParamInfo<int>& p) { return std::string(sigabbrev_np(p.param)); });

struct BoardFault {
  const char* Name;
  void (*Make)(const Door&);
  int ExitCode;
  const char* Fault;  // how the report goes on after the file's name
};

const BoardFault BoardFaults[] = {
    {"DirectoryInTheWay", [](const Door& d) { mkdir((d.Dir + "/SAGEPOST.DTA").c_str(), 0755); }, 5,
     " could not be created (is a directory), exit code 5"},
    {"ShortFile", [](const Door& d) { WriteFile(d, "SAGEPOST.DTA", MakeBoard({}).substr(0, 1000)); }, 100,
     " could not be read (shorter than a board), exit code 100"},
};

void PrintTo(const BoardFault& c, std::ostream* os) { *os << c.Name; }

class LocalBoardFile : public testing::TestWithParam<BoardFault> {};

TEST_P(LocalBoardFile, FaultEndsTheDoorWithItsErrorNumber) {
  Door door;
  GetParam().Make(door);
  WriteConfig(door, "sagepost.cfg");
  StartDoor(door, LocalLogonOptions());
  ASSERT_TRUE(WaitForText(door, Side::Local, 0, "Please enter your name: ")) << ScreenDump(door.Local.View);
  Type(door, Side::Local, "Jane Doe\r");
  EXPECT_EQ(WaitExit(door), GetParam().ExitCode) << ScreenDump(door.Local.View);
  Screen& s = door.Local.View;
  EXPECT_EQ(FindRow(s, "Would You like to Add"), 0);
  // Reported as a set-up is: the file, the reason, the exit code.
  std::string flat;
  for (int row = 1; row <= 23; ++row) flat += RowText(s, row);
  const std::string report =
      "■ ERROR: Board file " + std::filesystem::canonical(door.Dir).string() + "/SAGEPOST.DTA" + GetParam().Fault;
  EXPECT_NE(flat.find(report), std::string::npos) << report << "\n" << ScreenDump(s);
  EXPECT_EQ(s.Bells, 2) << "the report rings the bell twice";
  ExpectTerminalGivenBack(door);
}

INSTANTIATE_TEST_SUITE_P(Faults, LocalBoardFile, testing::ValuesIn(BoardFaults),
                         [](const testing::TestParamInfo<BoardFault>& p) { return std::string(p.param.Name); });

}  // namespace
