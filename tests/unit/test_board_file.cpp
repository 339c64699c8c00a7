// The board file SAGEPOST.DTA: its 1368 bytes, the default board, the push,
// the failures that end the door, and two nodes posting onto one board.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "board/board.h"
#include "board/mainflow.h"
#include "platform/files/files.h"
#include "full_disk.h"
#include "test_board_kit.h"

namespace {

struct P {
  std::string From, To, Date, Text;
};
using Nine = std::vector<P>;

// The record as laid out on disk, from the field offsets: From at 0, To at
// 33, Date at 66, Text at 77 (length bytes in front), 152 bytes a posting.
std::vector<uint8_t> FileOf(const Nine& nine) {
  std::vector<uint8_t> b(1368, 0);
  auto put = [&](size_t at, const std::string& s) {
    b[at] = static_cast<uint8_t>(s.size());
    std::memcpy(&b[at + 1], s.data(), s.size());
  };
  for (size_t k = 0; k < nine.size(); ++k) {
    size_t base = k * 152;
    put(base + 0, nine[k].From);
    put(base + 33, nine[k].To);
    put(base + 66, nine[k].Date);
    put(base + 76, nine[k].Text);
  }
  return b;
}

Nine Seeds(const char* prefix) {
  Nine nine;
  for (int k = 1; k <= 9; ++k) {
    std::string n = std::to_string(k);
    nine.push_back({std::string("Node ") + prefix, "Poster " + n, " 1/ " + n + "/25",
                    std::string(prefix) + n});
  }
  return nine;
}

Nine InMemory() {
  Nine nine;
  for (const Posting& p : Board.Postings)
    nine.push_back({std::string(p.From.View()), std::string(p.To.View()), std::string(p.Date.View()),
                    std::string(p.Text.View())});
  return nine;
}

void ExpectBoard(const Nine& expected) {
  Nine got = InMemory();
  ASSERT_EQ(got.size(), expected.size());
  for (size_t k = 0; k < got.size(); ++k) {
    EXPECT_EQ(got[k].From, expected[k].From) << "posting " << k + 1;
    EXPECT_EQ(got[k].To, expected[k].To) << "posting " << k + 1;
    EXPECT_EQ(got[k].Date, expected[k].Date) << "posting " << k + 1;
    EXPECT_EQ(got[k].Text, expected[k].Text) << "posting " << k + 1;
  }
}

void SetNew(const P& p) {
  NewPosting.From.Assign(p.From);
  NewPosting.To.Assign(p.To);
  NewPosting.Date.Assign(p.Date);
  NewPosting.Text.Assign(p.Text);
}

std::vector<std::string> DirectoryEntries() {
  std::vector<std::string> names;
  DIR* d = opendir(".");
  while (dirent* e = d != nullptr ? readdir(d) : nullptr)
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
  if (d != nullptr) closedir(d);
  return names;
}

Nine DefaultBoard(const std::string& today) {
  Nine nine{{"Orrin Vale", "SYSOP", " 8/10/95",
             "`%T`7han`8ks `%F`7o`8r `%T`7ryi`8ng `%o`7u`8t `%S`7ageP`8ost`@!"}};
  for (int k = 2; k <= 9; ++k) nine.push_back({"Orrin Vale", "ALL", today, " "});
  return nine;
}

class BoardFile : public BoardTest {};

TEST_F(BoardFile, FirstRunCreatesTheDefaultBoard) {
  EXPECT_FALSE(FileExists(BoardExistsName));
  CreateDefaultBoard();
  EXPECT_EQ(DirectoryEntries(), std::vector<std::string>{"SAGEPOST.DTA"});
  EXPECT_EQ(FileBytes("SAGEPOST.DTA"), FileOf(DefaultBoard("12/21/25")));
  EXPECT_TRUE(FileExists(BoardExistsName));
  Board = BoardRecord{};
  LoadBoard();
  ExpectBoard(DefaultBoard("12/21/25"));
}

TEST_F(BoardFile, DefaultGoesOnlyIntoAMissingOrEmptyFile) {
  // A node that started at the same moment has written its board already.
  std::vector<uint8_t> other = FileOf(Seeds("A"));
  PutFileBytes("SAGEPOST.DTA", other);
  CreateDefaultBoard();
  EXPECT_EQ(FileBytes("SAGEPOST.DTA"), other);

  // The other node has created the file but not yet written it.
  PutFileBytes("SAGEPOST.DTA", {});
  CreateDefaultBoard();
  EXPECT_EQ(FileBytes("SAGEPOST.DTA"), FileOf(DefaultBoard("12/21/25")));
}

TEST_F(BoardFile, LoadReadsEachFieldWithinItsOwnRoom) {
  std::vector<uint8_t> b = FileOf(Seeds("A"));
  // Posting 1: every length byte above its field's maximum, the room full.
  std::memset(&b[1], 'F', 32);
  std::memset(&b[34], 'T', 32);
  std::memset(&b[67], 'D', 9);
  std::memset(&b[77], 'X', 75);
  b[0] = 200, b[33] = 33, b[66] = 10, b[76] = 255;
  // Posting 2: bytes past a length are leftovers, not part of the value.
  std::memcpy(&b[152 + 1], "abXYZ", 5);
  b[152] = 2;
  PutFileBytes("SAGEPOST.DTA", b);

  LoadBoard();
  Nine expected = Seeds("A");
  expected[0] = {std::string(32, 'F'), std::string(32, 'T'), std::string(9, 'D'), std::string(75, 'X')};
  expected[1].From = "ab";
  ExpectBoard(expected);
}

TEST_F(BoardFile, SavePushesOntoTheBoardAsTheFileHoldsItNow) {
  PutFileBytes("SAGEPOST.DTA", FileOf(Seeds("A")));
  LoadBoard();
  // Another node saves between this node's load and its save; its file has
  // leftovers past every length, which the save does not carry on.
  std::vector<uint8_t> other = FileOf(Seeds("B"));
  for (size_t k = 0; k < 9; ++k) other[k * 152 + 77 + 2] = 0xEE;
  PutFileBytes("SAGEPOST.DTA", other);

  P mine{"Test Caller", "ALL", "12/21/25", "`4Mine"};
  SetNew(mine);
  SaveBoard();

  Nine expected = Seeds("B");
  expected.erase(expected.begin());
  expected.push_back(mine);
  EXPECT_EQ(FileBytes("SAGEPOST.DTA"), FileOf(expected));
  ExpectBoard(expected);  // the board in memory is the one written
}

TEST_F(BoardFile, NamesAreFoundWhateverTheirLetterCase) {
  PutFileBytes("sagepost.dta", FileOf(Seeds("A")));
  EXPECT_TRUE(FileExists(BoardExistsName));
  CreateDefaultBoard();
  LoadBoard();
  ExpectBoard(Seeds("A"));
  SetNew({"X", "Y", "Z", "new"});
  SaveBoard();
  EXPECT_EQ(DirectoryEntries(), std::vector<std::string>{"sagepost.dta"});
  Nine expected = Seeds("A");
  expected.erase(expected.begin());
  expected.push_back({"X", "Y", "Z", "new"});
  EXPECT_EQ(FileBytes("sagepost.dta"), FileOf(expected));
}

// Board-file failures, each from a file that really fails for root.
struct FailureCase {
  const char* Name;
  void (*Prepare)();
  void (*Operation)();
  int Code;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.Name; }

void NoFile() {}
void DirectoryInTheWay() { ASSERT_EQ(mkdir("SAGEPOST.DTA", 0755), 0); }
void ShortFile() { PutFileBytes("SAGEPOST.DTA", std::vector<uint8_t>(1367, 1)); }
void EmptyFile() { PutFileBytes("SAGEPOST.DTA", {}); }
void WorkingDirectoryGone() {
  ASSERT_EQ(mkdir("gone", 0755), 0);
  ASSERT_EQ(chdir("gone"), 0);
  ASSERT_EQ(rmdir("../gone"), 0);
}
void FullDiskEmpty() {
  FillTheDisk();
  ASSERT_TRUE(DiskFull);
}
void FullDiskWithBoard() {
  PutFileBytes("SAGEPOST.DTA", FileOf(Seeds("A")));
  FullDiskEmpty();
}
void RunTheDoor() { RunDoor(); }

class BoardFileFailures : public BoardTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(BoardFileFailures, EndTheDoorWithTheErrorNumber) {
  const FailureCase& c = GetParam();
  c.Prepare();
  if (HasFatalFailure()) return;
  SetNew({"Test Caller", "ALL", "12/21/25", "text"});
  EXPECT_EQ(EndInChild(c.Operation,
                       [] { EXPECT_TRUE(FakeClock::DelayedMilliseconds == 0) << "no pause of the door's own"; }),
            c.Code);
  FreeTheDisk();
}

INSTANTIATE_TEST_SUITE_P(
    Table, BoardFileFailures,
    ::testing::Values(
        FailureCase{"LoadMissing", NoFile, LoadBoard, 2},
        FailureCase{"SaveMissing", NoFile, SaveBoard, 2},
        FailureCase{"CreateInVanishedDirectory", WorkingDirectoryGone, RunTheDoor, 3},
        FailureCase{"CreateOverDirectory", DirectoryInTheWay, RunTheDoor, 5},
        FailureCase{"LoadDirectory", DirectoryInTheWay, LoadBoard, 5},
        FailureCase{"LoadShort", ShortFile, RunTheDoor, 100},
        FailureCase{"LoadEmpty", EmptyFile, LoadBoard, 100},
        FailureCase{"SaveShort", ShortFile, SaveBoard, 100},
        FailureCase{"SaveFullDisk", FullDiskWithBoard, SaveBoard, 101},
        FailureCase{"CreateFullDisk", FullDiskEmpty, CreateDefaultBoard, 101}),
    [](const auto& tc) { return std::string(tc.param.Name); });

[[noreturn]] void ExitWith(int code) { _exit(code); }

// Runs body in a child process; its exit code is the code it ended with.
template <typename F>
pid_t StartChild(F&& body) {
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    SetEndProgramHook(ExitWith);
    body();
    _exit(0);
  }
  return pid;
}

