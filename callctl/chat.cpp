#include "callctl/chat.h"

#include "callctl/limits.h"
#include "callctl/screencopy.h"
#include "callctl/status.h"
#include "callctl/sysopkeys.h"
#include "console/console.h"
#include "console/probes.h"
#include "platform/attach/attach_socket.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/exitpath.h"
#include "platform/runtime/idle.h"
#include "platform/terminal/keyboard.h"
#include "platform/runtime/log.h"
#include "platform/runtime/wake.h"
#include "platform/terminal/screen.h"
#include "serial/multitasker.h"
#include "serial/port.h"
#include "setup/doorstate.h"

namespace {
// What a chat keeps of the screen, one record, so that a call without a chat
// never touches its pages: the whole screen, given back when the chat ends,
// and rows read back (one for the wrap, four for the scroll).
struct ChatCopies {
  ScreenCell Screen[SavedScreenCells];
  ScreenCell Rows[4 * ScreenColumns];
};
ChatCopies Copies;

constexpr uint8_t Esc = 27, Backspace = 8, Enter = 13, Delete = 127;

// A control byte that chat does not act on is not written: a terminal
// would take it for a command (an ESC swallows the next characters, a form
// feed clears one kind of screen and not the other) where the sysop's
// screen shows a glyph, and the two screens would no longer agree.
// Terminals send DEL for Backspace: chat takes it as the line editor does.
uint8_t AsTyped(uint8_t key) { return key == Delete ? Backspace : key; }

bool Unwritten(ChatSide side, uint8_t key) {
  if (key == Enter || key == Backspace) return false;
  if (key == Esc && side == ChatSide::Sysop) return false;  // ends the chat
  return key < 0x20 || key == Delete;
}

// A chat opened on an attached console has nobody to end it once that
// console has gone: its going is the sysop's ESC, the console's last key.
// The console may be let go just before the chat's wait sleeps: the wait is
// woken to find the key.
void EndChatOfGoneConsole() {
  SetConsoleGoneHook(nullptr);
  PushConsoleKeys(&Esc, 1);
  WakeIdle();
}

struct HalfCursor {
  int Column, Row;
};

struct SplitScreen {
  HalfCursor Sysop{1, 1};
  HalfCursor Caller{1, 12};
  ChatSide Last = ChatSide::Sysop;
  HalfCursor& Of(ChatSide side) { return side == ChatSide::Sysop ? Sysop : Caller; }
};

int ColourOf(ChatSide side) { return side == ChatSide::Sysop ? 15 : 11; }
int FirstRowOf(ChatSide side) { return side == ChatSide::Sysop ? 1 : 12; }

Text OneCharacter(uint8_t c) {
  Text t;
  AppendChar(t, c);
  return t;
}

bool CallerOnLine() { return DoorState.BaudRate != 0; }

// Nothing to do until a key, a byte from the caller, a signal or wakeBy:
// the door's idle wait, as while it waits for any other key.
void ChatIdle(int64_t wakeBy) { ReleaseTimeSlice(wakeBy); }

// The side's next row, the half scrolled when the row would leave it.
void NextRow(ChatSide side, HalfCursor& cursor) {
  ++cursor.Row;
  cursor.Column = 1;
  if (cursor.Row == FirstRowOf(side) + 10) {
    ScrollChatHalf(side);
    cursor.Row = FirstRowOf(side) + 4;
  }
  MoveCursor(cursor.Column, cursor.Row);
}

// One key for one side of the split screen; true when it ends the chat.
bool SplitScreenKey(SplitScreen& chat, ChatSide side, uint8_t key) {
  key = AsTyped(key);
  if (Unwritten(side, key)) return false;
  HalfCursor& cursor = chat.Of(side);
  if (side != chat.Last) {
    chat.Last = side;
    SetColour(ColourOf(side), 0);
    MoveCursor(cursor.Column, cursor.Row);
  }
  if (side == ChatSide::Sysop && key == Esc) return true;
  if (key == Enter || (key == ' ' && cursor.Column == 79)) {
    NextRow(side, cursor);
  } else if (key == Backspace) {
    if (cursor.Column != 1) {
      WriteText("\b \b");
      --cursor.Column;
    }
  } else if (cursor.Column < 80) {
    WriteText(OneCharacter(key));
    ++cursor.Column;
  } else {
    SaveScreenRegion(1, cursor.Row, 80, cursor.Row, Copies.Rows);
    Text line;
    for (int x = 0; x < 79; ++x) AppendChar(line, Copies.Rows[x].Char);
    Text carried;
    TakeWrappedWord(line, key, carried);
    NextRow(side, cursor);
    WriteText(carried);
    cursor.Column = carried.Length + 1;
  }
  return false;
}

void SplitScreenChat() {
  // As every clear: a terminal that takes ANSI is told to clear and home,
  // since an xterm-like one takes a form feed for a line feed.
  WriteText(DoorState.GraphicsMode ? "\x1B[2J\x1B[H" : "\f");
  MoveCursor(1, 11);
  SetColour(14, 0);
  Text divider;
  for (int i = 0; i < 80; ++i) Append(divider, "\xCD");
  WriteText(divider);
  MoveCursor(33, 11);
  WriteText("[");
  SetColour(10, 0);
  WriteText(" Chat Mode ");
  SetColour(14, 0);
  WriteText("]");
  MoveCursor(1, 1);
  SetColour(15, 0);

  SplitScreen chat;
  for (;;) {
    uint8_t key;
    ChatSide side;
    if (LocalKeyPressed()) {
      key = WaitKey();
      side = ChatSide::Sysop;
    } else if (CallerOnLine() && ByteWaiting()) {
      key = WaitKey();
      side = ChatSide::Caller;
    } else {
      // No check is due while the split screen waits: WaitKey runs them at the next key.
      ChatIdle(NoDeadline);
      continue;
    }
    if (SplitScreenKey(chat, side, key)) return;
  }
}

void PlainChatKey(uint8_t key) {
  if (key == Enter) {
    WriteLine("");
    WriteLine("");
  } else if (key == ' ' || key == Backspace) {
    WriteText(OneCharacter(key));
  } else {
    EchoWrapped(key);
  }
}

void PlainChat(int32_t timeBase) {
  WriteLine("");
  WriteLine("Chat mode entered..........");
  WriteLine("");
  for (;;) {
    if (CallerOnLine() && !CarrierPresent()) {
      LogEnding(LogLevel::Info, "loss of carrier");
      EndProgram(0);
    }
    ClockTime now = TimeOfDay();
    int32_t elapsed = ElapsedSeconds(timeBase, now.Hour * 3600 + now.Minute * 60 + now.Second);
    if (elapsed > 60) {
      DrawStatusLine(false);
      timeBase = SecondsSinceMidnight();
      elapsed = 0;
    }
    bool busy = false;
    if (LocalKeyPressed()) {
      busy = true;
      uint8_t key = AsTyped(HandleLocalKey());
      if (key == Esc) break;
      if (key != 0 && !Unwritten(ChatSide::Sysop, key)) PlainChatKey(key);
    }
    if (CallerOnLine() && ByteWaiting()) {
      busy = true;
      uint8_t key = AsTyped(ReadByte());
      if (!Unwritten(ChatSide::Caller, key)) PlainChatKey(key);
    }
    // Asleep until the status area's next redraw; the carrier's loss wakes it.
    if (!busy) ChatIdle(DeadlineAfterSeconds(now, 61 - elapsed));
  }
  WriteLine("");
  WriteLine("Chat mode ended..........");
  Delay(1000);
}
}  // namespace

