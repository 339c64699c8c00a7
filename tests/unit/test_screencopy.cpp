// Saving the local screen's cells and sending a saved screen back to both
// sides: the buffer's layout, the repaint's bytes and where it leaves things.
#include <string>

#include "callctl/screencopy.h"
#include "console/console.h"
#include "test_serial_line.h"

namespace {

class ScreenCopyTest : public LineTest {
 protected:
  void SetUp() override {
    LineTest::SetUp();
    Open("com");
    DoorState.BaudRate = 2400;
  }
  static std::string Sent() {
    FlushOutput();
    std::string s = MemoryLine::Sent;
    MemoryLine::Sent.clear();
    return s;
  }
};

TEST_F(ScreenCopyTest, ARegionIsCopiedRowAfterRowAndBackToTheSamePlace) {
  for (int y = 1; y <= 25; ++y)
    for (int x = 1; x <= 80; ++x)
      ScreenWriteCell(LocalScreen, x, y, ScreenCell{static_cast<uint8_t>('A' + (x + y) % 26), static_cast<uint8_t>(y)});
  ScreenCell region[6];
  SaveScreenRegion(3, 2, 5, 3, region);
  const char expected[] = {'F', 'G', 'H', 'G', 'H', 'I'};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(region[i].Char, expected[i]) << i;
    EXPECT_EQ(region[i].Attr, i < 3 ? 2 : 3) << i;
  }
  for (int i = 0; i < 6; ++i) region[i] = ScreenCell{'*', 0x4E};
  RestoreScreenRegion(3, 2, 5, 3, region);
  EXPECT_EQ(Row(2, 1, 7), "DE***IJ");
  EXPECT_EQ(Row(3, 1, 7), "EF***JK");
  EXPECT_EQ(ScreenReadCell(LocalScreen, 5, 3).Attr, 0x4E);

  // Rectangles off the screen, empty or larger than the buffer change nothing.
  struct Bad {
    int X1, Y1, X2, Y2;
  };
  for (Bad b : {Bad{0, 1, 2, 1}, Bad{79, 25, 81, 25}, Bad{5, 3, 4, 3}, Bad{1, 1, 7, 1}, Bad{1, 24, 3, 26}}) {
    RestoreScreenRegion(b.X1, b.Y1, b.X2, b.Y2, region);
    ScreenCell probe[6] = {};
    SaveScreenRegion(b.X1, b.Y1, b.X2, b.Y2, probe);
    EXPECT_EQ(probe[0].Char, ' ') << b.X1 << "," << b.Y1 << "-" << b.X2 << "," << b.Y2;
  }
  EXPECT_EQ(Row(1, 1, 7), "CDEFGHI");
}

struct RepaintCase {
  const char* Name;
  bool Graphics;
};

class RepaintTest : public ScreenCopyTest, public testing::WithParamInterface<RepaintCase> {};

