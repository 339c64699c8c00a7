// The board file's record and its locked access: the 1368 bytes of nine
// postings and back, the file opened and locked as a node shares it, read
// and written whole, and every failure on it reported and ending the door.
#include "board/boardrecord.h"

#include <cstring>

#include "callctl/limits.h"
#include "platform/files/files.h"
#include "platform/runtime/exitpath.h"
#include "platform/runtime/log.h"
#include "setup/report.h"

// Read whole at every visit: on pages of its own, its 9 kB take three, not four.
alignas(4096) BoardRecord Board;
Posting NewPosting;

namespace {

uint8_t* PutField(uint8_t* p, const Text& t, int max) {
  int n = t.Length < max ? t.Length : max;
  *p = static_cast<uint8_t>(n);
  std::memcpy(p + 1, t.Chars, static_cast<size_t>(n));
  return p + 1 + max;
}

// A field as shown to every caller: its control bytes are dropped, whoever
// wrote them into the file.
const uint8_t* GetField(const uint8_t* p, Text& t, int max) {
  int n = p[0] < max ? p[0] : max;
  t = Printable(Text(std::string_view(reinterpret_cast<const char*>(p + 1), static_cast<size_t>(n))));
  return p + 1 + max;
}

// The board file as the sysop finds it: in the door's directory.
[[gnu::cold]] Text BoardFilePath() {
  char directory[PathCapacity];
  if (!CurrentDirectory(directory, sizeof directory)) return BoardFileName;
  return Concat(directory, directory[1] != '\0' ? "/" : "", BoardFileName);
}

// A board-file failure ends the door with its error number, reported as a
// set-up report is (the local screen, standard error when no terminal shows
// it) and logged, with the system's reason; the file is closed first so the
// lock goes with it.
[[noreturn]] void BoardFileFailedBecause(FileHandle* f, const char* step, int error, const char* reason) {
  if (reason[0] == '\0') reason = BoardFileErrorMeaning(error);
  const Text what = Concat(BoardFilePath(), " could not be ", step, " (", reason, ")");
  if (f != nullptr) FileClose(*f);
  ShowFatalReport(Concat(ReportMark, "ERROR: Board file ", what, ", exit code ", NumberText(error)));
  LogEnding(LogLevel::Fault, "board file ", what);
  EndProgram(error);
}
}  // namespace

[[noreturn]] void BoardFileFailed(FileHandle* f, const char* step, int error) {
  BoardFileFailedBecause(f, step, error, FileFailureReason());
}

// While another node holds the lock, the door waits as it waits for a key:
// the caller's carrier and the call's limits are watched.
void OpenLocked(FileHandle& f, FileMode mode, bool exclusive) {
  for (;;) {
    int error = FileOpen(f, BoardFileName, mode);
    if (error != DosError::None) BoardFileFailed(nullptr, mode == FileMode::ReadWrite ? "opened" : "created", error);
    error = FileLock(f, exclusive, WatchLimitsWhileHeld);
    if (error != DosError::None) BoardFileFailed(&f, "locked", error);
    // A node that could not write the board it was creating has taken the
    // file away again while this one waited: the name is looked up afresh.
    if (!FileRemoved(f)) return;
    FileClose(f);
  }
}

// The board file for its creation, under the exclusive lock: true when this
// door made it, false when it was there (empty, or written meanwhile).
bool OpenCreating(FileHandle& f) {
  for (;;) {
    int error = FileOpen(f, BoardFileName, FileMode::CreateNew);
    const bool created = error == DosError::None;
    if (error == DosError::FileExists) error = FileOpen(f, BoardFileName, FileMode::CreateReadWrite);
    if (error != DosError::None) BoardFileFailed(nullptr, "created", error);
    error = FileLock(f, true, WatchLimitsWhileHeld);
    if (error != DosError::None) BoardFileFailed(&f, "locked", error);
    if (!FileRemoved(f)) return created;
    FileClose(f);
  }
}

void ReadBytesLocked(FileHandle& f, uint8_t* bytes) {
  int error = FileReadAt(f, 0, bytes, BoardBytes);
  if (error != DosError::None) BoardFileFailed(&f, "read", error);
}

void ReadLocked(FileHandle& f, BoardRecord& board) {
  uint8_t bytes[BoardBytes];
  ReadBytesLocked(f, bytes);
  DecodeBoard(bytes, board);
}

// Writes the board over what the file held, under the exclusive lock:
// before is the file's first 1368 bytes, or nullptr for a file still empty.
// A write that does not complete (a full disk, a file-size limit) puts back
// what it overwrote, so the file stays the board it was, whole and the same
// file (other nodes hold locks on it); a file this door created for the
// board goes again, so no file shorter than a board is left. The failure
// then ends the door.
void WriteLocked(FileHandle& f, const BoardRecord& board, const uint8_t* before, bool created) {
  uint8_t bytes[BoardBytes];
  EncodeBoard(board, bytes);
  int error = FileWriteAt(f, 0, bytes, BoardBytes);
  if (error == DosError::None) error = FileFlush(f);
  if (error == DosError::None) return;
  char reason[80];
  std::strncpy(reason, FileFailureReason(), sizeof reason - 1);
  reason[sizeof reason - 1] = '\0';
  if (before != nullptr) {
    FileWriteAt(f, 0, before, BoardBytes);
  } else if (created) {
    FileRemove(BoardFileName);  // the nodes waiting for the lock see it gone
  } else {
    FileTruncate(f, 0);
  }
  FileFlush(f);
  BoardFileFailedBecause(&f, "written", error, reason);
}

void EncodeBoard(const BoardRecord& board, uint8_t* bytes) {
  std::memset(bytes, 0, BoardBytes);
  uint8_t* p = bytes;
  for (const Posting& posting : board.Postings) {
    p = PutField(p, posting.From, FromMax);
    p = PutField(p, posting.To, ToMax);
    p = PutField(p, posting.Date, DateMax);
    p = PutField(p, posting.Text, TextMax);
  }
}

void DecodeBoard(const uint8_t* bytes, BoardRecord& board) {
  const uint8_t* p = bytes;
  for (Posting& posting : board.Postings) {
    p = GetField(p, posting.From, FromMax);
    p = GetField(p, posting.To, ToMax);
    p = GetField(p, posting.Date, DateMax);
    p = GetField(p, posting.Text, TextMax);
  }
}

const char* BoardFileErrorMeaning(int error) {
  switch (error) {
    case DosError::FileNotFound: return "file not found";
    case DosError::PathNotFound: return "path not found";
    case DosError::TooManyOpenFiles: return "too many open files";
    case DosError::AccessDenied: return "access denied";
    case DosError::ReadFault: return "shorter than a board";
    case DosError::WriteFault: return "disk full";
    default: return "error";
  }
}

// The board's other writer, the echomail area: the same file, lock and
// failures as the caller's posting.
void LockBoard(LockedBoard& board) { OpenLocked(board.File, FileMode::ReadWrite, true); }
void ReadLockedBoard(LockedBoard& board, BoardRecord& into) {
  ReadBytesLocked(board.File, board.Before);
  DecodeBoard(board.Before, into);
}
void WriteLockedBoard(LockedBoard& board, const BoardRecord& from) { WriteLocked(board.File, from, board.Before, false); }
void UnlockBoard(LockedBoard& board) { FileClose(board.File); }
