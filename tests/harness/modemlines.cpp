// Modem lines for a pseudo-terminal, preloaded into the door: a pty has no
// DTR, RTS or DCD, so the COM devices the door is given (SAGEPOST_COM1-4)
// answer the modem-line requests here, with DCD, CTS and DSR raised, and
// every change of DTR and RTS is appended to the file MODEM_LINES_LOG as
// "DTR=d RTS=r".
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {
int Lines = 0;  // TIOCM_DTR and TIOCM_RTS as set

bool IsComDevice(int fd) {
  struct stat at;
  if (fstat(fd, &at) != 0 || !S_ISCHR(at.st_mode)) return false;
  char name[] = "SAGEPOST_COM0";
  for (char n = '1'; n <= '4'; ++n) {
    name[12] = n;
    const char* path = std::getenv(name);
    struct stat dev;
    if (path != nullptr && stat(path, &dev) == 0 && dev.st_rdev == at.st_rdev) return true;
  }
  return false;
}

void Note() {
  const char* log = std::getenv("MODEM_LINES_LOG");
  if (log == nullptr) return;
  int fd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  char line[32];
  int n = std::snprintf(line, sizeof line, "DTR=%d RTS=%d\n", (Lines & TIOCM_DTR) != 0, (Lines & TIOCM_RTS) != 0);
  (void)!write(fd, line, static_cast<size_t>(n));
  close(fd);
}
}  // namespace

extern "C" int ioctl(int fd, unsigned long request, ...) {
  va_list args;
  va_start(args, request);
  void* arg = va_arg(args, void*);
  va_end(args);
  bool modem = request == TIOCMGET || request == TIOCMSET || request == TIOCMBIS || request == TIOCMBIC;
  if (modem && IsComDevice(fd)) {
    int* bits = static_cast<int*>(arg);
    if (request == TIOCMGET) {
      *bits = Lines | TIOCM_CAR | TIOCM_CTS | TIOCM_DSR;
      return 0;
    }
    int mask = TIOCM_DTR | TIOCM_RTS;
    if (request == TIOCMSET) Lines = *bits & mask;
    if (request == TIOCMBIS) Lines |= *bits & mask;
    if (request == TIOCMBIC) Lines &= ~(*bits & mask);
    Note();
    return 0;
  }
  using Real = int (*)(int, unsigned long, void*);
  static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "ioctl"));
  return real(fd, request, arg);
}
