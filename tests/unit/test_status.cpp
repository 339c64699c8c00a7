// The status area and the call's time accounting.
#include <cstdint>
#include <string>

#include "callctl/status.h"
#include "door_fixture.h"

namespace {

// The call's start lives in DoorState and the present time in FakeClock, so a test sets both
// before it draws. The helpers are public because the change table below calls ClockAt through a
// StatusTest&, and a derived test class has no protected access through a reference to its base.
class StatusTest : public DoorTest {
 public:
  void StartCallAt(int h, int m, int s) {
    DoorState.CallStartTime = CallTime{static_cast<int16_t>(h), static_cast<int16_t>(m),
                                       static_cast<int16_t>(s), 0};
  }
  // The clock holds seconds since midnight and no date: 12:05:00 is 43500. A time earlier than the
  // call's start can therefore only mean that midnight has passed.
  void ClockAt(int h, int m, int s) { FakeClock::Seconds = h * 3600 + m * 60 + s; }
};

// Part minutes are dropped, not rounded: 59 seconds count as 0 and 60 as 1. From 23:59:30 to
// 0:00:40 the plain difference is negative; a day's 86400 seconds added makes it 70 seconds, so 1
// minute.
TEST_F(StatusTest, MinutesOnCountWholeMinutesAcrossMidnight) {
  struct Case {
    int StartH, StartM, StartS, NowH, NowM, NowS, Minutes;
  };
  const Case cases[] = {
      {12, 0, 0, 12, 0, 59, 0}, {12, 0, 0, 12, 1, 0, 1},  {23, 59, 30, 0, 0, 40, 1},
      {8, 0, 0, 9, 30, 29, 90}, {0, 0, 0, 23, 59, 59, 1439},
  };
  for (const Case& c : cases) {
    StartCallAt(c.StartH, c.StartM, c.StartS);
    ClockAt(c.NowH, c.NowM, c.NowS);
    EXPECT_EQ(MinutesOn(), c.Minutes);
  }
  // MinutesLeft stays as it was given while the call runs; the minutes on are taken off when asked
  // for, here 10 - 3.
  DoorState.MinutesLeft = 10;
  StartCallAt(12, 0, 0);
  ClockAt(12, 3, 0);
  EXPECT_EQ(MinutesRemaining(), 7);
}

// Neither MinutesLeft nor BaudRate is set here: the 55 and the "(LOCAL)" rest on the state the
// base fixture leaves, 60 minutes less the five used and a rate of 0.
TEST_F(StatusTest, NormalLayoutPlacesEveryField) {
  DoorState.UserName = "Ann Example";
  DoorState.ProgramName = "SAGE-Post v2.2";
  DoorState.SecurityLevel = 110;
  StartCallAt(12, 0, 0);
  ClockAt(12, 5, 0);
  DrawStatusLine(true);
  // Builds a blank row of 80 and lays each text over it at its column, counted from 1. A text must
  // end by column 80, or the expected row grows longer than the screen's.
  auto line = [](std::initializer_list<std::pair<int, std::string_view>> fields) {
    std::string l(80, ' ');
    for (auto [column, text] : fields) l.replace(column - 1, text.size(), text);
    return l;
  };
  // Both time fields are 14 characters wide, columns 66 to 79, with the value set to the right.
  // Column 80 stays blank for values of ordinary size.
  EXPECT_EQ(Row(24), line({{2, "Ann Example"}, {33, "SAGE-Post v2.2"}, {66, "Time On  :   5"}}));
  EXPECT_EQ(Row(25), line({{2, "Security Level: 110"}, {33, "[HOME] For Help"}, {52, "(LOCAL)"},
                           {66, "Time Left : 55"}}));
  // The colour must cover the blanks between the fields too, which comparing text cannot show.
  // ASSERT stops at the first wrong cell instead of reporting up to 160 of them.
  for (int x = 1; x <= 80; ++x) {
    ASSERT_EQ(ScreenReadCell(LocalScreen, x, 24).Attr, 0x70);
    ASSERT_EQ(ScreenReadCell(LocalScreen, x, 25).Attr, 0x70);
  }
}

TEST_F(StatusTest, SpeedAndNameAreCentred) {
  struct Case {
    int32_t Baud;
    int Column;
    std::string_view Text;
  };
  // The speed starts at 55 less half its length, the half rounded down: "(2400)" has 6 characters,
  // 55 - 3 = 52, and "(115200)" has 8, 55 - 4 = 51.
  const Case cases[] = {{0, 52, "(LOCAL)"}, {2400, 52, "(2400)"}, {115200, 51, "(115200)"}};
  for (const Case& c : cases) {
    DoorState.BaudRate = c.Baud;
    DrawStatusLine(true);
    EXPECT_EQ(Row(25, c.Column, c.Column + static_cast<int>(c.Text.size()) - 1), c.Text);
    EXPECT_EQ(Row(25, c.Column - 1, c.Column - 1), " ");
  }
  // The door's name is centred about column 40 in the same way: 14 characters start at 40 - 7 =
  // 33, and 21 at 40 - 10 = 30. An empty name leaves no text to compare, so that row only
  // exercises the drawing.
  const std::pair<std::string_view, int> names[] = {{"", 40}, {"SAGE-Post v2.2", 33},
                                                    {"123456789012345678901", 30}};
  for (auto [name, column] : names) {
    DoorState.ProgramName = Text(name);
    DrawStatusLine(true);
    if (!name.empty()) {
      EXPECT_EQ(Row(24, column, column + static_cast<int>(name.size()) - 1), name);
    }
  }
}

// Every field keeps to its columns, a blank short of the next field: a long
// name stops before the door's name, which stops before the minutes on.
TEST_F(StatusTest, LongFieldsAreCutToTheirColumns) {
  struct Case {
    const char* What;
    std::string User, Program;
    int32_t Baud;
    std::string Line24, Line25;  // columns 1-80
  };
  const std::string minutesOn = "Time On  :   5", minutesLeft = "Time Left : 55";
  auto line = [](std::initializer_list<std::pair<int, std::string>> fields) {
    std::string l(80, ' ');
    for (const auto& [column, text] : fields) l.replace(column - 1, text.size(), text);
    return l;
  };
  const std::string name40 = "Hildegard von Bingen-Abbess the Thirteen";
  const std::string program60(60, 'P');
  const std::string line25 = line({{2, "Security Level: 110"}, {33, "[HOME] For Help"}, {52, "(LOCAL)"},
                                   {66, minutesLeft}});
  // The cut follows from where the next field starts. A door's name of 60 is first cut to 50,
  // which centred fills columns 15 to 64 and leaves 65 blank before the minutes. The caller's name
  // then has columns 2 to 13, 12 characters. With no door's name the limit is still column 40, so
  // 37 characters fit. INT32_MIN gives the longest speed, 13 characters with its brackets, at
  // columns 49 to 61.
  const Case cases[] = {
      {"a name of 30 fits", name40.substr(0, 30), "SAGE-Post v2.2", 0,
       line({{2, name40.substr(0, 30)}, {33, "SAGE-Post v2.2"}, {66, minutesOn}}), line25},
      {"a longer name stops a blank short of the door's name", name40, "SAGE-Post v2.2", 0,
       line({{2, name40.substr(0, 30)}, {33, "SAGE-Post v2.2"}, {66, minutesOn}}), line25},
      {"without the door's name the name runs to column 38", name40, "", 0,
       line({{2, name40.substr(0, 37)}, {66, minutesOn}}), line25},
      {"the door's name stops a blank short of the minutes", "Ann", program60, 0,
       line({{2, "Ann"}, {15, program60.substr(0, 50)}, {66, minutesOn}}), line25},
      {"and the name before it", name40, program60, 0,
       line({{2, name40.substr(0, 12)}, {15, program60.substr(0, 50)}, {66, minutesOn}}), line25},
      {"the widest speed fits between the hint and the minutes", "Ann", "SAGE-Post v2.2", INT32_MIN,
       line({{2, "Ann"}, {33, "SAGE-Post v2.2"}, {66, minutesOn}}),
       line({{2, "Security Level: 110"}, {33, "[HOME] For Help"}, {49, "(-2147483648)"}, {66, minutesLeft}})},
  };
  for (const Case& c : cases) {
    DoorState.UserName = Text(c.User);
    DoorState.ProgramName = Text(c.Program);
    DoorState.BaudRate = c.Baud;
    DoorState.SecurityLevel = 110;
    DoorState.MinutesLeft = 60;
    StartCallAt(12, 0, 0);
    ClockAt(12, 5, 0);
    // The second pass draws over the first without clearing, so both ways of drawing must give the
    // same cut rows.
    for (bool clearFirst : {true, false}) {
      DrawStatusLine(clearFirst);
      EXPECT_EQ(Row(24), c.Line24) << c.What;
      EXPECT_EQ(Row(25), c.Line25) << c.What;
    }
  }
}

// Time overdrawn is shown as such, not held at zero.
TEST_F(StatusTest, NegativeTimeLeftKeepsItsSign) {
  DoorState.MinutesLeft = -5;
  DrawStatusLine(true);
  EXPECT_EQ(Row(25, 66, 79), "Time Left : -5");
}

// A value of four characters or more runs into the screen's last cell; the
// area never scrolls, drawn afresh or in place.
TEST_F(StatusTest, WideTimeLeftFillsTheLastCellWithoutScrolling) {
  DoorState.UserName = "Sam Sysop";
  struct Case {
    int16_t Minutes;
    std::string_view Shown;  // columns 66-80
  };
  // The label ends at column 76, which leaves four cells for the value. 1440 fills them exactly;
  // longer values keep their first four characters, so -1000 shows as -100. Column 80 of row 25 is
  // the screen's last cell, where ordinary output would move the cursor on and scroll.
  const Case cases[] = {{1440, "Time Left :1440"}, {-1000, "Time Left :-100"}, {-32768, "Time Left :-327"}};
  for (const Case& c : cases) {
    for (bool clearFirst : {true, false}) {
      DoorState.MinutesLeft = c.Minutes;
      DrawStatusLine(clearFirst);
      EXPECT_EQ(Row(25, 66, 80), c.Shown) << c.Minutes;
      // The name is the witness for scrolling: had the area moved up a line, row 24 would hold the
      // security level instead.
      EXPECT_EQ(Row(24, 1, 11), " Sam Sysop ") << c.Minutes << " scrolled the area";
      EXPECT_EQ(Row(25, 2, 17), "Security Level: ") << c.Minutes;
      EXPECT_EQ(Row(23, 1, 80), std::string(80, ' ')) << "the window above is untouched";
    }
  }
}

// Each wait draws the area again; what changed since the last draw shows,
// whether in what the area says or in its cells, and a name's BEL sounds at
// every draw.
TEST_F(StatusTest, EveryWaitShowsWhatChangedSinceTheLastDraw) {
  struct Case {
    const char* What;
    void (*Change)(StatusTest&);
    int Row, From, To;
    std::string_view Shown;
  };
  // The cell drawn over and the cleared area change nothing in DoorState or the clock. A draw that
  // skipped its work because its values were the same would leave the damage on the screen.
  const Case cases[] = {
      {"nothing", [](StatusTest&) {}, 24, 66, 79, "Time On  :   5"},
      {"a minute", [](StatusTest& t) { t.ClockAt(12, 6, 0); }, 24, 66, 79, "Time On  :   6"},
      {"time given", [](StatusTest&) { DoorState.MinutesLeft = 65; }, 25, 66, 79, "Time Left : 60"},
      {"a cell drawn over", [](StatusTest&) { ScreenWriteCell(LocalScreen, 3, 24, ScreenCell{'#', 0x07}); }, 24, 2,
       12, "Ann Example"},
      {"the area cleared", [](StatusTest&) { ScreenReset(LocalScreen); }, 25, 2, 20, "Security Level: 110"},
      {"the name", [](StatusTest&) { DoorState.UserName = "Bob Example"; }, 24, 2, 12, "Bob Example"},
  };
  for (const Case& c : cases) {
    DoorState.UserName = "Ann Example";
    DoorState.SecurityLevel = 110;
    DoorState.MinutesLeft = 60;
    StartCallAt(12, 0, 0);
    ClockAt(12, 5, 0);
    // Each case starts from a full draw followed by one in place, so the draw after the change
    // meets an area that was already up to date.
    DrawStatusLine(true);
    DrawStatusLine(false);
    c.Change(*this);
    DrawStatusLine(false);
    EXPECT_EQ(Row(c.Row, c.From, c.To), c.Shown) << c.What;
    // Column 3 of row 24 is the cell one case overwrites with attribute 0x07, so its colour must
    // come back along with its letter.
    EXPECT_EQ(ScreenReadCell(LocalScreen, 3, 24).Attr, 0x70) << c.What;
  }
  DoorState.UserName = "Ann\aExample";
  DrawStatusLine(true);
  // The count is taken after the clearing draw, so just the two draws in place are measured.
  // Nothing changes between them, yet each must add one.
  uint32_t bells = LocalScreen.Bells;
  DrawStatusLine(false);
  DrawStatusLine(false);
  EXPECT_EQ(LocalScreen.Bells, bells + 2);
}

// The door's own output goes on after a status draw, so a cursor, colour or window left changed
// would misplace the caller's text. The window ends at row 23, which keeps rows 24 and 25 out of
// its scrolling.
TEST_F(StatusTest, DrawingLeavesCursorAttributeAndWindowAsTheyWere) {
  ScreenGotoXY(LocalScreen, 17, 9);
  LocalScreen.Attr = 0x1E;
  DrawStatusLine(false);
  EXPECT_EQ(ScreenWhereX(LocalScreen), 17);
  EXPECT_EQ(ScreenWhereY(LocalScreen), 9);
  EXPECT_EQ(LocalScreen.Attr, 0x1E);
  EXPECT_EQ(LocalScreen.WindowTop, 1);
  EXPECT_EQ(LocalScreen.WindowBottom, 23);
  EXPECT_TRUE(LocalScreen.CursorVisible);
}

}  // namespace
