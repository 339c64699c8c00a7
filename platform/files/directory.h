// A directory that other programs fill (a tosser's message area), looked at
// without the heap: its modification time, its names, a file created in it
// that no other writer can have taken, and a small file replaced whole.
// Paths are used exactly as given (resolve them once beforehand); failures
// come back as DOS error numbers, as in files.h.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/files/files.h"

// A modification time, to the nanosecond where the file system keeps it.
struct FileStamp {
  int64_t Seconds = 0;
  int32_t Nanoseconds = 0;
};
inline bool SameStamp(const FileStamp& a, const FileStamp& b) {
  return a.Seconds == b.Seconds && a.Nanoseconds == b.Nanoseconds;
}

// Now on the clock that file times are kept on: the kernel's own, read past
// any stand-in for the time of day (a test's libfaketime moves the door's
// dates, never the times the file system writes).
FileStamp FileClockNow();
// The entry's modification time; *directory tells whether it is one.
int PathStamp(const char* path, FileStamp& stamp, bool* directory);
// Whether an entry of exactly this name is there (no search regardless of case).
bool PathExists(const char* path);
// An open file's modification time.
int FileStampOf(FileHandle& f, FileStamp& stamp);

// Each name in the directory but "." and "..", read a piece at a time into a
// buffer on the stack; visit returns false to stop early.
int ListDirectory(const char* path, bool (*visit)(const char* name, void* context), void* context);

// Opens a regular file of exactly this name for reading, without the
// search regardless of case that FileOpen makes when the name is missing
// (which reads the whole directory): FileNotFound then, AccessDenied for a
// directory, a FIFO or a device.
int FileOpenExact(FileHandle& f, const char* path);

// A new file of exactly this name holding these bytes, made so that the name
// appears with all of them or not at all (written without a name, or under
// a name of its own beside it, then linked in under the name), so a program
// scanning the directory never meets it half written; FileExists when an
// entry of the name is there, whoever made it.
int FileCreateWhole(const char* path, const void* bytes, size_t count);

// The file of exactly this name now holds exactly these bytes, for the
// writers of a file that take a lock of theirs around every change: the
// bytes are written whole under the name spare, the file removed and spare
// renamed into its place. A reader under the same lock sees the old
// contents or the new, never a part; one without it may find no file at
// all for a moment (and must then take the lock and look again), and after
// a crash between the two steps the new contents are under spare. (A
// rename over the old file would be atomic for every reader, but ext4 then
// flushes the new file's data at once, a millisecond and more.)
int FileReplaceLocked(const char* path, const char* spare, const void* bytes, size_t count);
