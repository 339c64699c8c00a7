// The console protocol's bounds: what a door or a console accepts from the
// other side, the screen changes that keep a console's copy in step, and the
// run directory's naming rule.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/attach/attach_protocol.h"
#include "platform/files/rundir.h"

namespace {

Frame FrameOf(uint8_t type, const std::vector<uint8_t>& body) {
  Frame f;
  f.Type = type;
  f.Body = body.data();
  f.Length = static_cast<int>(body.size());
  return f;
}

bool SameCells(const TextScreen& a, const TextScreen& b) {
  for (int y = 0; y < ScreenRows; ++y)
    for (int x = 0; x < ScreenColumns; ++x)
      if (a.Cells[y][x].Char != b.Cells[y][x].Char || a.Cells[y][x].Attr != b.Cells[y][x].Attr) return false;
  return true;
}

struct ScreenEdit {
  const char* Name;
  std::function<void(TextScreen&)> Edit;
};

void PrintTo(const ScreenEdit& e, std::ostream* os) { *os << e.Name; }

class ScreenChanges : public testing::TestWithParam<ScreenEdit> {};

// The console's copy, changed by what the door sends, is the door's screen:
// cells, cursor and the BELs rung meanwhile.
TEST_P(ScreenChanges, BringTheConsolesCopyInStep) {
  TextScreen door;
  for (int y = 0; y < ScreenRows; ++y)
    for (int x = 0; x < ScreenColumns; ++x) door.Cells[y][x] = ScreenCell{static_cast<uint8_t>('A' + (x + y) % 26), 0x1E};
  SentScreen sent;
  TextScreen console;
  console.Bells = 3;
  uint8_t body[MaxScreenBody];
  int first = EncodeScreenChanges(door, sent, body);
  ASSERT_GT(first, 0);
  ASSERT_LE(first, MaxScreenBody);
  ASSERT_TRUE(ApplyScreenChanges(Frame{FrameType::Screen, body, first}, console));
  ASSERT_TRUE(SameCells(door, console));

  GetParam().Edit(door);
  int length = EncodeScreenChanges(door, sent, body);
  ASSERT_GT(length, 0);
  ASSERT_TRUE(ApplyScreenChanges(Frame{FrameType::Screen, body, length}, console));
  EXPECT_TRUE(SameCells(door, console));
  EXPECT_EQ(console.CursorX, door.CursorX);
  EXPECT_EQ(console.CursorY, door.CursorY);
  EXPECT_EQ(console.CursorVisible, door.CursorVisible);
  EXPECT_EQ(console.Bells, 3 + door.Bells);
  // Once sent, the same screen is no news.
  EXPECT_EQ(EncodeScreenChanges(door, sent, body), 0);
}

const ScreenEdit Edits[] = {
    {"OneCell", [](TextScreen& s) { s.Cells[11][39] = ScreenCell{'x', 0x4F}; }},
    {"OnlyTheAttribute", [](TextScreen& s) { s.Cells[0][0].Attr = 0x70; }},
    {"BottomRightCorner", [](TextScreen& s) { s.Cells[24][79] = ScreenCell{0xDB, 0x07}; }},
    {"CellsOneAndTwoApart",
     [](TextScreen& s) {
       for (int x : {3, 5, 8, 11, 12, 79}) s.Cells[23][x] = ScreenCell{'#', 0x70};
     }},
    {"WholeScreenCleared",
     [](TextScreen& s) {
       for (auto& row : s.Cells)
         for (auto& c : row) c = ScreenCell{' ', 0x07};
     }},
    {"CursorOnly",
     [](TextScreen& s) {
       s.CursorX = 80;
       s.CursorY = 25;
     }},
    {"CursorHidden", [](TextScreen& s) { s.CursorVisible = false; }},
    {"BellsOnly", [](TextScreen& s) { s.Bells += 2; }},
    {"ABurstOfBells", [](TextScreen& s) { s.Bells += 255; }},
};
INSTANTIATE_TEST_SUITE_P(Edits, ScreenChanges, testing::ValuesIn(Edits),
                         [](const testing::TestParamInfo<ScreenEdit>& i) { return i.param.Name; });

struct BadBody {
  const char* Name;
  std::vector<uint8_t> Body;
};

void PrintTo(const BadBody& b, std::ostream* os) { *os << b.Name; }

class MalformedScreen : public testing::TestWithParam<BadBody> {};

// A console takes nothing outside the 80x25 screen, and a bad body changes
// nothing at all, not even its good runs.
TEST_P(MalformedScreen, IsRefusedAndChangesNothing) {
  TextScreen console;
  TextScreen before = console;
  EXPECT_FALSE(ApplyScreenChanges(FrameOf(FrameType::Screen, GetParam().Body), console));
  EXPECT_TRUE(SameCells(before, console));
  EXPECT_EQ(console.CursorX, before.CursorX);
  EXPECT_EQ(console.Bells, before.Bells);
}

const BadBody BadBodies[] = {
    {"ShorterThanItsHead", {1, 1, 1}},
    {"CursorColumn81", {81, 1, 1, 0}},
    {"CursorRow0", {1, 0, 1, 0}},
    {"UnknownFlag", {1, 1, 2, 0}},
    {"Row26", {1, 1, 1, 0, 26, 1, 1, 'x', 7}},
    {"Column0", {1, 1, 1, 0, 1, 0, 1, 'x', 7}},
    {"RunPastColumn80", {1, 1, 1, 0, 1, 80, 2, 'x', 7, 'y', 7}},
    {"EmptyRun", {1, 1, 1, 0, 1, 1, 0}},
    {"RunShortOfItsCells", {1, 1, 1, 0, 1, 1, 2, 'x', 7, 'y'}},
    {"HalfARunHead", {1, 1, 1, 0, 1, 1, 1, 'x', 7, 2, 1}},
    {"GoodRunThenBadRun", {1, 1, 1, 0, 1, 1, 1, 'x', 7, 30, 1, 1, 'y', 7}},
};
INSTANTIATE_TEST_SUITE_P(Bodies, MalformedScreen, testing::ValuesIn(BadBodies),
                         [](const testing::TestParamInfo<BadBody>& i) { return i.param.Name; });

TEST(ConsoleFrames, HeadersOutOfBoundsAreMalformedAndPartOfAFrameWaits) {
  struct Case {
    std::vector<uint8_t> Bytes;
    FrameCheck Expected;
  };
  const Case cases[] = {
      {{}, FrameCheck::Incomplete},
      {{2, 0, 1}, FrameCheck::Incomplete},
      {{2, 0, 2, 0, 'a'}, FrameCheck::Incomplete},
      {{2, 0, 1, 0, 'a'}, FrameCheck::Ready},
      {{3, 0, 0, 0}, FrameCheck::Ready},
      {{'G', 'E'}, FrameCheck::Malformed},  // a stranger's first bytes: no need to wait for more
      {{2, 0, MaxConsoleBody + 1, 0}, FrameCheck::Malformed},
      {{2, 0, 0xFF, 0xFF}, FrameCheck::Malformed},
  };
  for (const Case& c : cases) {
    Frame f;
    EXPECT_EQ(PeekFrame(c.Bytes.data(), static_cast<int>(c.Bytes.size()), MaxConsoleBody, f), c.Expected)
        << testing::PrintToString(c.Bytes);
  }
}

TEST(ConsoleFrames, ConsecutiveFramesAreTakenOneByOne) {
  uint8_t buf[64];
  int filled = WriteFrame(FrameType::Keys, reinterpret_cast<const uint8_t*>("ab"), 2, buf, sizeof buf);
  filled += WriteFrame(FrameType::ShellEnded, nullptr, 0, buf + filled, static_cast<int>(sizeof buf) - filled);
  Frame f;
  ASSERT_EQ(PeekFrame(buf, filled, MaxConsoleBody, f), FrameCheck::Ready);
  EXPECT_EQ(f.Type, FrameType::Keys);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.Body), static_cast<size_t>(f.Length)), "ab");
  DropFrame(buf, filled, f);
  ASSERT_EQ(PeekFrame(buf, filled, MaxConsoleBody, f), FrameCheck::Ready);
  EXPECT_EQ(f.Type, FrameType::ShellEnded);
  DropFrame(buf, filled, f);
  EXPECT_EQ(filled, 0);
  EXPECT_EQ(WriteFrame(FrameType::Keys, buf, 61, buf, 64), 0);  // does not fit
}

