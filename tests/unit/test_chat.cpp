// The chat's word wrap and half-screen scroll: what each sends to the caller,
// what it hands on to the next line and how the sysop's screen looks after.
#include <string>

#include "callctl/chat.h"
#include "console/console.h"
#include "test_serial_line.h"

namespace {

std::string Rubs(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "\b \b";
  return s;
}

std::string Trimmed(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

class ChatTest : public LineTest {
 protected:
  void SetUp() override {
    LineTest::SetUp();
    Open("com");
    DoorState.BaudRate = 2400;
    DoorState.GraphicsMode = false;  // no colour sequences between the characters
  }
  static std::string Sent() {
    FlushOutput();
    std::string s = MemoryLine::Sent;
    MemoryLine::Sent.clear();
    return s;
  }
  // The row's cells hold the text from column 1; the cursor stands after it.
  static void Put(int row, const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i)
      ScreenWriteCell(LocalScreen, static_cast<int>(i) + 1, row, ScreenCell{static_cast<uint8_t>(text[i]), 0x07});
    ScreenGotoXY(LocalScreen, static_cast<int>(text.size()) + 1, row);
  }
};

struct WrapCase {
  const char* Name;
  std::string Line;  // 79 characters, the cursor at column 80 after them
  char Typed;
  std::string Carried, Sent, RowAfter;
};

void PrintTo(const WrapCase& c, std::ostream* os) { *os << c.Name; }

class TakeWrappedWordTest : public ChatTest, public testing::WithParamInterface<WrapCase> {};

TEST_P(TakeWrappedWordTest, RubsTheLastWordOutAndCarriesItOn) {
  const WrapCase& w = GetParam();
  ASSERT_EQ(w.Line.size(), 79u);
  Put(3, w.Line);
  Text carried("left over");
  TakeWrappedWord(Text(w.Line), static_cast<uint8_t>(w.Typed), carried);
  EXPECT_EQ(std::string(carried.View()), w.Carried);
  EXPECT_EQ(Sent(), w.Sent);
  EXPECT_EQ(Trimmed(Row(3)), w.RowAfter);
}

const std::string Xs(70, 'x'), X69(69, 'x');

INSTANTIATE_TEST_SUITE_P(
    Lines, TakeWrappedWordTest,
    testing::Values(
        WrapCase{"ATypedBlankIsDroppedAndMovesNothing", Xs + " wordwrap", ' ', "", "", Xs + " wordwrap"},
        WrapCase{"NoBlankKeepsTheLineAndStartsTheNextWithTheKey", std::string(79, 'y'), 'z', "z", "\r\n",
                 std::string(79, 'y')},
        WrapCase{"TheWordAfterTheLastBlankMovesWithTheKey", X69 + " word wrap", 's', "wraps", Rubs(5),
                 X69 + " word"},
        WrapCase{"ALastBlankIsRubbedOutAlone", std::string(78, 'b') + " ", 'q', "q", Rubs(1), std::string(78, 'b')},
        WrapCase{"ABlankInColumnOneCountsHere", " " + std::string(78, 'a'), 'c', std::string(78, 'a') + "c",
                 Rubs(79), ""}),
    [](const testing::TestParamInfo<WrapCase>& p) { return std::string(p.param.Name); });

struct EchoCase {
  const char* Name;
  std::string Line;  // from column 1; the cursor stands after it
  char Typed;
  std::string Sent, RowAfter, NextRow;
};

void PrintTo(const EchoCase& c, std::ostream* os) { *os << c.Name; }

class EchoWrappedTest : public ChatTest, public testing::WithParamInterface<EchoCase> {};

TEST_P(EchoWrappedTest, WrapsAWholeWordAtColumn80) {
  const EchoCase& e = GetParam();
  Put(5, e.Line);
  EchoWrapped(static_cast<uint8_t>(e.Typed));
  EXPECT_EQ(Sent(), e.Sent);
  EXPECT_EQ(Trimmed(Row(5)), e.RowAfter);
  EXPECT_EQ(Trimmed(Row(6)), e.NextRow);
}

const std::string As(75, 'a');

INSTANTIATE_TEST_SUITE_P(
    Lines, EchoWrappedTest,
    testing::Values(
        EchoCase{"BeforeColumn80TheKeyIsWritten", "Hello", '!', "!", "Hello!", ""},
        EchoCase{"AtColumn80TheWordMovesToTheNextLine", As + " wra", 'p', Rubs(3) + " \r\nwrap", As, "wrap"},
        EchoCase{"NoBlankLetsTheLineWrapByItself", std::string(79, 'n'), 'o', "o", std::string(79, 'n') + "o", ""},
        EchoCase{"ABlankInColumnOneDoesNotCount", " " + std::string(78, 'm'), 'o', "o",
                 " " + std::string(78, 'm') + "o", ""}),
    [](const testing::TestParamInfo<EchoCase>& p) { return std::string(p.param.Name); });

struct ScrollCase {
  const char* Name;
  ChatSide Side;
  int First;          // the half's first row
  const char* Colour;  // the half's colour sequence
};

void PrintTo(const ScrollCase& c, std::ostream* os) { *os << c.Name; }

class ScrollChatHalfTest : public ChatTest, public testing::WithParamInterface<ScrollCase> {};

// Rows 1-21 hold their own numbers; the half's last four come to its top.
TEST_P(ScrollChatHalfTest, TheLastFourRowsMoveToTheTopAndTheRestIsBlank) {
  const ScrollCase& c = GetParam();
  DoorState.GraphicsMode = true;
  for (int row = 1; row <= 21; ++row) Put(row, "row " + std::to_string(row));
  ScreenGotoXY(LocalScreen, 1, c.First + 9);
  ScrollChatHalf(c.Side);

  for (int row = 1; row <= 21; ++row) {
    const bool inHalf = row >= c.First && row < c.First + 10;
    std::string expected = "row " + std::to_string(row);
    if (inHalf) expected = row < c.First + 4 ? "row " + std::to_string(row + 6) : "";
    EXPECT_EQ(Trimmed(Row(row)), expected) << "row " << row;
  }
  EXPECT_EQ(ScreenReadCell(LocalScreen, 1, c.First).Attr, c.Side == ChatSide::Sysop ? 0x0F : 0x0B);

  // The half is blanked line by line from its top, then the four rows go out
  // as 320 characters in the half's colour, from its first row.
  const std::string sent = Sent();
  const std::string top = "\x1B[" + std::to_string(c.First) + ";1H";
  EXPECT_EQ(sent.rfind(top, 0), 0u) << sent;
  size_t blanked = 0;
  for (size_t at = sent.find("\x1B[K"); at != std::string::npos; at = sent.find("\x1B[K", at + 1)) ++blanked;
  EXPECT_EQ(blanked, 10u);
  std::string rows;
  for (int row = c.First + 6; row < c.First + 10; ++row) {
    std::string r = "row " + std::to_string(row);
    rows += r + std::string(80 - r.size(), ' ');
  }
  const std::string tail = top + c.Colour + rows;
  ASSERT_GE(sent.size(), tail.size());
  EXPECT_EQ(sent.substr(sent.size() - tail.size()), tail);
}

INSTANTIATE_TEST_SUITE_P(Halves, ScrollChatHalfTest,
                         testing::Values(ScrollCase{"Sysop", ChatSide::Sysop, 1, "\x1B[0;1;37;40m"},
                                         ScrollCase{"Caller", ChatSide::Caller, 12, "\x1B[0;1;36;40m"}),
                         [](const testing::TestParamInfo<ScrollCase>& p) { return std::string(p.param.Name); });

}  // namespace
