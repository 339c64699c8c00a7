// The board loader, fed a board file as it lies in the door's directory, and
// the board screen that shows what was loaded, then a posting saved onto it.
// No field holds a control byte, and what was loaded goes back unchanged.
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
  for (const Posting& p : Board.Postings)
    FuzzCheck(FuzzPrintable(p.From.View()) && FuzzPrintable(p.To.View()) && FuzzPrintable(p.Date.View()) &&
                  FuzzPrintable(p.Text.View()),
              "a control byte in a posting from the board file");
  FuzzRun(ShowBoard);

  // A posting saved onto it: the file then holds the board pushed up by one.
  BoardRecord loaded = Board;
  NewPosting = Posting{"Fuzz Caller", "ALL", "12/21/25", "`4new"};
  FuzzCheck(FuzzRun(SaveBoard) < 0, "the save of a loaded board failed");
  FuzzCheck(FuzzRun(LoadBoard) < 0, "the saved board cannot be loaded");
  for (int k = 0; k + 1 < PostingCount; ++k) {
    const Posting& was = loaded.Postings[k + 1];
    const Posting& is = Board.Postings[k];
    FuzzCheck(was.From == is.From && was.To == is.To && was.Date == is.Date && was.Text == is.Text,
              "a posting changed on its way through the file");
  }
  return 0;
}
