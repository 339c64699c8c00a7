#include "platform/files/files.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "platform/base/descriptor.h"
#include "platform/runtime/exitpath.h"
#include "platform/runtime/idle.h"

namespace {
// The system's word on the last failure: an errno, or one of these.
constexpr int NoSystemReason = 0, NotARegularFile = -1;
int LastFailure = NoSystemReason;
char FailureText[80];

// Returns the DOS error, noting the system's reason with it.
int Failed(int dosError, int reason) {
  LastFailure = reason;
  return dosError;
}

// Names are matched without regard to ASCII case, as the C locale does,
// with no look into the C library's locale tables.
bool SameNameAnyCase(const char* a, const char* b) {
  auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
  for (; *a != '\0' && lower(static_cast<unsigned char>(*a)) == lower(static_cast<unsigned char>(*b)); ++a, ++b) {
  }
  return lower(static_cast<unsigned char>(*a)) == lower(static_cast<unsigned char>(*b));
}

bool Exists(const char* path) {
  struct stat st {};
  return lstat(path, &st) == 0;
}

// Finds the one entry of dir whose name matches name without regard to case.
// The directory is read into a buffer of its own: no heap on the door's path.
bool MatchInDirectory(const char* dir, const char* name, char* out, size_t capacity) {
  Descriptor fd(open(dir[0] != '\0' ? dir : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.Open()) return false;
  alignas(dirent64) char entries[2048];  // a small piece of stack; a large directory takes more reads
  int matches = 0;
  for (;;) {
    ssize_t n = getdents64(fd.Get(), entries, sizeof entries);
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const dirent64*>(entries + at);
      if (SameNameAnyCase(e->d_name, name) && ++matches == 1 &&
          std::strlen(e->d_name) < capacity)
        std::strcpy(out, e->d_name);
      at += e->d_reclen;
    }
  }
  return matches == 1;
}

// Apart from the opening itself: its buffer for the parent's name is taken
// from the stack only when an open has failed.
[[gnu::noinline, gnu::cold]] int DosErrorFromErrno(int e, const char* path) {
  switch (e) {
    case ENOENT: {
      // A missing directory on the way is "path not found", a missing file "file not found".
      char parent[PathCapacity];
      std::strncpy(parent, path, sizeof parent - 1);
      parent[sizeof parent - 1] = '\0';
      char* slash = std::strrchr(parent, '/');
      if (slash == nullptr) return DosError::FileNotFound;
      if (slash == parent) slash[1] = '\0'; else *slash = '\0';
      struct stat st {};
      return stat(parent, &st) == 0 && S_ISDIR(st.st_mode) ? DosError::FileNotFound
                                                            : DosError::PathNotFound;
    }
    case ENOTDIR:
      return DosError::PathNotFound;
    case EMFILE:
    case ENFILE:
      return DosError::TooManyOpenFiles;
    case EEXIST:
      return DosError::FileExists;
    default:
      return DosError::AccessDenied;
  }
}

// A file the door reads by name must be a regular file: a FIFO with no
// writer would block the open, a device such as /dev/zero never ends. The
// open never waits; anything else is refused as access denied.
Descriptor OpenRegularFile(const char* path, int flags, bool& notRegular) {
  Descriptor fd;
  notRegular = false;
  do {
    fd.Reset(open(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666));
  } while (!fd.Open() && errno == EINTR && !TerminationRequested());
  if (!fd.Open()) return fd;
  struct stat st {};
  if (fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    fd.Close();
    notRegular = true;
    errno = EACCES;
    return fd;
  }
  fcntl(fd.Get(), F_SETFL, fcntl(fd.Get(), F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace

// Resolved in place in out, component by component: the door's stack stays
// small (each page of it that is touched is memory of this node alone).
bool ResolvePath(const char* name, char* out, size_t capacity) {
  size_t n = std::strlen(name);
  if (n + 1 > capacity || capacity < 2 || n + 1 > static_cast<size_t>(PathCapacity)) return false;
  auto separator = [](char c) { return c == '/' || c == '\\'; };

  size_t o = 0;
  out[0] = '\0';
  const char* p = name;
  if (separator(*p)) {
    out[o++] = '/';
    out[o] = '\0';
    while (separator(*p)) ++p;
  }
  while (*p != '\0') {
    size_t given = 0;
    while (p[given] != '\0' && !separator(p[given])) ++given;
    if (o + given + 2 > capacity) return false;
    // The component as written, after what is resolved so far.
    std::memcpy(out + o, p, given);
    out[o + given] = '\0';
    size_t len = given;
    bool dots = (given == 1 && p[0] == '.') || (given == 2 && p[0] == '.' && p[1] == '.');
    if (!dots && given <= NAME_MAX && !Exists(out)) {
      char component[NAME_MAX + 1];
      std::memcpy(component, p, given);
      component[given] = '\0';
      char match[NAME_MAX + 1];
      out[o] = '\0';  // the directory so far
      if (MatchInDirectory(out, component, match, sizeof match)) {
        len = std::strlen(match);
        if (o + len + 2 > capacity) return false;
        std::memcpy(out + o, match, len);
      } else {
        std::memcpy(out + o, component, given);
      }
    }
    o += len;
    p += given;
    if (separator(*p)) {
      out[o++] = '/';
      while (separator(*p)) ++p;
    }
    out[o] = '\0';
  }
  return true;
}

namespace {
// Most names are short and resolve on a small piece of stack; a long one
// takes a whole path's room, and only while it is used. A resolved name is
// never longer than the name and its separator.
constexpr size_t ShortPath = 256;
using PathUse = int (*)(const char* path, void* context);

[[gnu::noinline]] int WithLongPath(const char* name, PathUse use, void* context, int unresolved) {
  char path[PathCapacity];
  if (!ResolvePath(name, path, sizeof path)) return unresolved;
  return use(path, context);
}

int WithResolvedPath(const char* name, PathUse use, void* context, int unresolved) {
  char path[ShortPath];
  if (std::strlen(name) + 2 > sizeof path || !ResolvePath(name, path, sizeof path))
    return WithLongPath(name, use, context, unresolved);
  return use(path, context);
}

struct OpenRequest {
  FileHandle* File;
  FileMode Mode;
};

int OpenResolved(const char* path, void* context) {
  auto& request = *static_cast<OpenRequest*>(context);
  int flags = 0;
  switch (request.Mode) {
    case FileMode::Read: flags = O_RDONLY; break;
    case FileMode::ReadWrite: flags = O_RDWR; break;
    case FileMode::CreateReadWrite: flags = O_RDWR | O_CREAT; break;
    case FileMode::CreateNew: flags = O_RDWR | O_CREAT | O_EXCL; break;
  }
  bool notRegular;
  Descriptor fd = OpenRegularFile(path, flags, notRegular);
  if (!fd.Open()) {
    const int e = errno;
    // Creating in a directory that has gone (the door's own, removed under it)
    // can only miss a directory.
    if (e == ENOENT && request.Mode != FileMode::Read && request.Mode != FileMode::ReadWrite)
      return Failed(DosError::PathNotFound, e);
    return Failed(DosErrorFromErrno(e, path), notRegular ? NotARegularFile : e);
  }
  request.File->Fd = std::move(fd);
  return DosError::None;
}
}  // namespace

bool FileExists(const char* name) {
  auto exists = [](const char* path, void*) {
    struct stat st {};
    return static_cast<int>(stat(path, &st) == 0 && !S_ISDIR(st.st_mode));
  };
  return WithResolvedPath(name, exists, nullptr, 0) != 0;
}

bool FileReadable(const char* name) {
  auto readable = [](const char* path, void*) {
    struct stat st {};
    return static_cast<int>(stat(path, &st) == 0 && !S_ISDIR(st.st_mode) && access(path, R_OK) == 0);
  };
  return WithResolvedPath(name, readable, nullptr, 0) != 0;
}

namespace {
struct ProblemFound {
  FileProblem Problem = FileProblem::None;
  Text* What = nullptr;
};

// The directory a missing path was to be in, as it is: there and a
// directory, or not.
[[gnu::cold]] bool ParentIsDirectory(const char* path) {
  char parent[PathCapacity];
  std::strncpy(parent, path, sizeof parent - 1);
  parent[sizeof parent - 1] = '\0';
  char* slash = std::strrchr(parent, '/');
  if (slash == nullptr) return true;
  if (slash == parent) slash[1] = '\0'; else *slash = '\0';
  struct stat st {};
  return stat(parent, &st) == 0 && S_ISDIR(st.st_mode);
}

[[gnu::cold]] int FindProblem(const char* path, void* context) {
  auto& found = *static_cast<ProblemFound*>(context);
  struct stat st {};
  if (stat(path, &st) != 0) {
    if (errno == EACCES) found.Problem = FileProblem::NotPermitted;
    else if (errno == ENOENT && ParentIsDirectory(path)) found.Problem = FileProblem::Missing;
    else found.Problem = FileProblem::NoDirectory;
    return 0;
  }
  if (S_ISDIR(st.st_mode)) {
    found.Problem = FileProblem::IsDirectory;
  } else if (!S_ISREG(st.st_mode)) {
    found.Problem = FileProblem::NotRegular;
    *found.What = Text(S_ISFIFO(st.st_mode)   ? "a FIFO"
                       : S_ISSOCK(st.st_mode) ? "a socket"
                       : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? "a device"
                                                                    : "no file");
  } else if (access(path, R_OK) != 0) {
    found.Problem = FileProblem::NotPermitted;
  }
  return 0;
}
}  // namespace

[[gnu::cold]] FileProblem WhyNotReadable(const char* name, Text& what) {
  ProblemFound found;
  found.What = &what;
  found.Problem = FileProblem::Missing;  // a name too long to resolve names nothing
  WithResolvedPath(name, FindProblem, &found, 0);
  return found.Problem;
}

int FileOpen(FileHandle& f, const char* name, FileMode mode) {
  f.Fd.Close();
  OpenRequest request{&f, mode};
  return WithResolvedPath(name, OpenResolved, &request, DosError::PathNotFound);
}

int FileRead(FileHandle& f, void* buf, size_t count, size_t* got) {
  *got = 0;
  // A file read piece by piece can be long; a termination request ends the
  // door between pieces.
  CheckTermination();
  ssize_t r;
  do {
    r = read(f.Fd.Get(), buf, count);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return Failed(DosError::ReadFault, errno);
  *got = static_cast<size_t>(r);
  return DosError::None;
}

int FileReadAt(FileHandle& f, uint64_t offset, void* buf, size_t count) {
  size_t done = 0;
  auto* bytes = static_cast<unsigned char*>(buf);
  while (done < count) {
    ssize_t r = pread(f.Fd.Get(), bytes + done, count - done, static_cast<off_t>(offset + done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return Failed(DosError::ReadFault, r < 0 ? errno : NoSystemReason);
    done += static_cast<size_t>(r);
  }
  return DosError::None;
}

int FileWriteAt(FileHandle& f, uint64_t offset, const void* buf, size_t count) {
  size_t done = 0;
  const auto* bytes = static_cast<const unsigned char*>(buf);
  while (done < count) {
    ssize_t w = pwrite(f.Fd.Get(), bytes + done, count - done, static_cast<off_t>(offset + done));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return Failed(DosError::WriteFault, w < 0 ? errno : ENOSPC);
    done += static_cast<size_t>(w);
  }
  return DosError::None;
}

int FileFlush(FileHandle& f) {
  int r;
  do {
    r = fsync(f.Fd.Get());
  } while (r != 0 && errno == EINTR);
  // Devices and pipes cannot be synced; that is no failure of the data.
  if (r != 0 && errno != EINVAL && errno != EROFS) return Failed(DosError::WriteFault, errno);
  return DosError::None;
}

int FileTruncate(FileHandle& f, uint64_t size) {
  int r;
  do {
    r = ftruncate(f.Fd.Get(), static_cast<off_t>(size));
  } while (r != 0 && errno == EINTR);
  return r == 0 ? DosError::None : Failed(DosError::WriteFault, errno);
}

// Never a blocking flock: only a signal would end that sleep, and the
// caller's hang-up is no signal. The lock is tried between sleeps of the
// idle wait, which sees every wake-up of the door.
int FileLock(FileHandle& f, bool exclusive, void (*whileWaiting)(bool first)) {
  constexpr int LongestPause = 250;
  const int how = (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
  for (int pause = 5;; pause = pause * 2 < LongestPause ? pause * 2 : LongestPause) {
    if (flock(f.Fd.Get(), how) == 0) return DosError::None;
    // A file system without locks still gets its board read and written.
    if (errno != EWOULDBLOCK && errno != EINTR) return DosError::None;
    IdleWait(pause);
    if (whileWaiting != nullptr) whileWaiting(pause == 5);
  }
}

bool FileRemoved(FileHandle& f) {
  struct stat st {};
  return fstat(f.Fd.Get(), &st) == 0 && st.st_nlink == 0;
}

int FileSize(FileHandle& f, uint64_t* size) {
  struct stat st {};
  if (fstat(f.Fd.Get(), &st) != 0) return Failed(DosError::ReadFault, errno);
  *size = static_cast<uint64_t>(st.st_size);
  return DosError::None;
}

void FileClose(FileHandle& f) { f.Fd.Close(); }

int FileRemove(const char* name) {
  auto remove = [](const char* path, void*) {
    return unlink(path) == 0 ? DosError::None : Failed(DosErrorFromErrno(errno, path), errno);
  };
  return WithResolvedPath(name, remove, nullptr, DosError::PathNotFound);
}

const char* FileFailureReason() {
  if (LastFailure == NoSystemReason) return "";
  if (LastFailure == NotARegularFile) return "not a regular file";
  // As a sysop reads it in a sentence: "permission denied", "file too large".
  std::strncpy(FailureText, std::strerror(LastFailure), sizeof FailureText - 1);
  FailureText[sizeof FailureText - 1] = '\0';
  if (FailureText[0] >= 'A' && FailureText[0] <= 'Z' && !(FailureText[1] >= 'A' && FailureText[1] <= 'Z'))
    FailureText[0] = static_cast<char>(FailureText[0] + ('a' - 'A'));
  return FailureText;
}

bool CurrentDirectory(char* out, size_t capacity) { return getcwd(out, capacity) != nullptr; }

int ChangeDirectory(const char* path) {
  if (chdir(path) == 0) return DosError::None;
  return errno == ENOENT || errno == ENOTDIR ? DosError::PathNotFound : DosError::AccessDenied;
}
