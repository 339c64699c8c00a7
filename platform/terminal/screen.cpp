/*
 * Keeps a text screen by moving a cursor through a window and storing cells as characters arrive.
 * Writing, scrolling and clearing stay inside the window, while ScreenReadCell and ScreenWriteCell
 * reach the whole screen and leave the cursor alone. Window and cursor are held as absolute
 * positions, so the functions that take or report relative ones convert.
 */
#include "platform/terminal/screen.h"

// Written at every screenful: on a page of its own, it takes one page, not two.
alignas(4096) TextScreen LocalScreen;

void ScreenReset(TextScreen& s) { s = TextScreen{}; }

static void ScrollWindowUp(TextScreen& s) {
  // Runs top down so that a row is copied before it is overwritten. Index y is the row below
  // target row y: in a window of rows 1 to 24, row 2 moves to row 1 first. A one-row window is
  // only blanked.
  for (int y = s.WindowTop; y < s.WindowBottom; ++y)
    for (int x = s.WindowLeft; x <= s.WindowRight; ++x)
      s.Cells[y - 1][x - 1] = s.Cells[y][x - 1];
  for (int x = s.WindowLeft; x <= s.WindowRight; ++x)
    s.Cells[s.WindowBottom - 1][x - 1] = ScreenCell{' ', s.Attr};
}

static void LineFeed(TextScreen& s) {
  if (s.CursorY < s.WindowBottom)
    ++s.CursorY;
  else
    ScrollWindowUp(s);
}

void ScreenWriteChar(TextScreen& s, uint8_t c) {
  switch (c) {
    case 7:
      ++s.Bells;
      return;
    case 8:
      if (s.CursorX > s.WindowLeft) --s.CursorX;
      return;
    case 10:
      LineFeed(s);
      return;
    case 13:
      s.CursorX = s.WindowLeft;
      return;
    default:
      break;
  }
  // The wrap comes at once, not with the next character: a glyph at column 80, row 25 of the full
  // window scrolls the screen.
  s.Cells[s.CursorY - 1][s.CursorX - 1] = ScreenCell{c, s.Attr};
  if (s.CursorX < s.WindowRight) {
    ++s.CursorX;
  } else {
    s.CursorX = s.WindowLeft;
    LineFeed(s);
  }
}

void ScreenGotoXY(TextScreen& s, int column, int row) {
  // In a window spanning columns 10 to 40, column 5 becomes 14, and column 32 becomes 41, which is
  // refused.
  int x = s.WindowLeft + column - 1;
  int y = s.WindowTop + row - 1;
  if (column < 1 || row < 1 || x > s.WindowRight || y > s.WindowBottom) return;
  s.CursorX = x;
  s.CursorY = y;
}

int ScreenWhereX(const TextScreen& s) { return s.CursorX - s.WindowLeft + 1; }
int ScreenWhereY(const TextScreen& s) { return s.CursorY - s.WindowTop + 1; }

void ScreenSetWindow(TextScreen& s, int left, int top, int right, int bottom) {
  if (left < 1 || top < 1 || right > ScreenColumns || bottom > ScreenRows || left > right ||
      top > bottom)
    return;
  s.WindowLeft = left;
  s.WindowTop = top;
  s.WindowRight = right;
  s.WindowBottom = bottom;
  s.CursorX = left;
  s.CursorY = top;
}

void ScreenClearWindow(TextScreen& s) {
  for (int y = s.WindowTop; y <= s.WindowBottom; ++y)
    for (int x = s.WindowLeft; x <= s.WindowRight; ++x)
      s.Cells[y - 1][x - 1] = ScreenCell{' ', s.Attr};
  s.CursorX = s.WindowLeft;
  s.CursorY = s.WindowTop;
}

void ScreenClearToEol(TextScreen& s) {
  // The cursor stays where it is.
  for (int x = s.CursorX; x <= s.WindowRight; ++x)
    s.Cells[s.CursorY - 1][x - 1] = ScreenCell{' ', s.Attr};
}

ScreenCell ScreenReadCell(const TextScreen& s, int column, int row) {
  if (column < 1 || row < 1 || column > ScreenColumns || row > ScreenRows) return ScreenCell{};
  return s.Cells[row - 1][column - 1];
}

void ScreenWriteCell(TextScreen& s, int column, int row, ScreenCell cell) {
  if (column < 1 || row < 1 || column > ScreenColumns || row > ScreenRows) return;
  s.Cells[row - 1][column - 1] = cell;
}
