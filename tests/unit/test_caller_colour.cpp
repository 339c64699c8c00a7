// What the caller's terminal is told of colour. SetColour sends its sequence
// only when the terminal has another colour, as far as the line knows; what
// may change the terminal otherwise makes the line forget it.
//
// And the caller's screens do not change for it. Every screen the door draws
// is driven twice, key by key, through the door's own main flow on an
// in-memory line: once as a door that remembers no colour (every SetColour
// sends its sequence) and once as the door is. The two byte streams are fed
// to a terminal emulator (libvterm, through the end-to-end harness's screen)
// as an ANSI-BBS terminal and as an xterm-like one reads them, and at every
// key, and at the end, every cell of the caller's 80x25 screen (glyph,
// colours, blink) and the cursor must be the same.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "board/board.h"
#include "board/mainflow.h"
#include "console/console.h"
#include "console/probes.h"
#include "harness/vtscreen.h"
#include "platform/runtime/idle.h"
#include "platform/runtime/wake.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/shell.h"
#include "test_serial_line.h"

namespace {

constexpr char RipProbe[] = "\x1B[!\b \b\b \b\b \b";
constexpr char AnsiProbe[] = "\x1B[6n\b \b\b \b\b \b\b \b";
constexpr char White[] = "\x1B[0;1;37;40m", Yellow[] = "\x1B[0;1;33;40m", Grey[] = "\x1B[0;37;40m";

struct KnownCase {
  const char* Name;
  const char* Charset;  // SAGEPOST_CHARSET
  void (*Between)();    // what the door does between two SetColour(15, 0)
  std::string Sent;     // all the caller gets, both colours included
};

class CallerColourTest : public LineTest, public testing::WithParamInterface<KnownCase> {};

TEST_P(CallerColourTest, IsSentAgainOnlyWhenTheTerminalMayHaveAnother) {
  const KnownCase& c = GetParam();
  if (c.Charset != nullptr) setenv("SAGEPOST_CHARSET", c.Charset, 1);
  Open("fd:3");
  DoorState.BaudRate = 38400;
  SetColour(15, 0);
  c.Between();
  SetColour(15, 0);
  FlushOutput();
  EXPECT_EQ(MemoryLine::Sent, c.Sent);
  EXPECT_EQ(LocalAttribute(), 0x0F) << "the sysop's screen takes every colour as before";
}

INSTANTIATE_TEST_SUITE_P(
    Between, CallerColourTest,
    testing::Values(
        KnownCase{"Nothing", nullptr, [] {}, White},
        KnownCase{"CharactersAndLineMoves", nullptr, [] { WriteText("ab\xB0\r\n\b"); },
                  std::string(White) + "ab\xB0\r\n\b"},
        KnownCase{"AnotherColour", nullptr, [] { SetColour(14, 0); },
                  std::string(White) + Yellow + White},
        KnownCase{"TheSameColourWithBlinkAsABackground", nullptr, [] { SetColour(15, 8); },
                  std::string(White) + "\x1B[0;5;1;37;40m" + White},
        KnownCase{"ALineEnd", nullptr, [] { WriteLine("x"); },
                  std::string(White) + "x" + Grey + "\r\n" + White},
        KnownCase{"ACursorMove", nullptr, [] { MoveCursor(5, 7); }, std::string(White) + "\x1B[7;5H"},
        KnownCase{"AClear", nullptr, [] { ClearScreen(); }, std::string(White) + "\x1B[2J\x1B[H" + White},
        KnownCase{"AFormFeed", nullptr, [] { WriteText("\f"); }, std::string(White) + "\f" + White},
        KnownCase{"ASequenceOfItsOwn", nullptr, [] { WriteText("\x1B[31m"); },
                  std::string(White) + "\x1B[31m" + White},
        KnownCase{"ALoneEscape", nullptr, [] { WriteText("\x1B"); }, std::string(White) + "\x1B" + White},
        KnownCase{"ABell", nullptr, [] { WriteText("\x07"); }, std::string(White) + "\x07" + White},
        KnownCase{"ADelete", nullptr, [] { WriteText("\x7F"); }, std::string(White) + "\x7F" + White},
        // On an 8-bit terminal 0x9B is CSI; as UTF-8 it goes out as the glyph "¢".
        KnownCase{"AC1ByteOnCp437", nullptr, [] { WriteText("\x9B"); }, std::string(White) + "\x9B" + White},
        KnownCase{"AC1ByteOnUtf8", "utf-8", [] { WriteText("\x9B"); }, std::string(White) + "\u00A2"},
        KnownCase{"AProbe", nullptr, [] { DetectRip(); }, std::string(White) + RipProbe + White},
        KnownCase{"ForgetCallerColour", nullptr, [] { ForgetCallerColour(); }, std::string(White) + White}),
    [](const testing::TestParamInfo<KnownCase>& p) { return std::string(p.param.Name); });

class CallerColourLine : public LineTest {};

TEST_F(CallerColourLine, ASequenceTheLineCouldNotSendWholeIsSentAgain) {
  Open("fd:3");
  DoorState.BaudRate = 38400;
  MemoryLine::FullAttempts = 2200;  // the first byte waits past its budget and is dropped
  SetColour(15, 0);
  FlushOutput();
  EXPECT_EQ(MemoryLine::Sent, std::string(White).substr(1));
  SetColour(15, 0);
  FlushOutput();
  EXPECT_EQ(MemoryLine::Sent, std::string(White).substr(1) + White);
}

// One thing typed: caller's bytes on the line, or the sysop's keys.
struct Step {
  bool Sysop = false;
  std::string Keys;     // ordinary keys, all at once
  uint8_t Extended = 0;  // a sysop key's scan code instead
};

// Keys typed one at a time, each waited for, so that every echo is a screen of its own.
std::vector<Step> Typed(bool sysop, std::string_view keys) {
  std::vector<Step> steps;
  for (char k : keys) steps.push_back(Step{sysop, std::string(1, k), 0});
  return steps;
}
std::vector<Step> Caller(std::string_view keys) { return Typed(false, keys); }
std::vector<Step> Sysop(std::string_view keys) { return Typed(true, keys); }
std::vector<Step> Key(uint8_t scanCode) { return {Step{true, "", scanCode}}; }
// Keys that come at once, as pasted text does.
std::vector<Step> Pasted(std::string_view keys) { return {Step{false, std::string(keys), 0}}; }

std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
std::vector<Step> Times(int n, const std::vector<Step>& s) {
  std::vector<Step> all;
  for (int i = 0; i < n; ++i) all = all + s;
  return all;
}

struct ScreensCase {
  const char* Name;
  bool Graphics = true;
  bool Utf8 = false;        // SAGEPOST_CHARSET=utf-8 and a terminal that reads it
  bool RipTerminal = false;  // answers the RIP probe
  bool AnsiAnswer = false;   // answers the ANSI probe (chat without colour)
  std::vector<Step> Steps;   // from the first add question on
};
void PrintTo(const ScreensCase& c, std::ostream* os) { *os << c.Name; }

// What one run of the door sent to the caller, and where in it each key was typed.
struct Stream {
  std::string Bytes;
  std::vector<size_t> Marks;
};

bool EndsWith(const std::string& s, std::string_view tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The keys are typed by the door's sleep: each time the door would sleep
// with nothing left to read (a probe's wait aside), the next step is typed
// and the bytes sent so far are marked.
struct Typist {
  static inline const ScreensCase* Case = nullptr;
  static inline size_t Next = 0;
  static inline size_t ProbeAnswered = std::string::npos;
  static inline long Spins = 0;
  static inline Stream Got;
  static inline std::string Out;  // the file the child leaves its stream in

  static void BeforeSleep() {
    const std::string& sent = MemoryLine::Sent;  // the line's own hook has just sent everything
    bool rip = EndsWith(sent, RipProbe), ansi = EndsWith(sent, AnsiProbe);
    if (rip || ansi) {
      // A probe waits for its answer: the answer comes, or the wait runs out.
      if (ProbeAnswered != sent.size()) {
        ProbeAnswered = sent.size();
        if (rip && Case->RipTerminal) MemoryLine::Receive("RIPSCRIP015400");
        if (ansi && Case->AnsiAnswer) MemoryLine::Receive("\x1B[1;1R");
        WakeIdle();
      }
      return;
    }
    if (LocalKeyPressed() || ByteReceived()) {
      if (++Spins > 1000000) EndProgram(98);  // a key the door never takes
      return;
    }
    if (Next == Case->Steps.size()) EndProgram(0);  // every key typed: the screen as it stands is the last
    Got.Marks.push_back(sent.size());
    const Step& s = Case->Steps[Next++];
    if (s.Extended != 0)
      PushExtendedKey(s.Extended);
    else if (s.Sysop)
      PushLocalKeys(reinterpret_cast<const uint8_t*>(s.Keys.data()), static_cast<int>(s.Keys.size()));
    else
      MemoryLine::Receive(s.Keys);
    WakeIdle();  // a chat with nobody typing sleeps without a deadline
  }

  static void AtEnd() {
    FlushOutput();
    Got.Bytes = MemoryLine::Sent;
    Got.Marks.push_back(Got.Bytes.size());
    EXPECT_EQ(Next, Case->Steps.size()) << "the door ended before every key was typed";
    std::ofstream out(Out, std::ios::binary);
    for (size_t m : Got.Marks) out << m << ' ';
    out << '\n' << Got.Bytes;
  }
};

struct StandInShell {
  static void Run(const char*, bool (*)()) { FlushOutput(); }
  static inline const ShellBackend Backend{Run};
};

Stream ReadStream(const std::string& path) {
  Stream s;
  std::ifstream in(path, std::ios::binary);
  std::string marks;
  std::getline(in, marks);
  std::istringstream m(marks);
  for (size_t at; m >> at;) s.Marks.push_back(at);
  s.Bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return s;
}

Posting MakePosting(const char* from, const char* to, const char* date, std::string_view text) {
  Posting p;
  p.From = from;
  p.To = to;
  p.Date = date;
  p.Text = Text(text);
  return p;
}

// Postings that reach every way the board has of writing one: colour codes
// in runs and one after another, a code that ends the line early, backticks
// that are no code, a From and a To too long for their dashes, a text of 75
// visible characters, CP437 letters and the bytes 0x80-0x9F.
void WriteBoard() {
  BoardRecord board;
  board.Postings[0] = MakePosting("Orrin Vale", "SYSOP", " 8/10/95",
                                  "`%T`7han`8ks `%F`7o`8r `%T`7ryi`8ng `%o`7u`8t `%S`7ageP`8ost`@!");
  board.Postings[1] = MakePosting("A Very Long Name Indeed Here", "ALL", " 8/11/95", "Plain words, no colour");
  board.Postings[2] = MakePosting("Ann", "Someone With A Long Name!", "12/24/95", "Ends `^early here");
  board.Postings[3] = MakePosting("Zo\x82", "Caf\x82", " 1/ 2/96", "Caf\x82 \x9B" "31m \x9D yen, \x84t\x82");
  board.Postings[4] = MakePosting("Bo", "Al", " 2/ 3/96", "`1b`2l`3u`4e`5s`6!`7`8`9`0`!`@`#`$`%done");
  board.Postings[5] = MakePosting("Cy", "ALL", " 3/ 4/96", " ");
  board.Postings[6] = MakePosting("Di", "ALL", " 4/ 5/96", "a`zb``c `");
  board.Postings[7] = MakePosting("Ed", "ALL", " 5/ 6/96", std::string(74, 'x') + "!");
  board.Postings[8] = MakePosting("Flo", "ALL", "10/10/199", "`$Yellow `#and `!cyan`%");
  uint8_t bytes[BoardBytes];
  EncodeBoard(board, bytes);
  std::ofstream(BoardFileName, std::ios::binary).write(reinterpret_cast<const char*>(bytes), BoardBytes);
}

// Where two screens first differ, or "" when they are the same.
std::string FirstDifference(const Screen& a, const Screen& b) {
  for (int row = 1; row <= a.Rows; ++row) {
    for (int col = 1; col <= a.Cols; ++col) {
      Cell x = CellAt(a, row, col), y = CellAt(b, row, col);
      if (x.Glyph != y.Glyph || x.Attr() != y.Attr()) {
        char where[160];
        std::snprintf(where, sizeof where, "row %d column %d: U+%04X attribute %02X against U+%04X attribute %02X", row,
                      col, static_cast<unsigned>(x.Glyph), x.Attr(), static_cast<unsigned>(y.Glyph), y.Attr());
        return where;
      }
    }
  }
  CursorPos p = CursorAt(a), q = CursorAt(b);
  if (p.Row != q.Row || p.Col != q.Col)
    return "the cursor: row " + std::to_string(p.Row) + " column " + std::to_string(p.Col) + " against row " +
           std::to_string(q.Row) + " column " + std::to_string(q.Col);
  return "";
}

class CallerScreens : public LineTest, public testing::WithParamInterface<ScreensCase> {
 protected:
  void SetUp() override {
    LineTest::SetUp();
    Home = std::filesystem::current_path();
    char tmpl[] = "/tmp/sagepost-screens-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    Dir = tmpl;
    std::filesystem::current_path(Dir);
  }
  void TearDown() override {
    std::filesystem::current_path(Home);
    std::filesystem::remove_all(Dir);
    LineTest::TearDown();
  }

  // The whole call in a child process, which the door's end (or the last
  // key) ends; its stream comes back through a file.
  Stream Run(bool remember) {
    const ScreensCase& c = GetParam();
    const std::string out = (Dir / (remember ? "remembered" : "forgotten")).string();
    WriteBoard();  // the same board for both: the first run's posting is in the file
    int code = EndInChild(
        [&] {
          if (c.Utf8) setenv("SAGEPOST_CHARSET", "utf-8", 1);
          Open("com");
          DoorState.BaudRate = 38400;
          DoorState.GraphicsMode = c.Graphics;
          DoorState.UserName = "Test Caller";
          DoorState.Alias = "Johnny";
          DoorState.MinutesLeft = 60;
          FakeClock::Date = ClockDate{1995, 8, 10};
          RememberCallerColour(remember);
          SetShellBackend(&StandInShell::Backend);
          Typist::Case = &c;
          Typist::Out = out;
          AddBeforeSleep(Typist::BeforeSleep);
          RunDoor();
        },
        Typist::AtEnd);
    EXPECT_EQ(code, 0);
    return ReadStream(out);
  }

  std::filesystem::path Home, Dir;
};

TEST_P(CallerScreens, AreTheSameWhetherTheDoorRemembersTheColourOrNot) {
  const ScreensCase& c = GetParam();
  const Stream before = Run(false), after = Run(true);
  ASSERT_EQ(before.Marks.size(), c.Steps.size() + 1);
  ASSERT_EQ(after.Marks.size(), before.Marks.size()) << "both doors waited for the same keys";
  if (c.Graphics)
    EXPECT_LT(after.Bytes.size(), before.Bytes.size()) << "colours already in force are not sent again";
  else
    EXPECT_EQ(after.Bytes, before.Bytes) << "without colour nothing is left out";

  for (bool clearHomes : {true, false}) {
    SCOPED_TRACE(clearHomes ? "an ANSI-BBS terminal" : "an xterm-like terminal");
    Screen old, now;
    for (Screen* s : {&old, &now}) {
      ScreenOpen(*s, 25, 80, ScreenFeed::Cp437, -1);
      s->ClearHomes = clearHomes;
      s->CallerUtf8 = c.Utf8;
    }
    size_t fromOld = 0, fromNow = 0;
    for (size_t k = 0; k < before.Marks.size(); ++k) {
      ScreenFeedBytes(old, std::string_view(before.Bytes).substr(fromOld, before.Marks[k] - fromOld));
      ScreenFeedBytes(now, std::string_view(after.Bytes).substr(fromNow, after.Marks[k] - fromNow));
      fromOld = before.Marks[k];
      fromNow = after.Marks[k];
      std::string difference = FirstDifference(old, now);
      ASSERT_EQ(difference, "") << (k < c.Steps.size() ? "before key " + std::to_string(k + 1) : "at the end")
                                << "\nwithout remembered colours:\n" << ScreenDump(old) << "as the door is:\n"
                                << ScreenDump(now);
    }
    ScreenClose(old);
    ScreenClose(now);
  }
}

constexpr uint8_t Esc = 27;
const std::string Long = "the quick brown fox jumps over the lazy dog and keeps on running far away from here";
const std::string Unbroken(85, 'w');

// The posting dialogue from the add question to the board drawn again:
// name or alias, the addressee with a slip rubbed out, a text with colour
// codes turned down and typed again, and the question after the new board.
std::vector<Step> Dialogue() {
  return Caller("ya") + Caller("Bx\bob\r") + Caller("Hello `4wor\b\bld`% and `!more\r") + Caller("n") +
         Caller("Second `#try\r") + Caller("y");
}

std::vector<Step> SplitChat() {
  return Key(ScanCode::F10) + Sysop("Hello caller") + Caller("hi sysop") + Caller("\x1B[31mred?") + Caller("\f\b\b") +
         Sysop(Long) + Caller(Unbroken) + Times(12, Caller("\r")) + Sysop("\r\r\r\r\r\r\r\r\r\rmore") +
         Key(ScanCode::Home) + Key(ScanCode::F7) + Caller("\x07\t\x1B") + Sysop(" \b\bx") +
         // A string the caller's terminal takes in (a title, a device control) around the door's colours.
         Caller("\x1B]0;title") + Sysop("ab") + Caller("cd") + Sysop("ef") + Caller("\x07gh") + Sysop("ij") +
         Caller("\x1BPq") + Sysop("kl") + Caller("\x1B\\mn") + Sysop("\x1B");
}

std::vector<Step> PlainChat() {
  return Key(ScanCode::F10) + Sysop("Hello caller") + Caller("hi \x1B[32mgreen") + Caller("\f") + Sysop(Long) +
         Caller(Unbroken) + Caller("\r\b\b") + Sysop(" \b") + Sysop("\x1B");
}

INSTANTIATE_TEST_SUITE_P(
    EveryScreen, CallerScreens,
    testing::Values(
        ScreensCase{"BoardAndDialogue", true, false, false, false, Dialogue() + Caller("n")},
        ScreensCase{"BoardAndDialogueWithoutColour", false, false, false, false, Dialogue() + Caller("n")},
        ScreensCase{"BoardAndDialogueOnUtf8", true, true, false, false, Dialogue()},
        ScreensCase{"RipTerminal", true, false, true, false, Dialogue()},
        ScreensCase{"PastedKeys", true, false, false, false,
                    Caller("ya") + Pasted("Someone\r") + Pasted("Pasted `2green `%and white\r") + Caller("y")},
        ScreensCase{"SplitChatAndBack", true, false, false, false, SplitChat() + Caller("n")},
        ScreensCase{"SplitChatWithoutColour", false, false, false, true, SplitChat()},
        ScreensCase{"PlainChatAndBack", false, false, false, false, PlainChat() + Caller("n")},
        ScreensCase{"ShellAtTheQuestion", true, false, false, false, Key(ScanCode::AltD) + Caller("ya")},
        ScreensCase{"ShellWhileTyping", true, false, false, false,
                    Caller("yn") + Caller("Bo") + Key(ScanCode::AltD) + Caller("b\r") + Caller("After `6brown") +
                        Key(ScanCode::AltD) + Caller("\r")},
        ScreensCase{"ShellInChat", true, false, false, false,
                    Key(ScanCode::F10) + Sysop("typing") + Caller("and more") + Key(ScanCode::AltD) + Sysop(" back") +
                        Sysop("\x1B")},
        ScreensCase{"ShellWithoutColour", false, false, false, false, Key(ScanCode::AltD) + Caller("y")},
        ScreensCase{"TimeRunsOut", true, false, false, false, Times(12, Key(ScanCode::F6))},
        ScreensCase{"SysopEndsTheCall", true, false, false, false, Caller("y") + Key(ScanCode::F9)}),
    [](const testing::TestParamInfo<ScreensCase>& p) { return std::string(p.param.Name); });

}  // namespace
