// The 80x25 text screen held in memory: cells, window, cursor and attribute.
// A plain value with no I/O; the local terminal mirrors it (terminal.h).
// All coordinates are 1-based. Window-relative positions are what the console
// sees; the cell array is addressed by absolute screen position.
#pragma once
#include <cstdint>

constexpr int ScreenColumns = 80;
constexpr int ScreenRows = 25;

struct ScreenCell {
  uint8_t Char = ' ';
  uint8_t Attr = 7;
};

struct TextScreen {
  ScreenCell Cells[ScreenRows][ScreenColumns];
  int WindowLeft = 1, WindowTop = 1, WindowRight = ScreenColumns, WindowBottom = ScreenRows;
  int CursorX = 1, CursorY = 1;  // absolute
  uint8_t Attr = 7;              // attribute for what is written next
  bool CursorVisible = true;
  uint32_t Bells = 0;            // BELs written so far; the mirror sounds the new ones
};

// The one local screen of the door.
extern TextScreen LocalScreen;

void ScreenReset(TextScreen& s);

// One character at the cursor in the current attribute: BEL beeps, BS one
// column left (not past the window's left edge), CR to the window's first
// column, LF one line down with scrolling; every other byte is its glyph,
// advancing the cursor and wrapping at the window's right edge.
void ScreenWriteChar(TextScreen& s, uint8_t c);

// Cursor relative to the window; a target outside the window is ignored.
void ScreenGotoXY(TextScreen& s, int column, int row);
int ScreenWhereX(const TextScreen& s);
int ScreenWhereY(const TextScreen& s);

// Sets the window (absolute corners) and puts the cursor at its top left.
// A window that does not fit the screen is ignored.
void ScreenSetWindow(TextScreen& s, int left, int top, int right, int bottom);

// Clears the window in the current attribute; cursor to its top left.
void ScreenClearWindow(TextScreen& s);

// Clears from the cursor to the window's right edge in the current attribute.
void ScreenClearToEol(TextScreen& s);

// Cell access by absolute column and row, for the status area and screen copies.
ScreenCell ScreenReadCell(const TextScreen& s, int column, int row);
void ScreenWriteCell(TextScreen& s, int column, int row, ScreenCell cell);
