/*
 * Gives each board test a directory of its own and helpers to read back files and screen rows.
 * SetUp fixes the caller, clock and date, then moves into a new temporary directory, so relative
 * names such as SAGEPOST.DTA stay inside it. TearDown goes back and removes it. Rows are read from
 * LocalScreen, with columns counted from 1 and both ends included.
 */
#include "test_board_kit.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

void BoardTest::SetUp() {
  DoorTest::SetUp();
  DoorState.UserName = "Test Caller";
  // A minute passes at every look at the clock: plenty of minutes left, and a
  // wait that finds no key ends by inactivity within three passes.
  DoorState.MinutesLeft = 32000;
  FakeClock::StepSeconds = 61;
  FakeClock::Date = ClockDate{2025, 12, 21};

  char buf[4096];
  ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
  OldDir = buf;
  char tmpl[] = "/tmp/sagepost-board-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  Dir = tmpl;
  ASSERT_EQ(chdir(Dir.c_str()), 0);
}

// Leaves the directory before deleting it; the base class is taken down last, as it was set up
// first.
void BoardTest::TearDown() {
  if (!OldDir.empty() && chdir(OldDir.c_str()) != 0) ADD_FAILURE() << "cannot return to " << OldDir;
  std::error_code ignored;
  if (!Dir.empty()) std::filesystem::remove_all(Dir, ignored);
  DoorTest::TearDown();
}

std::string RowText(int row, int from, int to) {
  std::string s;
  for (int x = from; x <= to; ++x) s += static_cast<char>(ScreenReadCell(LocalScreen, x, row).Char);
  return s;
}

std::vector<int> RowAttributes(int row, int from, int to) {
  std::vector<int> a;
  for (int x = from; x <= to; ++x) a.push_back(ScreenReadCell(LocalScreen, x, row).Attr);
  return a;
}

std::vector<uint8_t> FileBytes(const char* name) {
  std::vector<uint8_t> bytes;
  FILE* f = std::fopen(name, "rb");
  // A missing file gives the same empty result as an empty one.
  if (f == nullptr) return bytes;
  // An int, so that a 0xFF byte is not taken for EOF.
  int c;
  while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
  std::fclose(f);
  return bytes;
}

void PutFileBytes(const char* name, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(name, "wb");
  ASSERT_NE(f, nullptr) << name;
  // With no bytes the file is still created, or cut to zero length, by the open.
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

void ExpectRow(int row, const Painted& p) {
  int to = static_cast<int>(p.Chars.size());
  EXPECT_EQ(RowText(row, 1, to), p.Chars) << "row " << row;
  EXPECT_EQ(RowAttributes(row, 1, to), p.Attrs) << "row " << row;
}
