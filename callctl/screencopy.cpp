#include "callctl/screencopy.h"

#include <cstdint>

#include "console/console.h"
#include "setup/doorstate.h"

namespace {
bool RegionFits(int x1, int y1, int x2, int y2, size_t cells) {
  if (x1 < 1 || y1 < 1 || x2 > ScreenColumns || y2 > ScreenRows || x1 > x2 || y1 > y2) return false;
  return static_cast<size_t>(x2 - x1 + 1) * static_cast<size_t>(y2 - y1 + 1) <= cells;
}
}  // namespace

void SaveScreenRegion(int x1, int y1, int x2, int y2, std::span<ScreenCell> buffer) {
  if (!RegionFits(x1, y1, x2, y2, buffer.size())) return;
  size_t at = 0;
  for (int y = y1; y <= y2; ++y)
    for (int x = x1; x <= x2; ++x) buffer[at++] = ScreenReadCell(LocalScreen, x, y);
}

void RestoreScreenRegion(int x1, int y1, int x2, int y2, std::span<const ScreenCell> buffer) {
  if (!RegionFits(x1, y1, x2, y2, buffer.size())) return;
  size_t at = 0;
  for (int y = y1; y <= y2; ++y)
    for (int x = x1; x <= x2; ++x) ScreenWriteCell(LocalScreen, x, y, buffer[at++]);
}

void RepaintSavedScreen(std::span<const ScreenCell, SavedScreenCells> buffer, int column, int row,
                        int foreground, int background) {
  SetColour(foreground, background);
  ClearScreen();
  uint8_t lastSent = 0;
  for (int y = 1; y <= 23; ++y) {
    // Row 23 stops short of its end, so that neither screen scrolls.
    int lastColumn = y == 23 ? 78 : ScreenColumns;
    for (int x = 1; x <= lastColumn; ++x) {
      ScreenCell cell = buffer[static_cast<size_t>((y - 1) * ScreenColumns + (x - 1))];
      if (DoorState.GraphicsMode && cell.Attr != lastSent) {
        WriteText(ColourSequence(cell.Attr));
        lastSent = cell.Attr;
      }
      Text one;
      AppendChar(one, cell.Char);
      WriteText(one);
    }
  }
  SetColour(foreground, background);
  WriteText(" \b");
  MoveCursor(column, row);
}