// A screen of blanks in yellow on blue but for its first cells, and a cell at
// row 23, column 79 that must not be sent.
TEST_P(RepaintTest, SendsRowsOneTo23CellByCellWithAColourWhereTheAttributeChanges) {
  DoorState.GraphicsMode = GetParam().Graphics;
  static ScreenCell saved[SavedScreenCells];
  for (ScreenCell& c : saved) c = ScreenCell{' ', 0x1E};
  saved[0] = ScreenCell{'A', 0x00};   // attribute 0: no sequence before it
  saved[1] = ScreenCell{'B', 0x00};
  saved[2] = ScreenCell{'C', 0x8C};   // blinking light red
  saved[22 * 80 + 78] = ScreenCell{'X', 0x4F};
  saved[22 * 80 + 79] = ScreenCell{'Y', 0x4F};
  saved[24 * 80] = ScreenCell{'S', 0x70};  // the status area is not sent
  for (int x = 1; x <= 80; ++x) ScreenWriteCell(LocalScreen, x, 23, ScreenCell{'z', 0x07});

  RepaintSavedScreen(saved, 12, 22, 3, 0);
  std::string sent = Sent();

  std::string cells = "AB" + std::string(GetParam().Graphics ? "\x1B[0;5;1;31;40m" : "") + "C" +
                      std::string(GetParam().Graphics ? "\x1B[0;1;33;44m" : "") + std::string(22 * 80 + 78 - 3, ' ');
  std::string expected = GetParam().Graphics
                             ? "\x1B[0;36;40m\x1B[2J\x1B[H" + cells + "\x1B[0;36;40m \b\x1B[22;12H"
                             : "\f" + cells + " \b";
  EXPECT_EQ(sent, expected);

  // The sysop's screen is rebuilt the same way; row 23's last cells stay cleared.
  EXPECT_EQ(ScreenReadCell(LocalScreen, 1, 1).Char, 'A');
  EXPECT_EQ(ScreenReadCell(LocalScreen, 79, 23).Char, ' ');
  EXPECT_EQ(ScreenReadCell(LocalScreen, 80, 23).Char, ' ');
  if (GetParam().Graphics) {
    EXPECT_EQ(ScreenReadCell(LocalScreen, 3, 1).Attr, 0x8C);
    EXPECT_EQ(ScreenReadCell(LocalScreen, 40, 10).Attr, 0x1E);
    EXPECT_EQ(ScreenWhereX(LocalScreen), 12);
    EXPECT_EQ(ScreenWhereY(LocalScreen), 22);
    EXPECT_EQ(GetForeground(), 3);
  }
}

INSTANTIATE_TEST_SUITE_P(Graphics, RepaintTest,
                         testing::Values(RepaintCase{"ColourOn", true}, RepaintCase{"ColourOff", false}),
                         [](const testing::TestParamInfo<RepaintCase>& p) { return std::string(p.param.Name); });

struct ColourRunCase {
  const char* Name;
  uint8_t Attrs[4];     // of the first four cells, "abcd"; the rest of the screen as the fourth
  const char* Cells;    // what goes out for those four cells
};

void PrintTo(const ColourRunCase& c, std::ostream* os) { *os << c.Name; }

class RepaintColourTest : public ScreenCopyTest, public testing::WithParamInterface<ColourRunCase> {};

// A sequence goes out only where the attribute differs from the last one sent,
// which starts at 0 for each repaint.
TEST_P(RepaintColourTest, SendsAColourOnlyWhereTheAttributeChanges) {
  const ColourRunCase& c = GetParam();
  static ScreenCell saved[SavedScreenCells];
  for (ScreenCell& cell : saved) cell = ScreenCell{' ', c.Attrs[3]};
  for (int i = 0; i < 4; ++i) saved[i] = ScreenCell{static_cast<uint8_t>('a' + i), c.Attrs[i]};
  RepaintSavedScreen(saved, 12, 22, 3, 0);
  EXPECT_EQ(Sent(), "\x1B[0;36;40m\x1B[2J\x1B[H" + std::string(c.Cells) + std::string(22 * 80 + 78 - 4, ' ') +
                        "\x1B[0;36;40m \b\x1B[22;12H");
}

INSTANTIATE_TEST_SUITE_P(
    Runs, RepaintColourTest,
    testing::Values(ColourRunCase{"AttributeZeroNeedsNone", {0x00, 0x00, 0x00, 0x00}, "abcd"},
                    ColourRunCase{"OneForARun", {0x07, 0x07, 0x07, 0x07}, "\x1B[0;37;40mabcd"},
                    ColourRunCase{"OneForEachChangeAndBack", {0x07, 0x0F, 0x0F, 0x07},
                                  "\x1B[0;37;40ma\x1B[0;1;37;40mbc\x1B[0;37;40md"},
                    ColourRunCase{"BlinkAndBackgroundCount", {0x00, 0xCE, 0x4E, 0x4E},
                                  "a\x1B[0;5;1;33;41mb\x1B[0;1;33;41mcd"},
                    ColourRunCase{"BackToZeroIsAChange", {0x1F, 0x00, 0x00, 0x00}, "\x1B[0;1;37;44ma\x1B[0;30;40mbcd"}),
    [](const testing::TestParamInfo<ColourRunCase>& p) { return std::string(p.param.Name); });

}  // namespace
