#include "board/mainflow.h"

#include "board/board.h"
#include "board/boardscreen.h"
#include "board/coded.h"
#include "console/console.h"
#include "console/probes.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/exitpath.h"
#include "platform/runtime/idle.h"
#include "platform/files/files.h"
#include "platform/runtime/log.h"
#include "serial/port.h"
#include "setup/doorstate.h"

namespace {
uint8_t LastKey = 0;

// Answers are taken without regard to letter case.
uint8_t Answer() {
  uint8_t key = LastKey = WaitKey();
  return key >= 'a' && key <= 'z' ? static_cast<uint8_t>(key - ('a' - 'A')) : key;
}

void BlankLines() {
  WriteLine(" ");
  WriteLine(" ");
}

// Author, date and addressee of the new posting.
void TakeHeader() {
  ClearScreen();
  WriteCoded("`0Do you want to use your `9N`0ame or your `9A`0lias `8[`7N`%/`7a`8]`0? ");
  // No alias (a local logon, a drop file that leaves it empty): the name.
  const bool alias = Answer() == 'A' && !DoorState.Alias.Empty();
  NewPosting.From = alias ? DoorState.Alias : DoorState.UserName;
  CutText(NewPosting.From, FromMax);
  NewPosting.Date = DateText();
  BlankLines();
  WriteCoded("`0Who should I address this to `8[`7Enter`%=`7all`8]`0: ");
  NewPosting.To = InputLine(24);
  if (NewPosting.To.Empty()) NewPosting.To = "ALL";
}

// The text, shown back with its colours, until the caller accepts it.
void TakeText() {
  do {
    ClearScreen();
    WriteCoded("    `$Please Enter Your Words of Wisdom Here For All To Read And Know Now.");
    BlankLines();
    WriteCoded("                  `0If you have learned about `1C`2O`3L`4O`5R`6S `0from ");
    BlankLines();
    WriteCoded("                           Legend of the Dragon");
    BlankLines();
    WriteCoded("                          `%You may use them now.");
    BlankLines();
    SetColour(15, 0);
    NewPosting.Text = InputLine(TextMax);
    CutText(NewPosting.Text, TextMax);
    WriteLine(" ");
    WriteCoded("`%'");
    WriteCoded(NewPosting.Text);
    WriteCoded("'`^");
    WriteCoded("`0Is what you want `8[`7y`%/`7N`8]`0?");
  } while (Answer() != 'Y');
}
}  // namespace

void RunDoor() {
  DoorState.ProgramName = "SAGE-Post v2.2";
  DetectCharset();
  // The caller's terminal is asked once: it does not change during a call,
  // and a terminal that never answers would hold every pass for the whole
  // wait and take the caller's next key for its answer.
  const bool rip = DetectRip();
  for (;;) {
    // RIPscrip: reset the caller's windows and clear the graphics screen;
    // what that leaves of the colour is the terminal's own.
    if (rip) {
      WriteText("!|*");
      ForgetCallerColour();
    }
    // An empty file is one another node is creating right now: the default
    // goes in under its lock, by whichever node comes first.
    if (!FileExists(BoardExistsName) || BoardFileEmpty()) CreateDefaultBoard();
    LoadBoard();
    ShowBoard();
    MoveCursor(1, 22);
    WriteCoded("`0Would You like to Add,`% ");
    WriteText(DoorState.UserName);
    WriteCoded(" `8[`7y`%/`7N`8]`0? ");
    if (Answer() != 'Y') break;
    TakeHeader();
    TakeText();
    SaveBoard();
    const Posting& saved = Board.Postings[PostingCount - 1];
    LogEvent("posting saved: from \"", saved.From, "\" to \"", saved.To, "\": \"", saved.Text, "\"");
  }
  const char answer[1] = {static_cast<char>(LastKey)};
  LogEnding(LogLevel::Info, "the caller answered \"", std::string_view(answer, 1), "\" to the add question");
  GiveUpSendsAfter(EndingSendMilliseconds);
  Delay(500);
  EndProgram(0);
}
