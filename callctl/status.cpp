// The sysop's status area: lines 24-25, local screen only, black on light grey.
#include "callctl/status.h"

#include <cstring>

#include "platform/runtime/clock.h"
#include "platform/terminal/screen.h"
#include "setup/doorstate.h"

namespace {
constexpr uint8_t StatusAttribute = 0x70;

// A field written with the console's plain text output, except that the
// area's last cell takes its character without the wrap that would scroll
// the whole area up a line; whatever would follow it is not written.
void Place(int column, int line, const Text& t) {
  TextScreen& s = LocalScreen;
  ScreenGotoXY(s, column, line - 23);
  for (int i = 0; i < t.Length; ++i) {
    if (s.CursorX == s.WindowRight && s.CursorY == s.WindowBottom) {
      ScreenWriteCell(s, s.CursorX, s.CursorY, ScreenCell{t.At(i), s.Attr});
      return;
    }
    ScreenWriteChar(s, t.At(i));
  }
}

// What the area shows and what its cells held once it was drawn: a wait
// that finds both unchanged leaves the cells as they are (a field drawn again
// over itself comes out the same). Names with control bytes (a BEL sounds,
// an LF scrolls the area) are drawn every time, as they always were.
struct StatusInputs {
  bool Help = false;
  int16_t On = 0, Left = 0, Security = 0;
  int32_t Speed = 0;
  Text User, Program;
};

struct StatusShown {
  bool Valid = false;
  StatusInputs Inputs;
  ScreenCell Cells[2][ScreenColumns];
};
StatusShown Shown;

bool SameInputs(const StatusInputs& a, const StatusInputs& b) {
  return a.Help == b.Help && a.On == b.On && a.Left == b.Left && a.Security == b.Security && a.Speed == b.Speed &&
         a.User == b.User && a.Program == b.Program;
}

bool PlainText(const Text& t) {
  for (int i = 0; i < t.Length; ++i)
    if (t.At(i) < 0x20) return false;
  return true;
}

bool AreaAsShown(const StatusInputs& now) {
  return Shown.Valid && SameInputs(Shown.Inputs, now) &&
         std::memcmp(Shown.Cells, LocalScreen.Cells[23], sizeof Shown.Cells) == 0;
}

void RememberArea(const StatusInputs& drawn) {
  Shown.Valid = PlainText(drawn.User) && PlainText(drawn.Program);
  Shown.Inputs = drawn;
  std::memcpy(Shown.Cells, LocalScreen.Cells[23], sizeof Shown.Cells);
}

Text SpeedText() {
  if (DoorState.BaudRate == 0) return Text("(LOCAL)");
  return Concat("(", NumberText(DoorState.BaudRate), ")");
}

// Every field keeps to its own columns, a blank short of the next field
// (a name from a drop file may be 32 characters or more): what does not
// fit is cut from its end. Line 24: the name from column 2, the door's
// name centred on 40, the minutes on from 66; line 25: the security level
// from 2, the help hint at 33, the speed centred on 55, the minutes left
// from 66. The minutes run to the line's end.
constexpr int HintColumn = 33, MinutesColumn = 66, LastColumn = 80;
constexpr int ProgramCentre = 40, SpeedCentre = 55;
constexpr char Hint[] = "[HOME] For Help";
constexpr int HintLength = sizeof Hint - 1;

void PlaceWithin(int column, int last, int line, Text t) {
  CutText(t, last - column + 1);
  Place(column, line, t);
}

// The text's first column when centred on centre, cut until it keeps to
// the columns from first to last.
int CentredColumn(int centre, int first, int last, Text& t) {
  while (t.Length > 0 && (centre - t.Length / 2 < first || centre - t.Length / 2 + t.Length - 1 > last)) --t.Length;
  return centre - t.Length / 2;
}

void DrawFields(const StatusInputs& now) {
  if (now.Help) {
    Place(2, 24, "[F6] Take 5 Minutes");
    Place(30, 24, "[ALT]+[D] Drop To DOS");
    Place(65, 24, "[F9] Quit Door");
    Place(2, 25, "[F7] Give 5 Minutes");
    Place(30, 25, "[F10] Chat Mode");
    return;
  }
  Text program = now.Program;
  const int programColumn = CentredColumn(ProgramCentre, 2, MinutesColumn - 2, program);
  Text user = now.User;
  CutText(user, programColumn - 3);  // from column 2, then the blank
  Place(2, 24, Concat(user, " "));
  Place(programColumn, 24, program);
  PlaceWithin(MinutesColumn, LastColumn, 24, Concat("Time On  : ", NumberTextPadded(now.On, 3)));
  PlaceWithin(2, HintColumn - 2, 25, Concat("Security Level: ", NumberText(now.Security)));
  Place(HintColumn, 25, Hint);
  Text speed = SpeedText();
  const int speedColumn = CentredColumn(SpeedCentre, HintColumn + HintLength + 1, MinutesColumn - 2, speed);
  Place(speedColumn, 25, speed);
  PlaceWithin(MinutesColumn, LastColumn, 25, Concat("Time Left :", NumberTextPadded(now.Left, 3)));
}
}  // namespace

int16_t MinutesOn() {
  ClockTime t = TimeOfDay();
  const CallTime& s = DoorState.CallStartTime;
  int32_t start = s.Hour * 3600 + s.Minute * 60 + s.Second;
  int32_t now = t.Hour * 3600 + t.Minute * 60 + t.Second;
  int32_t elapsed = now >= start ? now - start : now + 86400 - start;
  return static_cast<int16_t>(elapsed / 60);
}

int16_t MinutesRemaining() { return static_cast<int16_t>(DoorState.MinutesLeft - MinutesOn()); }

void HideCursor() { LocalScreen.CursorVisible = false; }
void ShowCursor() { LocalScreen.CursorVisible = true; }

void DrawStatusLine(bool clearFirst) {
  HideCursor();
  int column = ScreenWhereX(LocalScreen);
  int row = ScreenWhereY(LocalScreen);
  uint8_t attribute = LocalScreen.Attr;
  ScreenSetWindow(LocalScreen, 1, 24, 80, 25);
  LocalScreen.Attr = StatusAttribute;
  if (clearFirst) ScreenClearWindow(LocalScreen);
  StatusInputs now{DoorState.HelpShown, MinutesOn(), 0, DoorState.SecurityLevel, DoorState.BaudRate,
                   DoorState.UserName, DoorState.ProgramName};
  now.Left = static_cast<int16_t>(DoorState.MinutesLeft - now.On);
  if (clearFirst || !AreaAsShown(now)) {
    DrawFields(now);
    RememberArea(now);
  }
  ScreenSetWindow(LocalScreen, 1, 1, 80, 23);
  ScreenGotoXY(LocalScreen, column, row);
  LocalScreen.Attr = attribute;
  ShowCursor();
}
