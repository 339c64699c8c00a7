#include "platform/terminal/terminal.h"

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>
#include <ncursesw/term.h>

#include "platform/base/cp437.h"
#include "platform/base/descriptor.h"
#include "platform/runtime/idle.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/screen.h"

namespace {
SCREEN* Curses = nullptr;
FILE* TermIn = nullptr;
FILE* TermOut = nullptr;
int TermFd = -1;
termios SavedModes{};
bool HaveSavedModes = false;
bool Suspended = false;

// What the terminal shows now, so that only changed cells are written.
ScreenCell Shown[ScreenRows][ScreenColumns];
bool ShownValid = false;
int ShownCursorX = 0, ShownCursorY = 0;
bool ShownCursorVisible = true;
uint32_t BellsSounded = 0;

bool FullPalette = false;  // 16 foreground colours and 128 pairs

// True when the terminal may have keys since the last look (its descriptor
// woke a sleep, or a signal did); the look clears it.
bool KeyboardReady = true;

void OnTerminalReady(int fd, short revents) {
  KeyboardReady = true;
  // A terminal that has gone stays ready for ever: stop watching it.
  if ((revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) IdleUnwatch(fd);
}

void OnSignal() { KeyboardReady = true; }

// Text-mode colour order to the terminal's ANSI order.
constexpr short AnsiColour[8] = {COLOR_BLACK, COLOR_BLUE, COLOR_GREEN, COLOR_CYAN,
                                 COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

void SetUpColours() {
  if (!has_colors()) return;
  start_color();
  FullPalette = COLORS >= 16 && COLOR_PAIRS >= 129;
  for (int bg = 0; bg < 8; ++bg) {
    for (int fg = 0; fg < (FullPalette ? 16 : 8); ++fg) {
      int pair = FullPalette ? 1 + bg * 16 + fg : bg * 8 + fg;
      if (pair == 0 || pair >= COLOR_PAIRS) continue;
      short colour = static_cast<short>(AnsiColour[fg & 7] + (fg >= 8 ? 8 : 0));
      init_pair(static_cast<short>(pair), colour, AnsiColour[bg]);
    }
  }
}

void CellToCurses(ScreenCell cell, cchar_t* out) {
  int fg = cell.Attr & 15;
  int bg = (cell.Attr >> 4) & 7;
  attr_t attrs = A_NORMAL;
  short pair = 0;
  if (has_colors()) {
    if (FullPalette) {
      pair = static_cast<short>(1 + bg * 16 + fg);
    } else {
      pair = static_cast<short>(bg * 8 + (fg & 7));
      if (pair >= COLOR_PAIRS) pair = 0;
      if (fg >= 8) attrs |= A_BOLD;
    }
  } else if (fg >= 8) {
    attrs |= A_BOLD;
  }
  if (cell.Attr & 0x80) attrs |= A_BLINK;
  wchar_t glyph[2] = {static_cast<wchar_t>(Cp437ToUnicode(cell.Char)), L'\0'};
  setcchar(out, glyph, attrs, pair, nullptr);
}

int ScanCodeFor(int key) {
  if (key >= KEY_F(1) && key <= KEY_F(10)) return ScanCode::F1 + (key - KEY_F(1));
  switch (key) {
    case KEY_F(11): return ScanCode::F11;
    case KEY_F(12): return ScanCode::F12;
    case KEY_HOME: return ScanCode::Home;
    case KEY_END: return ScanCode::End;
    case KEY_UP: return ScanCode::Up;
    case KEY_DOWN: return ScanCode::Down;
    case KEY_LEFT: return ScanCode::Left;
    case KEY_RIGHT: return ScanCode::Right;
    case KEY_PPAGE: return ScanCode::PageUp;
    case KEY_NPAGE: return ScanCode::PageDown;
    case KEY_IC: return ScanCode::Insert;
    case KEY_DC: return ScanCode::Delete;
    default: return -1;
  }
}

void PushKey(uint8_t b) { PushLocalKeys(&b, 1); }

// The cursor stands where another program (or the normal screen's saved
// cursor) left it, not where curses believes: curses is made to move it
// home by its address. Else the clear that curses does by writing blanks,
// on terminals without background-colour erase (screen, tmux), starts
// wherever the cursor happens to be, and a terminal larger than the door's
// screen keeps its old text around the door's.
void ForgetCursor() {
  mvcur(-1, -1, 0, 0);
  std::fflush(TermOut);
}

bool OpenTerminalFiles(bool stdioIsCallerLine) {
  const char* tty = std::getenv("SAGEPOST_SYSOP_TTY");
  if (tty != nullptr && tty[0] != '\0') {
    Descriptor in(open(tty, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!in.Open()) {
      std::fprintf(stderr, "sagepost: cannot open SAGEPOST_SYSOP_TTY %s: %s\n", tty,
                   std::strerror(errno));
      return false;
    }
    Descriptor out(fcntl(in.Get(), F_DUPFD_CLOEXEC, 0));
    // Each stream, once made, is the one that closes its descriptor.
    FILE* termIn = out.Open() ? fdopen(in.Get(), "r") : nullptr;
    if (termIn == nullptr) return false;
    TermFd = in.Release();
    TermIn = termIn;
    TermOut = fdopen(out.Get(), "w");
    if (TermOut != nullptr) out.Release();
    return TermOut != nullptr;
  }
  if (stdioIsCallerLine || !isatty(0) || !isatty(1)) return false;
  TermIn = stdin;
  TermOut = stdout;
  TermFd = 0;
  return true;
}
}  // namespace

void TerminalOpen(bool stdioIsCallerLine) {
  if (Curses != nullptr) return;
  std::setlocale(LC_ALL, "");
  if (!OpenTerminalFiles(stdioIsCallerLine)) return;
  HaveSavedModes = tcgetattr(TermFd, &SavedModes) == 0;
  set_escdelay(40);
  // Curses takes SIGTSTP for itself, and then guards every refresh against
  // it with two more system calls, unless the signal is taken already when
  // it starts. It is, for that moment: the door keeps its own disposition,
  // and curses keeps out of it (in raw mode Ctrl-Z is a key anyway).
  struct sigaction taken {}, doors {};
  taken.sa_handler = SIG_IGN;
  sigemptyset(&taken.sa_mask);
  sigaction(SIGTSTP, &taken, &doors);
  Curses = newterm(nullptr, TermOut, TermIn);
  sigaction(SIGTSTP, &doors, nullptr);
  if (Curses == nullptr) return;
  set_term(Curses);
  // Until it has once come back from endwin, curses takes itself for a
  // terminfo program without a screen and writes out at every move of the
  // cursor: a refresh became two or three writes. It is sent there and
  // back at once, before anything is drawn.
  endwin();
  wrefresh(stdscr);
  // No alternate screen: what the door last showed must stay in the terminal
  // after it ends. Leave the one curses entered (after it has sent what it
  // buffered) and draw afresh on the normal screen.
  if (exit_ca_mode != nullptr) {
    std::fputs(exit_ca_mode, TermOut);
    std::fflush(TermOut);
    ForgetCursor();
  }
  clearok(stdscr, TRUE);
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  // The door reads the keys itself: curses need not look for them at every
  // refresh (two system calls each time) to put off drawing.
  typeahead(-1);
  SetUpColours();
  ShownValid = false;
  IdleWatch(TermFd, POLLIN, OnTerminalReady);
  IdleOnSignal(OnSignal);
  AddBeforeSleep(TerminalRefresh);
}

bool TerminalPresent() { return Curses != nullptr && !Suspended; }

void TerminalRefresh() {
  if (!TerminalPresent()) return;
  const TextScreen& s = LocalScreen;
  bool changed = !ShownValid;
  for (int y = 0; y < ScreenRows; ++y) {
    for (int x = 0; x < ScreenColumns; ++x) {
      ScreenCell cell = s.Cells[y][x];
      if (ShownValid && cell.Char == Shown[y][x].Char && cell.Attr == Shown[y][x].Attr) continue;
      cchar_t cc;
      CellToCurses(cell, &cc);
      mvwadd_wch(stdscr, y, x, &cc);  // the bottom-right cell may report ERR; it is drawn
      Shown[y][x] = cell;
      changed = true;
    }
  }
  ShownValid = true;
  // Each BEL sounds, but a burst of them is not worth more than a few.
  for (int n = 0; BellsSounded != s.Bells; ++BellsSounded)
    if (n++ < 4) beep();
  if (s.CursorVisible != ShownCursorVisible) {
    curs_set(s.CursorVisible ? 1 : 0);
    ShownCursorVisible = s.CursorVisible;
  }
  if (!changed && s.CursorX == ShownCursorX && s.CursorY == ShownCursorY) return;
  wmove(stdscr, s.CursorY - 1, s.CursorX - 1);
  ShownCursorX = s.CursorX;
  ShownCursorY = s.CursorY;
  wrefresh(stdscr);
}

void TerminalPollKeys() {
  // Asking curses costs system calls; ask only when the terminal has spoken.
  if (!TerminalPresent() || !KeyboardReady) return;
  KeyboardReady = false;
  for (;;) {
    wint_t ch = 0;
    int r = wget_wch(stdscr, &ch);
    if (r == ERR) return;
    if (r == KEY_CODE_YES) {
      if (ch == KEY_RESIZE) {
        ShownValid = false;
        clearok(stdscr, TRUE);
        TerminalRefresh();
        continue;
      }
      if (ch == KEY_BACKSPACE) {
        PushKey(8);
      } else if (ch == KEY_ENTER) {
        PushKey(13);
      } else {
        int scan = ScanCodeFor(static_cast<int>(ch));
        if (scan >= 0) PushExtendedKey(static_cast<uint8_t>(scan));
      }
      continue;
    }
    if (ch == 27) {
      // Alt+D arrives as ESC d, both at once.
      wint_t next = 0;
      int r2 = wget_wch(stdscr, &next);
      if (r2 == OK && (next == 'd' || next == 'D')) {
        PushExtendedKey(ScanCode::AltD);
        continue;
      }
      PushKey(27);
      if (r2 == ERR) continue;
      if (r2 == KEY_CODE_YES) {
        ungetch(static_cast<int>(next));  // not ESC d; left for the next round
        continue;
      }
      ch = next;
    }
    // Ctrl-@ (Ctrl-Space) is an extended key on the PC with no use here: a
    // lone 0 would make the next key read as a sysop command.
    if (ch == 0) continue;
    if (ch < 0x80) {
      PushKey(static_cast<uint8_t>(ch));
    } else {
      int b = UnicodeToCp437(static_cast<char32_t>(ch));
      if (b >= 0) PushKey(static_cast<uint8_t>(b));
    }
  }
}

void TerminalClose() {
  if (Curses == nullptr) return;
  if (!Suspended) {
    curs_set(1);
    endwin();
    // endwin leaves the alternate screen once more, which puts the cursor back
    // where it stood when the door started: put it where the door left it.
    if (cursor_address != nullptr) {
      std::fputs(tiparm(cursor_address, LocalScreen.CursorY - 1, LocalScreen.CursorX - 1), TermOut);
      std::fflush(TermOut);
    }
  }
  if (HaveSavedModes) tcsetattr(TermFd, TCSADRAIN, &SavedModes);
  std::fflush(TermOut);
  Curses = nullptr;
}

namespace {
int PutToTerminal(int c) { return std::fputc(c, TermOut); }
int PutNowhere(int c) { return c; }

void PutCapability(const char* capability) {
  if (capability != nullptr && capability != reinterpret_cast<const char*>(-1))
    tputs(capability, 1, PutToTerminal);
}

// Plain attributes and colours on the terminal, and curses told so: whatever
// it believed was there, it now sends the reset.
void PlainAttributes() {
  vid_puts(A_BOLD, 1, nullptr, PutNowhere);
  vid_puts(A_NORMAL, 0, nullptr, PutToTerminal);
}
}  // namespace

int TerminalSuspend() {
  if (!TerminalPresent()) return -1;
  // The program that takes over starts below what the door shows now, and
  // line 25 stays standing: no endwin, which blanks the last line and leaves
  // the alternate screen (the cursor back on the door's first line).
  TerminalRefresh();
  PlainAttributes();
  PutCapability(keypad_local);
  if (!ShownCursorVisible) PutCapability(cursor_normal);
  std::fflush(TermOut);
  if (HaveSavedModes) tcsetattr(TermFd, TCSADRAIN, &SavedModes);
  Suspended = true;
  IdleUnwatch(TermFd);  // the keys are the other program's now
  return TermFd;
}

void TerminalResume() {
  if (Curses == nullptr || !Suspended) return;
  Suspended = false;
  IdleWatch(TermFd, POLLIN, OnTerminalReady);
  reset_prog_mode();
  ForgetCursor();
  // Whatever the other program left set: keypad mode, attributes, the
  // cursor. Curses draws the whole screen afresh on the normal screen.
  PutCapability(keypad_xmit);
  PlainAttributes();
  PutCapability(LocalScreen.CursorVisible ? cursor_normal : cursor_invisible);
  std::fflush(TermOut);
  ShownCursorVisible = LocalScreen.CursorVisible;
  ShownValid = false;
  clearok(stdscr, TRUE);
}
