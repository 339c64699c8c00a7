// What a pass does with the board file: load it (taking in what the FTN
// network brought), save a posting onto it (and send it out), create it.
// Opened, locked and closed within each operation, so several nodes can
// share one board.
#include "board/board.h"
#include "board/boardrecord.h"
#include "board/echomail.h"
#include "platform/files/files.h"

namespace {
void SetPosting(Posting& p, const Text& from, const Text& to, const Text& date, const Text& text) {
  p.From = from;
  p.To = to;
  p.Date = date;
  p.Text = text;
}

}  // namespace

int ReadBoardFile(const char* name, BoardRecord& board) {
  FileHandle f;
  int error = FileOpen(f, name, FileMode::Read);
  if (error != DosError::None) return error;
  error = FileLock(f, false, nullptr);  // no call: nothing to watch while another node writes
  uint8_t bytes[BoardBytes];
  if (error == DosError::None) error = FileReadAt(f, 0, bytes, BoardBytes);
  FileClose(f);
  if (error == DosError::None) DecodeBoard(bytes, board);
  return error;
}

void LoadBoard() {
  // Postings from other BBSes come in first, under the exclusive lock.
  TakeEchomail();
  FileHandle f;
  // Opened for writing too, though only read: a board that cannot be written
  // ends the door here, before the caller types a posting that would be lost.
  OpenLocked(f, FileMode::ReadWrite, false);
  ReadLocked(f, Board);
  FileClose(f);
}

void SaveBoard() {
  FileHandle f;
  OpenLocked(f, FileMode::ReadWrite, true);
  uint8_t before[BoardBytes];
  ReadBytesLocked(f, before);
  DecodeBoard(before, Board);
  PushPosting();
  WriteLocked(f, Board, before, false);
  // Still under the lock, so nodes sharing the board number their messages apart.
  SendEchomail(Board.Postings[PostingCount - 1]);
  FileClose(f);
}

void CreateDefaultBoard() {
  FileHandle f;
  const bool created = OpenCreating(f);
  uint64_t size = 0;
  int error = FileSize(f, &size);
  if (error != DosError::None) BoardFileFailed(&f, "measured", error);
  // Another node that started at the same moment may have written it first.
  if (size == 0) {
    Text today = DateText();
    SetPosting(Board.Postings[0], "Orrin Vale", "SYSOP", " 8/10/95",
               "`%T`7han`8ks `%F`7o`8r `%T`7ryi`8ng `%o`7u`8t `%S`7ageP`8ost`@!");
    for (int k = 1; k < PostingCount; ++k) SetPosting(Board.Postings[k], "Orrin Vale", "ALL", today, " ");
    WriteLocked(f, Board, nullptr, created);
  }
  FileClose(f);
}

bool BoardFileEmpty() {
  FileHandle f;
  if (FileOpen(f, BoardFileName, FileMode::Read) != DosError::None) return false;
  uint64_t size = 0;
  bool empty = FileSize(f, &size) == DosError::None && size == 0;
  FileClose(f);
  return empty;
}


void PushPosting() {
  for (int k = 0; k + 1 < PostingCount; ++k) Board.Postings[k] = Board.Postings[k + 1];
  Posting& newest = Board.Postings[PostingCount - 1];
  newest = NewPosting;
  CutText(newest.From, FromMax);
  CutText(newest.To, ToMax);
  CutText(newest.Date, DateMax);
  CutText(newest.Text, TextMax);
}
