#include "platform/files/directory.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "platform/base/descriptor.h"

namespace {
int ErrorOf(int e) {
  switch (e) {
    case ENOENT: return DosError::FileNotFound;
    case ENOTDIR: return DosError::PathNotFound;
    case EEXIST: return DosError::FileExists;
    case EMFILE:
    case ENFILE: return DosError::TooManyOpenFiles;
    default: return DosError::AccessDenied;
  }
}

FileStamp StampOf(const struct stat& st) {
  return FileStamp{static_cast<int64_t>(st.st_mtim.tv_sec), static_cast<int32_t>(st.st_mtim.tv_nsec)};
}

int WriteAll(int fd, const void* bytes, size_t count) {
  const auto* p = static_cast<const unsigned char*>(bytes);
  size_t done = 0;
  while (done < count) {
    ssize_t w = write(fd, p + done, count - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return DosError::WriteFault;
    done += static_cast<size_t>(w);
  }
  return DosError::None;
}
}  // namespace

FileStamp FileClockNow() {
  // The coarse clock is the one a file's time is taken from.
  timespec ts{};
  syscall(SYS_clock_gettime, CLOCK_REALTIME_COARSE, &ts);
  return FileStamp{static_cast<int64_t>(ts.tv_sec), static_cast<int32_t>(ts.tv_nsec)};
}

int PathStamp(const char* path, FileStamp& stamp, bool* directory) {
  struct stat st {};
  if (stat(path, &st) != 0) return ErrorOf(errno);
  stamp = StampOf(st);
  if (directory != nullptr) *directory = S_ISDIR(st.st_mode);
  return DosError::None;
}

bool PathExists(const char* path) {
  struct stat st {};
  return lstat(path, &st) == 0;
}

int FileStampOf(FileHandle& f, FileStamp& stamp) {
  struct stat st {};
  if (fstat(f.Fd.Get(), &st) != 0) return DosError::ReadFault;
  stamp = StampOf(st);
  return DosError::None;
}

int ListDirectory(const char* path, bool (*visit)(const char* name, void* context), void* context) {
  Descriptor fd(open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.Open()) return ErrorOf(errno);
  // A thousand messages are some 30 kB of entries: read in pieces, on a
  // small piece of stack.
  alignas(dirent64) char entries[2048];
  int result = DosError::None;
  for (bool more = true; more;) {
    ssize_t n = getdents64(fd.Get(), entries, sizeof entries);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) result = DosError::ReadFault;
    if (n <= 0) break;
    for (ssize_t at = 0; at < n && more;) {
      const auto* e = reinterpret_cast<const dirent64*>(entries + at);
      at += e->d_reclen;
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      more = visit(e->d_name, context);
    }
  }
  return result;
}