TEST(ConsoleFrames, KeysAreWholeKeys) {
  struct Case {
    std::vector<uint8_t> Body;
    bool Good;
  };
  const Case cases[] = {
      {{'a'}, true},
      {{0, 0x41}, true},
      {{'y', 0, 0x44, 13}, true},
      {{}, false},
      {{0}, false},
      {{'a', 0}, false},
      {std::vector<uint8_t>(MaxKeysPerFrame, 'k'), true},
      {std::vector<uint8_t>(MaxKeysPerFrame + 1, 'k'), false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CheckKeys(FrameOf(FrameType::Keys, c.Body)), c.Good) << testing::PrintToString(c.Body);
  EXPECT_FALSE(CheckKeys(FrameOf(FrameType::Hello, {'a'})));
}

TEST(ConsoleFrames, HelloIsKnownByItsMagicWhateverTheVersion) {
  uint8_t body[HelloBodySize];
  EncodeHello(7, HelloPurpose::Attach, body);
  std::vector<uint8_t> good(body, body + HelloBodySize);
  uint16_t version = 0;
  HelloPurpose purpose{};
  ASSERT_TRUE(DecodeHello(FrameOf(FrameType::Hello, good), version, purpose));
  EXPECT_EQ(version, 7);
  EXPECT_EQ(purpose, HelloPurpose::Attach);

  std::vector<uint8_t> magic = good, purposeBad = good, shortOne(good.begin(), good.end() - 1);
  magic[0] = 's';
  purposeBad[10] = 3;
  for (const auto& bad : {magic, purposeBad, shortOne})
    EXPECT_FALSE(DecodeHello(FrameOf(FrameType::Hello, bad), version, purpose)) << testing::PrintToString(bad);
  EXPECT_FALSE(DecodeHello(FrameOf(FrameType::Keys, good), version, purpose));
}

TEST(ConsoleFrames, StatusComesBackAsSentAndAnyBadLengthIsRefused) {
  static NodeStatus s, back;
  s.Name = "John \x01 Caller";
  s.Line = "COM1 38400";
  s.MinutesOn = 7;
  s.MinutesLeft = -5;
  s.Doing = NodeActivity::Chat;
  std::string dir = "/srv/bbs/" + std::string(MaxDirectoryLength - 9, 'd');
  std::memcpy(s.Directory, dir.c_str(), dir.size() + 1);
  std::vector<uint8_t> body(MaxDoorBody);
  int n = EncodeStatus(s, body.data(), MaxDoorBody);
  ASSERT_GT(n, 0);
  body.resize(static_cast<size_t>(n));
  ASSERT_TRUE(DecodeStatus(FrameOf(FrameType::Status, body), back));
  EXPECT_EQ(back.Name, s.Name);
  EXPECT_EQ(back.Line, s.Line);
  EXPECT_EQ(back.MinutesOn, 7);
  EXPECT_EQ(back.MinutesLeft, -5);
  EXPECT_EQ(back.Doing, NodeActivity::Chat);
  EXPECT_EQ(std::string(back.Directory), dir);

  // Each of these is the good body with one thing wrong.
  std::vector<uint8_t> trailing = body, cut = body, doing = body, nameTooLong = body, nulInDir = body;
  trailing.push_back(0);
  cut.pop_back();
  doing[4] = 3;
  nameTooLong[5] = 0xFF;
  nulInDir[nulInDir.size() - 3] = 0;
  for (const auto& bad : {trailing, cut, doing, nameTooLong, nulInDir})
    EXPECT_FALSE(DecodeStatus(FrameOf(FrameType::Status, bad), back));
}

TEST(ConsoleFrames, ShellDirectoryIsOnePathWithoutNul) {
  char path[MaxDirectoryLength + 1];
  std::vector<uint8_t> good = {'/', 't', 'm', 'p'};
  ASSERT_TRUE(DecodeDirectory(FrameOf(FrameType::RunShell, good), path, sizeof path));
  EXPECT_STREQ(path, "/tmp");
  const std::vector<uint8_t> bad[] = {{}, {'/', 0, 'x'}, std::vector<uint8_t>(MaxDirectoryLength + 1, 'd')};
  for (const auto& b : bad) EXPECT_FALSE(DecodeDirectory(FrameOf(FrameType::RunShell, b), path, sizeof path));
}

TEST(RunDirectory, FollowsTheEnvironmentsRule) {
  struct Case {
    const char* RunDir;
    const char* Xdg;
    const char* Expected;
  };
  const Case cases[] = {
      {"/srv/run", "/run/user/1000", "/srv/run"},
      {"run", nullptr, "/home/bbs/run"},  // relative to where it was looked up
      {"", "/run/user/1000", "/run/user/1000/sagepost"},
      {nullptr, "/run/user/1000", "/run/user/1000/sagepost"},
      {nullptr, "", "/tmp/sagepost-1000"},
      {nullptr, nullptr, "/tmp/sagepost-1000"},
  };
  for (const Case& c : cases) {
    RunDirectory dir;
    ASSERT_TRUE(RunDirectoryPathFrom(c.RunDir, c.Xdg, 1000, "/home/bbs", dir));
    EXPECT_STREQ(dir.Path, c.Expected);
  }
  RunDirectory dir;
  std::string huge(PathCapacity, 'x');
  EXPECT_FALSE(RunDirectoryPathFrom(huge.c_str(), nullptr, 0, "/", dir));
}

// A sysop's console looks where the environment names, else in the XDG
// directory and in the /tmp one alike, each once.
TEST(RunDirectory, ConsolesLookInBothDirectoriesUnlessOneIsNamed) {
  struct Case {
    const char* RunDir;
    const char* Xdg;
    std::vector<std::string> Expected;
  };
  const Case cases[] = {
      {"/srv/run", "/run/user/1000", {"/srv/run"}},
      {nullptr, "/run/user/1000", {"/run/user/1000/sagepost", "/tmp/sagepost-1000"}},
      {"", "", {"/tmp/sagepost-1000"}},
      {nullptr, nullptr, {"/tmp/sagepost-1000"}},
      {nullptr, "/tmp", {"/tmp/sagepost", "/tmp/sagepost-1000"}},
  };
  for (const Case& c : cases) {
    RunDirectory dirs[MaxRunDirectories];
    const int n = RunDirectoriesToLookInFrom(c.RunDir, c.Xdg, 1000, "/home/bbs", dirs);
    std::vector<std::string> got;
    for (int i = 0; i < n; ++i) got.push_back(dirs[i].Path);
    EXPECT_EQ(got, c.Expected) << (c.Xdg != nullptr ? c.Xdg : "(no XDG_RUNTIME_DIR)");
  }
  RunDirectory dirs[MaxRunDirectories];
  EXPECT_EQ(RunDirectoriesToLookInFrom(nullptr, std::string(PathCapacity, 'x').c_str(), 0, "/", dirs), 0);
}

TEST(RunDirectory, SocketNamesGiveTheirPid) {
  EXPECT_EQ(PidOfSocketName("sagepost-4711.sock"), 4711);
  for (const char* name : {"sagepost-.sock", "sagepost-4711.sock.old", "sagepost-47x1.sock", "sagepost-0.sock",
                           "sagepost-04711.sock", "sagepost-99999999999.sock", "other-4711.sock", "sagepost-4711"})
    EXPECT_EQ(PidOfSocketName(name), 0) << name;
  RunDirectory dir;
  std::snprintf(dir.Path, sizeof dir.Path, "/%s", std::string(80, 'd').c_str());
  char path[200];
  EXPECT_TRUE(ConsoleSocketPath(dir, 4711, path, sizeof path));
  std::snprintf(dir.Path, sizeof dir.Path, "/%s", std::string(100, 'd').c_str());
  EXPECT_FALSE(ConsoleSocketPath(dir, 4711, path, sizeof path));  // longer than a socket's address takes
}

}  // namespace
