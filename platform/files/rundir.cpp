#include "platform/files/rundir.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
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
  Add(p, "/tmp/sagepost-");
  AddNumber(p, uid);
  return Put(dir, cwd, tmp, "");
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
