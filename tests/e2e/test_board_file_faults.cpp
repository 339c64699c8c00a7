// A board file the door cannot write whole: a file-size limit (a quota, a
// BBS that limits its doors) cuts the write short. The door reports it as
// every board-file fault, ends with 101, and leaves the board as it was:
// whole, the same file (other nodes hold locks on it), or no file at all
// where the door was creating it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "harness/expect.h"
#include "harness/files.h"
#include "harness/local.h"
#include "harness/remote.h"

namespace {

using namespace std::string_literals;

// Where the door runs, as the door names it.
std::string DoorDirectory(const Door& door) { return std::filesystem::canonical(door.Dir).string(); }

std::string NinePostings() {
  std::vector<BoardPosting> postings;
  for (int i = 1; i <= 9; ++i)
    postings.push_back({"Orrin Vale", "ALL", " 8/10/95", "posting " + std::to_string(i) + " of the old board"});
  return MakeBoard(postings);
}

// The screen's rows run together, so a report that wraps reads whole.
std::string Flat(const Screen& s) {
  std::string all;
  for (int row = 1; row <= 25; ++row) all += RowText(s, row);
  return all;
}

ino_t InodeOf(const Door& door, const std::string& name) {
  struct stat st {};
  return stat((door.Dir + "/" + name).c_str(), &st) == 0 ? st.st_ino : 0;
}

struct LimitCase {
  const char* Name;
  bool BoardBefore;  // else the door creates it
  bool Headless;     // a caller on a socket and no sysop's terminal: the report goes to standard error
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.Name; }

class BoardFileSizeLimit : public testing::TestWithParam<LimitCase> {};

TEST_P(BoardFileSizeLimit, AWriteCutShortIsReportedAndLeavesTheBoardAsItWas) {
  const LimitCase& lc = GetParam();
  Door door;
  const std::string log = door.Root + "/door.log";
  const std::string before = NinePostings();
  if (lc.BoardBefore) WriteFile(door, "SAGEPOST.DTA", before);
  const ino_t inode = InodeOf(door, "SAGEPOST.DTA");
  DoorOptions o;
  if (lc.Headless) {
    WriteCallerDropFile(door, CallerLine::Fd);
    o = CallerOptions(CallerLine::Fd, Transport::SocketPair);
    o.Local = LocalTerminal::None;
  } else {
    WriteConfig(door, "sagepost.cfg");
    o = LocalLogonOptions();
  }
  o.FileSizeLimit = 1024;
  o.Env = {{"SAGEPOST_LOG", log}};
  StartDoor(door, o);
  const Side side = lc.Headless ? Side::Caller : Side::Local;
  Screen& s = ViewOf(door, side);
  if (lc.Headless) {
    ASSERT_TRUE(AnswerRipProbe(door, 1)) << ScreenDump(s);
  } else {
    ASSERT_TRUE(WaitForText(door, Side::Local, 0, "Please enter your name: ")) << ScreenDump(s);
    Type(door, Side::Local, "Jane Doe\r");
  }
  if (lc.BoardBefore) {
    ASSERT_TRUE(WaitForText(door, side, 22, "Would You like to Add, ")) << ScreenDump(s);
    Type(door, side, "yn");
    ASSERT_TRUE(WaitForText(door, side, 0, "[Enter=all]: ")) << ScreenDump(s);
    Type(door, side, "\r");
    ASSERT_TRUE(WaitForText(door, side, 0, "Words of Wisdom")) << ScreenDump(s);
    Settle(door);
    Type(door, side, "never saved\r");
    ASSERT_TRUE(WaitForText(door, side, 0, "Is what you want [y/N]?")) << ScreenDump(s);
    Type(door, side, "y");
  }
  ASSERT_EQ(WaitExit(door), 101) << ScreenDump(door.Local.View);

  if (lc.BoardBefore) {
    EXPECT_TRUE(ReadFile(door, "SAGEPOST.DTA") == before) << "the old board, whole";
    EXPECT_EQ(InodeOf(door, "SAGEPOST.DTA"), inode) << "the same file, not one put in its place";
  } else {
    EXPECT_FALSE(FileThere(door, "SAGEPOST.DTA")) << "no board shorter than a board is left behind";
  }
  const std::string report =
      "■ ERROR: Board file " + DoorDirectory(door) + "/SAGEPOST.DTA could not be written (file too large), exit code 101";
  if (lc.Headless)
    EXPECT_NE(StderrLog(door).find(report), std::string::npos) << StderrLog(door);
  else
    EXPECT_NE(Flat(door.Local.View).find(report), std::string::npos) << ScreenDump(door.Local.View);
  EXPECT_EQ(FindRow(door.Caller.View, "ERROR"), 0) << "the report is the sysop's alone";
  std::ifstream in(log);
  std::string logged((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(logged.find("end: board file " + DoorDirectory(door) +
                        "/SAGEPOST.DTA could not be written (file too large), exit code 101"),
            std::string::npos)
      << logged;
}

const LimitCase LimitCases[] = {
    {"NewBoard", false, false},
    {"PostingOnAnOldBoard", true, false},
    {"PostingOnAnOldBoardHeadless", true, true},
};
INSTANTIATE_TEST_SUITE_P(Boards, BoardFileSizeLimit, testing::ValuesIn(LimitCases),
                         [](const testing::TestParamInfo<LimitCase>& p) { return std::string(p.param.Name); });

}  // namespace
