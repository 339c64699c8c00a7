// The board file's record and its locked access, shared by the board's own
// operations (board.h) and its other writer, the echomail area: the file
// opened and locked as nodes share it, read and written whole, and every
// failure on it reported as set-up reports are, ending the door with the
// failure's error number.
#pragma once
#include <cstdint>

#include "board/board.h"
#include "platform/files/files.h"

// Ends the door for a failed step ("opened", "read", "written"...) with
// the DOS error number; the file is closed first, so the lock goes with it.
[[noreturn]] void BoardFileFailed(FileHandle* f, const char* step, int error);

// Opened and locked; while another node holds the lock, the door waits as
// it waits for a key (the carrier and the call's limits are watched).
void OpenLocked(FileHandle& f, FileMode mode, bool exclusive);
// Opened for its creation under the exclusive lock: true when this door
// made the file, false when it was there (empty, or written meanwhile).
bool OpenCreating(FileHandle& f);
// The file's first 1368 bytes, as they are and as a board.
void ReadBytesLocked(FileHandle& f, uint8_t* bytes);
void ReadLocked(FileHandle& f, BoardRecord& board);
// Writes the board over what the file held, under the exclusive lock:
// before is the file's first 1368 bytes, or nullptr for a file still empty
// (created: this door made it). A write that does not complete puts back
// what it overwrote (or takes away the file it made), then ends the door.
void WriteLocked(FileHandle& f, const BoardRecord& board, const uint8_t* before, bool created);

// The board file held under its exclusive lock by another of its writers:
// read and written whole (a write cut short puts back what was read).
struct LockedBoard {
  FileHandle File;
  uint8_t Before[BoardBytes];  // the file as read
};
void LockBoard(LockedBoard& board);
void ReadLockedBoard(LockedBoard& board, BoardRecord& into);
void WriteLockedBoard(LockedBoard& board, const BoardRecord& from);
void UnlockBoard(LockedBoard& board);
