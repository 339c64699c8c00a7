// Files by name, as on DOS: relative to the current directory, a backslash is
// a path separator, and a name is found regardless of letter case (the exact
// name when it exists, else the one directory entry that matches without
// regard to case). Failures come back as DOS error numbers:
//   2 file not found, 3 path not found, 4 too many open files, 5 access denied,
//   80 file exists, 100 read short of what was asked, 101 write or flush
//   incomplete. FileFailureReason says what the system said.
#pragma once
#include <cstddef>
#include <cstdint>
#include "platform/base/descriptor.h"
#include "platform/base/text.h"

namespace DosError {
constexpr int None = 0, FileNotFound = 2, PathNotFound = 3, TooManyOpenFiles = 4,
              AccessDenied = 5, FileExists = 80, ReadFault = 100, WriteFault = 101;
}

constexpr int PathCapacity = 4096;

// The name as the door should use it on Linux: backslashes turned into '/',
// every component that does not exist as spelt replaced by its one
// case-insensitive match. Components that match nothing are kept as written,
// so a file to be created gets the spelling the door gives it.
// Returns false when the result does not fit.
bool ResolvePath(const char* name, char* out, size_t capacity);

// True when the name is an existing entry that is not a directory.
bool FileExists(const char* name);
// True when the name is an existing file that this process may read.
bool FileReadable(const char* name);
// Why a name is no file the door may read. NotRegular: what it is instead
// ("a FIFO", "a socket", "a device", ...) goes into what.
enum class FileProblem : uint8_t { None, Missing, NoDirectory, NotPermitted, IsDirectory, NotRegular };
FileProblem WhyNotReadable(const char* name, Text& what);

// An open file; it is closed by FileClose, or when the handle goes.
struct FileHandle {
  Descriptor Fd;
};

enum class FileMode {
  Read,
  ReadWrite,
  CreateReadWrite,  // create if missing, never truncate
  CreateNew,        // create it; FileExists when the name is taken
};

// Only a regular file opens, without waiting: a directory, a FIFO or a
// device is refused as access denied.
int FileOpen(FileHandle& f, const char* name, FileMode mode);
// Reads up to count bytes; *got is what arrived (0 at end of file). A
// termination request that has arrived ends the program here instead.
int FileRead(FileHandle& f, void* buf, size_t count, size_t* got);
// Reads exactly count bytes at offset, else ReadFault.
int FileReadAt(FileHandle& f, uint64_t offset, void* buf, size_t count);
// Writes exactly count bytes at offset, else WriteFault.
int FileWriteAt(FileHandle& f, uint64_t offset, const void* buf, size_t count);
// Flushes the file's data to the disk, else WriteFault.
int FileFlush(FileHandle& f);
// Cuts the file to size bytes, else WriteFault.
int FileTruncate(FileHandle& f, uint64_t size);
// Whole-file advisory lock shared between processes. While another process
// holds it, the door sleeps in its idle wait between tries (a termination
// request ends the door there) and calls whileWaiting after each sleep (told
// whether it is the first), which may end the door too: the caller's
// carrier, the call's limits.
int FileLock(FileHandle& f, bool exclusive, void (*whileWaiting)(bool first));
// True when the open file no longer has a name: whoever had it removed it
// while this process waited for its lock.
bool FileRemoved(FileHandle& f);
int FileSize(FileHandle& f, uint64_t* size);
void FileClose(FileHandle& f);
// Removes the file of that name (found as FileOpen finds it), else the DOS error.
int FileRemove(const char* name);
// The system's reason for the last failure of a file operation here, as a
// sysop reads it ("permission denied", "not a regular file", "file too
// large"); empty when the system gave none (a read that came up short).
const char* FileFailureReason();

// The current directory, as the process has it; false when it cannot be read
// (it has been removed) or does not fit.
bool CurrentDirectory(char* out, size_t capacity);
// Changes to a directory named exactly (no case search): 0, or 3 when it is
// not there any more, 5 when it may not be entered.
int ChangeDirectory(const char* path);
