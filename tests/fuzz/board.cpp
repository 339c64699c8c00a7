// The board loader, fed a board file as it lies in the door's directory, and
// the board screen that shows what was loaded.
#include "board/board.h"
#include "board/boardscreen.h"
#include "kit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzNewInput();
  FuzzWriteFile(BoardFileName, data, size);
  if (FuzzRun(LoadBoard) >= 0) return 0;  // too short for a board
  for (const Posting& p : Board.Postings)
    FuzzCheck(p.From.Length <= FromMax && p.To.Length <= ToMax && p.Date.Length <= DateMax &&
                  p.Text.Length <= TextMax,
              "a field longer than its room");
  FuzzRun(ShowBoard);
  return 0;
}
