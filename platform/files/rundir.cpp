#include "platform/files/rundir.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/base/descriptor.h"

namespace {
bool Set(const char* s) { return s != nullptr && s[0] != '\0'; }

// A path is put together by hand: formatted printing would bring a node
// pages of the C library it never needs otherwise.
struct PathBuilder {
  char* Out;
  size_t Capacity;
  size_t Length = 0;
  bool Fits = true;
};

void Add(PathBuilder& p, const char* s) {
  for (; *s != '\0'; ++s) {
    if (p.Length + 1 >= p.Capacity) {
      p.Fits = false;
      break;
    }
    p.Out[p.Length++] = *s;
  }
  if (p.Capacity > 0) p.Out[p.Length] = '\0';
}

void AddNumber(PathBuilder& p, unsigned long n) {
  char digits[24];
  int at = sizeof digits - 1;
  digits[at] = '\0';
  do {
    digits[--at] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  Add(p, digits + at);
}

constexpr char TmpRunDirectoryPrefix[] = "/tmp/sagepost-";

bool Put(RunDirectory& dir, const char* cwd, const char* a, const char* b) {
  PathBuilder p{dir.Path, sizeof dir.Path};
  if (a[0] != '/') {
    Add(p, cwd);
    Add(p, "/");
  }
  Add(p, a);
  Add(p, b);
  return p.Fits && p.Length > 0;
}
}  // namespace

bool RunDirectoryPathFrom(const char* runDir, const char* xdgRuntimeDir, unsigned uid, const char* cwd,
                          RunDirectory& dir) {
  if (cwd == nullptr) cwd = "/";
  if (Set(runDir)) return Put(dir, cwd, runDir, "");
  if (Set(xdgRuntimeDir)) return Put(dir, cwd, xdgRuntimeDir, "/sagepost");
  char tmp[64];
  PathBuilder p{tmp, sizeof tmp};
  Add(p, TmpRunDirectoryPrefix);
  AddNumber(p, uid);
  return Put(dir, cwd, tmp, "");
}

int RunDirectoriesToLookInFrom(const char* runDir, const char* xdgRuntimeDir, unsigned uid, const char* cwd,
                               RunDirectory (&dirs)[MaxRunDirectories]) {
  if (Set(runDir) || !Set(xdgRuntimeDir)) return RunDirectoryPathFrom(runDir, xdgRuntimeDir, uid, cwd, dirs[0]) ? 1 : 0;
  if (!RunDirectoryPathFrom(nullptr, xdgRuntimeDir, uid, cwd, dirs[0]) ||
      !RunDirectoryPathFrom(nullptr, nullptr, uid, cwd, dirs[1]))
    return 0;
  return std::strcmp(dirs[0].Path, dirs[1].Path) == 0 ? 1 : 2;
}

int RunDirectoriesToLookIn(RunDirectory (&dirs)[MaxRunDirectories]) {
  char here[PathCapacity];
  const char* cwd = getcwd(here, sizeof here);
  return RunDirectoriesToLookInFrom(std::getenv("SAGEPOST_RUN_DIR"), std::getenv("XDG_RUNTIME_DIR"),
                                    static_cast<unsigned>(geteuid()), cwd, dirs);
}

bool RunDirectoryPath(RunDirectory& dir) {
  // The working directory is read into the path itself, which Put copies onto
  // itself in place before it adds the rest: no second path's room of stack.
  const char* here = getcwd(dir.Path, sizeof dir.Path);
  return RunDirectoryPathFrom(std::getenv("SAGEPOST_RUN_DIR"), std::getenv("XDG_RUNTIME_DIR"),
                              static_cast<unsigned>(geteuid()), here, dir);
}

RunDirectoryProblem CheckRunDirectory(const RunDirectory& dir, bool create, bool anyOwner, int& error) {
  error = 0;
  Descriptor fd(open(dir.Path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.Open() && errno == ENOENT && create) {
    bool made = mkdir(dir.Path, 0700) == 0;
    if (!made && errno != EEXIST) {
      error = errno;
      return RunDirectoryProblem::CannotCreate;
    }
    fd.Reset(open(dir.Path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // A umask may have taken the owner's own bits away.
    if (fd.Open() && made) {
      struct stat st{};
      if (fstat(fd.Get(), &st) == 0 && st.st_uid == geteuid() && (st.st_mode & 0777) != 0700) fchmod(fd.Get(), 0700);
    }
  }
  if (!fd.Open()) {
    error = errno;
    if (errno == ENOENT) return RunDirectoryProblem::Missing;
    struct stat st{};
    if ((errno == ELOOP || errno == ENOTDIR) && lstat(dir.Path, &st) == 0)
      return S_ISLNK(st.st_mode) ? RunDirectoryProblem::SymbolicLink : RunDirectoryProblem::NotDirectory;
    return RunDirectoryProblem::CannotCreate;
  }
  struct stat st{};
  if (fstat(fd.Get(), &st) != 0) {
    error = errno;
    return RunDirectoryProblem::CannotCreate;
  }
  if (st.st_uid != geteuid() && !anyOwner) return RunDirectoryProblem::NotOwned;
  if ((st.st_mode & 077) != 0) return RunDirectoryProblem::OpenToOthers;
  return RunDirectoryProblem::None;
}

const char* RunDirectoryProblemText(RunDirectoryProblem problem) {
  switch (problem) {
    case RunDirectoryProblem::None: return "is fine";
    case RunDirectoryProblem::Missing: return "does not exist";
    case RunDirectoryProblem::NotDirectory: return "is not a directory";
    case RunDirectoryProblem::SymbolicLink: return "is a symbolic link";
    case RunDirectoryProblem::NotOwned: return "is not owned by this user";
    case RunDirectoryProblem::OpenToOthers: return "is open to group or others";
    case RunDirectoryProblem::CannotCreate: return "cannot be used";
  }
  return "cannot be used";
}

bool ConsoleSocketPath(const RunDirectory& dir, long pid, char* out, size_t capacity) {
  if (capacity == 0 || pid < 0) return false;
  PathBuilder p{out, capacity};
  Add(p, dir.Path);
  Add(p, "/sagepost-");
  AddNumber(p, static_cast<unsigned long>(pid));
  Add(p, ".sock");
  return p.Fits && p.Length < sizeof(sockaddr_un{}.sun_path);
}

long PidOfSocketName(const char* name) {
  const char prefix[] = "sagepost-";
  if (std::strncmp(name, prefix, sizeof prefix - 1) != 0) return 0;
  const char* p = name + sizeof prefix - 1;
  long pid = 0;
  int digits = 0;
  for (; *p >= '0' && *p <= '9'; ++p, ++digits) {
    if (digits == 0 && *p == '0') return 0;
    if (digits >= 10) return 0;
    pid = pid * 10 + (*p - '0');
  }
  if (digits == 0 || std::strcmp(p, ".sock") != 0 || pid > 0x7FFFFFFF) return 0;
  return pid;
}

namespace {
bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Nobody listens on the socket: a connection to it is refused at once.
bool Refuses(const RunDirectory& dir, long pid) {
  sockaddr_un addr{};
  if (!ConsoleSocketPath(dir, pid, addr.sun_path, sizeof addr.sun_path)) return false;
  addr.sun_family = AF_UNIX;
  Descriptor fd(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd.Open()) return false;
  return connect(fd.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 && errno == ECONNREFUSED;
}
}  // namespace

int OtherUsersRunDirectories(OtherRunDirectory* found, int room) {
  DIR* tmp = opendir("/tmp");
  if (tmp == nullptr) return 0;
  const char* name = TmpRunDirectoryPrefix + 5;  // "sagepost-"
  const size_t nameLength = std::strlen(name);
  int count = 0;
  while (dirent* e = readdir(tmp)) {
    if (std::strncmp(e->d_name, name, nameLength) != 0) continue;
    const char* digits = e->d_name + nameLength;
    char* end = nullptr;
    errno = 0;
    const unsigned long uid = std::strtoul(digits, &end, 10);
    if (*digits < '0' || *digits > '9' || *end != '\0' || errno != 0 || uid == geteuid()) continue;
    struct stat st{};
    if (fstatat(dirfd(tmp), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != uid)
      continue;
    if (count < room) {
      PathBuilder p{found[count].Path, sizeof found[count].Path};
      Add(p, TmpRunDirectoryPrefix);
      AddNumber(p, uid);
      found[count].Owner = static_cast<unsigned>(uid);
    }
    ++count;
  }
  closedir(tmp);
  return count;
}

int RemoveDeadDoorSockets(const RunDirectory& dir) {
  Descriptor fd(open(dir.Path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.Open()) return 0;
  // Read straight into the stack, not through a directory stream: a door
  // that starts takes no heap for this.
  alignas(dirent64) char entries[1024];
  int removed = 0;
  for (;;) {
    const ssize_t got = getdents64(fd.Get(), entries, sizeof entries);
    if (got <= 0) break;
    for (ssize_t at = 0; at < got;) {
      const auto* e = reinterpret_cast<const dirent64*>(entries + at);
      at += e->d_reclen;
      const long pid = PidOfSocketName(e->d_name);
      if (pid == 0) continue;
      struct stat before{}, after{};
      if (fstatat(fd.Get(), e->d_name, &before, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISSOCK(before.st_mode) ||
          before.st_uid != geteuid())
        continue;
      // A process of another user counts as running (EPERM): only one that
      // is not there at all has left its socket behind.
      if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
      // A door in another PID namespace runs though its PID is not here: it
      // would take the connection.
      if (!Refuses(dir, pid)) continue;
      // Still the same socket, not one that a new door of that PID has made meanwhile.
      if (fstatat(fd.Get(), e->d_name, &after, AT_SYMLINK_NOFOLLOW) != 0 || !SameFile(before, after)) continue;
      if (unlinkat(fd.Get(), e->d_name, 0) == 0) ++removed;
    }
  }
  return removed;
}