void ScrollChatHalf(ChatSide side) {
  const int first = FirstRowOf(side);
  SaveScreenRegion(1, first + 6, 80, first + 9, Copies.Rows);
  MoveCursor(1, first);
  for (int i = 0; i < 10; ++i) WriteLine("\x1B[K");
  MoveCursor(1, first);
  SetColour(ColourOf(side), 0);
  for (int row = 0; row < 4; ++row) {
    Text characters;
    for (int x = 0; x < ScreenColumns; ++x) AppendChar(characters, Copies.Rows[row * ScreenColumns + x].Char);
    WriteText(characters);
  }
}

void TakeWrappedWord(const Text& line, uint8_t typed, Text& carried) {
  carried.Clear();
  if (typed == ' ') return;
  int blank = 0;  // from 1; 0: none
  for (int i = line.Length; i >= 1; --i) {
    if (line.At(i - 1) == ' ') {
      blank = i;
      break;
    }
  }
  if (blank == 0) {
    WriteLine("");
    AppendChar(carried, typed);
    return;
  }
  // The cursor stands at column 80: the word and the blank before it go.
  for (int i = 0; i < line.Length - blank + 1; ++i) WriteText("\b \b");
  Append(carried, TextFrom(line, blank));
  AppendChar(carried, typed);
}

void EchoWrapped(uint8_t c) {
  if (ScreenWhereX(LocalScreen) != 80) {
    WriteText(OneCharacter(c));
    return;
  }
  const int row = LocalScreen.CursorY;
  SaveScreenRegion(1, row, 79, row, Copies.Rows);
  int blank = 0;
  for (int x = 79; x >= 2; --x) {
    if (Copies.Rows[x - 1].Char == ' ') {
      blank = x;
      break;
    }
  }
  if (blank == 0) {
    WriteText(OneCharacter(c));  // the line wraps by itself
    return;
  }
  for (int i = 0; i < 79 - blank; ++i) WriteText("\b \b");
  WriteLine(" ");
  for (int x = blank + 1; x <= 79; ++x) WriteText(OneCharacter(Copies.Rows[x - 1].Char));
  WriteText(OneCharacter(c));
}

void ChatMode() {
  DoorState.InChat = true;
  int32_t timeBase = SecondsSinceMidnight();
  const int column = ScreenWhereX(LocalScreen);
  const int row = ScreenWhereY(LocalScreen);
  const int foreground = GetForeground();
  const int background = GetBackground();
  SaveScreenRegion(1, 1, 80, 25, Copies.Screen);
  const bool onConsole = LastKeySource() == KeySource::Console;  // who pressed F10
  if (onConsole) SetConsoleGoneHook(EndChatOfGoneConsole);
  if (DoorState.GraphicsMode || DetectAnsi()) {
    LogEvent("chat opened, split screen");
    SplitScreenChat();
  } else {
    LogEvent("chat opened, plain");
    PlainChat(timeBase);
  }
  if (onConsole) SetConsoleGoneHook(nullptr);
  LogEvent("chat closed");
  DoorState.InChat = false;
  RepaintSavedScreen(Copies.Screen, column, row, foreground, background);
}