int FileOpenExact(FileHandle& f, const char* path) {
  f.Fd.Close();
  Descriptor fd;
  // Without waiting, for a FIFO with no writer; the flag is left on, as a
  // regular file's reads never wait anyway.
  do {
    fd.Reset(open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  } while (!fd.Open() && errno == EINTR);
  if (!fd.Open()) return ErrorOf(errno);
  struct stat st {};
  if (fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return DosError::AccessDenied;
  f.Fd = std::move(fd);
  return DosError::None;
}

namespace {
// Created (or, with O_TRUNC, emptied) and written whole.
int WriteNew(const char* path, int extraFlags, const void* bytes, size_t count) {
  Descriptor fd;
  do {
    fd.Reset(open(path, O_WRONLY | O_CREAT | extraFlags | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666));
  } while (!fd.Open() && errno == EINTR);
  if (!fd.Open()) return ErrorOf(errno);
  return WriteAll(fd.Get(), bytes, count);
}
}  // namespace

namespace {
constexpr int NoUnnamedFiles = -1;

// Written as a file without a name in the directory and then given its
// name: the directory changes once. NoUnnamedFiles where the file system or
// the system cannot (no O_TMPFILE, no /proc to name the file by).
int CreateUnnamed(const char* path, size_t dir, const void* bytes, size_t count, char* scratch, size_t capacity) {
  if (dir + 1 >= capacity) return NoUnnamedFiles;
  std::memcpy(scratch, path, dir);
  std::strcpy(scratch + dir, dir == 0 ? "." : "");
  Descriptor fd;
  do {
    fd.Reset(open(scratch, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
  } while (!fd.Open() && errno == EINTR);
  if (!fd.Open()) return errno == ENOENT || errno == ENOTDIR || errno == EACCES ? ErrorOf(errno) : NoUnnamedFiles;
  int error = WriteAll(fd.Get(), bytes, count);
  if (error != DosError::None) return error;
  char self[40] = "/proc/self/fd/";
  int at = 14;
  char digits[16];
  int d = 0;
  for (int v = fd.Get(); v != 0 || d == 0; v /= 10) digits[d++] = static_cast<char>('0' + v % 10);
  while (d > 0) self[at++] = digits[--d];
  self[at] = '\0';
  if (linkat(AT_FDCWD, self, AT_FDCWD, path, AT_SYMLINK_FOLLOW) == 0) return DosError::None;
  if (errno == EEXIST) return DosError::FileExists;
  return errno == ENOENT && access("/proc/self/fd", F_OK) != 0 ? NoUnnamedFiles : ErrorOf(errno);
}

// Beside path, under a name of this process that no tosser takes for a
// message, made in temporary of capacity bytes.
int CreateWhole(const char* path, const void* bytes, size_t count, char* temporary, size_t capacity) {
  size_t n = std::strlen(path);
  const char* slash = std::strrchr(path, '/');
  size_t dir = slash == nullptr ? 0 : static_cast<size_t>(slash - path) + 1;
  int unnamed = CreateUnnamed(path, dir, bytes, count, temporary, capacity);
  if (unnamed != NoUnnamedFiles) return unnamed;
  char pid[24];
  int digits = 0;
  for (long v = static_cast<long>(getpid()); v != 0 || digits == 0; v /= 10) pid[digits++] = static_cast<char>('0' + v % 10);
  if (dir + 16 + static_cast<size_t>(digits) >= capacity || n >= capacity) return DosError::PathNotFound;
  std::memcpy(temporary, path, dir);
  size_t at = dir;
  std::memcpy(temporary + at, ".sagepost-", 10);
  at += 10;
  while (digits > 0) temporary[at++] = pid[--digits];
  std::memcpy(temporary + at, ".new", 5);

  int error = WriteNew(temporary, O_TRUNC, bytes, count);
  if (error != DosError::None) {
    unlink(temporary);
    return error == DosError::FileNotFound ? DosError::PathNotFound : error;
  }
  if (link(temporary, path) == 0) {
    unlink(temporary);
    return DosError::None;
  }
  int e = errno;
  unlink(temporary);
  if (e == EEXIST) return DosError::FileExists;
  // A file system without hard links: created exclusively and written, the
  // old way.
  if (e == EPERM || e == EOPNOTSUPP || e == EXDEV || e == EMLINK) return WriteNew(path, O_EXCL, bytes, count);
  return ErrorOf(e);
}

[[gnu::noinline]] int CreateWholeLong(const char* path, const void* bytes, size_t count) {
  char temporary[PathCapacity];
  return CreateWhole(path, bytes, count, temporary, sizeof temporary);
}
}  // namespace

// A short name's temporary on a small piece of stack; a long one's takes a
// whole path's room, and only while it is used.
int FileCreateWhole(const char* path, const void* bytes, size_t count) {
  char temporary[256];
  if (std::strlen(path) + 32 > sizeof temporary) return CreateWholeLong(path, bytes, count);
  return CreateWhole(path, bytes, count, temporary, sizeof temporary);
}

int FileReplaceLocked(const char* path, const char* spare, const void* bytes, size_t count) {
  int error = WriteNew(spare, O_TRUNC, bytes, count);
  if (error == DosError::FileNotFound) return DosError::PathNotFound;
  if (error == DosError::None && unlink(path) != 0 && errno != ENOENT) error = ErrorOf(errno);
  if (error == DosError::None && rename(spare, path) != 0) error = ErrorOf(errno);
  if (error != DosError::None) unlink(spare);
  return error;
}
