// Copies of the local screen's cells into a buffer and back, and the repaint
// that sends a saved screen to both sides; used by the drop to DOS and chat.
#pragma once
#include <span>

#include "platform/terminal/screen.h"

// A whole saved screen, row after row from the top left.
constexpr int SavedScreenCells = ScreenColumns * ScreenRows;

// Columns x1..x2 and rows y1..y2 (from 1, inclusive), (x2 - x1 + 1) cells per
// row, top row first. A rectangle off the screen, an empty one or one larger
// than the buffer is ignored.
void SaveScreenRegion(int x1, int y1, int x2, int y2, std::span<ScreenCell> buffer);
void RestoreScreenRegion(int x1, int y1, int x2, int y2, std::span<const ScreenCell> buffer);

// Clears both sides and sends rows 1-23 of the saved screen (row 23 to
// column 78) cell by cell, with a colour sequence where the attribute
// changes, then puts the colour and the cursor back.
void RepaintSavedScreen(std::span<const ScreenCell, SavedScreenCells> buffer, int column, int row,
                        int foreground, int background);