int ChildExitCode(pid_t pid) {
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(BoardFile, NoHandleLeftEndsWithTooManyOpenFiles) {
  CreateDefaultBoard();
  int code = ChildExitCode(StartChild([] {
    rlimit few{32, 32};
    setrlimit(RLIMIT_NOFILE, &few);
    while (open("/dev/null", O_RDONLY) >= 0) {
    }
    if (errno != EMFILE) _exit(201);
    LoadBoard();
  }));
  EXPECT_EQ(code, 4);
}

// Two nodes post at the same moment, many times over. Every save must push
// onto the board left by the save before it, whichever node made that one:
// no posting may be the predecessor of two saves (one would be lost), and the
// file must end as the last links of that one chain.
TEST_F(BoardFile, TwoNodesPostingAtOnceKeepEveryPosting) {
  constexpr int Saves = 400;
  PutFileBytes("SAGEPOST.DTA", FileOf(Seeds("S")));
  // Each node waits moments for the other's lock, and its call's limits are
  // watched meanwhile: the clock stands still, as it nearly does.
  FakeClock::StepSeconds = 0;

  // Both nodes start posting at the same moment: when the pipe closes.
  int gate[2];
  ASSERT_EQ(pipe(gate), 0);
  auto node = [&gate](const char* name) {
    return [name, &gate] {
      close(gate[1]);
      char c;
      if (read(gate[0], &c, 1) != 0) _exit(203);
      std::string log = std::string(name) + ".log";
      FILE* f = std::fopen(log.c_str(), "w");
      if (f == nullptr) _exit(202);
      for (int i = 1; i <= Saves; ++i) {
        std::string text = std::string(name) + std::to_string(i);
        SetNew({name, "ALL", "12/21/25", text});
        SaveBoard();
        // What this save was pushed onto: the posting just before the new one.
        std::fprintf(f, "%s %.*s\n", text.c_str(), Board.Postings[7].Text.Length,
                     Board.Postings[7].Text.Chars);
      }
      std::fclose(f);
    };
  };
  pid_t a = StartChild(node("A"));
  pid_t b = StartChild(node("B"));
  close(gate[0]);
  close(gate[1]);
  ASSERT_EQ(ChildExitCode(a), 0);
  ASSERT_EQ(ChildExitCode(b), 0);

  std::map<std::string, std::string> predecessor;  // posting -> the one it was pushed onto
  std::set<std::string> pushedOnto;
  int lost = 0;
  std::string example;
  for (const char* log : {"A.log", "B.log"}) {
    FILE* f = std::fopen(log, "r");
    ASSERT_NE(f, nullptr);
    char text[64], before[64];
    while (std::fscanf(f, "%63s %63s", text, before) == 2) {
      predecessor[text] = before;
      if (!pushedOnto.insert(before).second && lost++ == 0) example = before;
    }
    std::fclose(f);
  }
  EXPECT_EQ(lost, 0) << "postings lost, e.g. the one after " << example << " (pushed onto twice)";
  EXPECT_EQ(predecessor.size(), 2u * Saves);

  LoadBoard();
  Nine final = InMemory();
  for (int k = 1; k < 9; ++k) EXPECT_EQ(predecessor[final[k].Text], final[k - 1].Text) << "posting " << k + 1;
  EXPECT_TRUE(final[8].Text == "A400" || final[8].Text == "B400");
}

struct DateCase {
  ClockDate Date;
  const char* Shown;
};
void PrintTo(const DateCase& c, std::ostream* os) { *os << c.Shown; }

class DateTextTable : public BoardTest, public ::testing::WithParamInterface<DateCase> {};

TEST_P(DateTextTable, MonthDayAndTwoDigitYear) {
  FakeClock::Date = GetParam().Date;
  EXPECT_EQ(std::string(DateText().View()), GetParam().Shown);
}

INSTANTIATE_TEST_SUITE_P(Table, DateTextTable,
                         ::testing::Values(DateCase{{1995, 8, 10}, " 8/10/95"},
                                           DateCase{{2025, 12, 21}, "12/21/25"},
                                           DateCase{{2000, 1, 5}, " 1/ 5/00"},
                                           DateCase{{2009, 10, 3}, "10/ 3/09"},
                                           DateCase{{2100, 2, 28}, " 2/28/00"}));

}  // namespace
