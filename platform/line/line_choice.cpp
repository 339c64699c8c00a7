// Which line SAGEPOST_LINE names, and the opening of it as its kind says.
#include "platform/line/line.h"

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/line/line_os.h"

namespace {
LineOpener Opener = nullptr;

bool ParseNumber(const char* s, int& out) {
  if (*s == '\0') return false;
  long v = 0;
  for (; *s != '\0'; ++s) {
    if (*s < '0' || *s > '9') return false;
    v = v * 10 + (*s - '0');
    if (v > 1000000) return false;
  }
  out = static_cast<int>(v);
  return true;
}

bool SameFile(int a, int b) {
  struct stat sa {}, sb {};
  if (fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}
}  // namespace

LineChoice ParseLineChoice(const char* value) {
  LineChoice c;
  if (value == nullptr) return c;
  c.Value = Text(value);
  c.Set = true;
  int n = 0;
  if (std::strcmp(value, "com") == 0) {
    c.Kind = LineKind::Com;
  } else if (std::strcmp(value, "stdio") == 0) {
    c.Kind = LineKind::Stdio;
  } else if (std::strncmp(value, "fd:", 3) == 0 && ParseNumber(value + 3, n)) {
    c.Kind = LineKind::Fd;
    c.Fd = n;
  } else if (std::strncmp(value, "telnet:", 7) == 0 && ParseNumber(value + 7, n)) {
    c.Kind = LineKind::Telnet;
    c.Fd = n;
  } else {
    c.Kind = LineKind::Unknown;
  }
  return c;
}

bool NetworkLine(LineKind kind) {
  return kind == LineKind::Stdio || kind == LineKind::Fd || kind == LineKind::Telnet;
}

LineChoice LineChoiceFromEnvironment() { return ParseLineChoice(std::getenv("SAGEPOST_LINE")); }

const char* CharsetSetting() { return std::getenv("SAGEPOST_CHARSET"); }

Text ComDevicePath(int port) {
  char name[] = "SAGEPOST_COM0";
  name[12] = static_cast<char>('0' + port);
  const char* path = std::getenv(name);
  if (path != nullptr && *path != '\0') return Text(path);
  Text dflt("/dev/ttyS");
  Append(dflt, NumberText(port - 1));
  return dflt;
}

[[gnu::cold]] InheritedKind InheritedDescriptor(int fd, const char*& what) {
  struct stat st {};
  what = "";
  if (fd < 0 || fstat(fd, &st) != 0) return InheritedKind::NotOpen;
  if (S_ISSOCK(st.st_mode)) {
    what = "a socket";
    return InheritedKind::Socket;
  }
  if (isatty(fd)) {
    what = "a terminal";
    return InheritedKind::Terminal;
  }
  what = S_ISREG(st.st_mode)    ? "a regular file"
         : S_ISFIFO(st.st_mode) ? "a pipe"
         : S_ISDIR(st.st_mode)  ? "a directory"
         : S_ISCHR(st.st_mode)  ? "a device that is not a terminal"
         : S_ISBLK(st.st_mode)  ? "a block device"
                                : "a descriptor of another kind";
  return InheritedKind::Other;
}


bool StandardErrorFreeOf(const LineChoice& line) {
  switch (line.Kind) {
    case LineKind::Com:
      return true;
    case LineKind::Fd:
    case LineKind::Telnet:
    case LineKind::Serial:
      return line.Fd != 2 && !SameFile(2, line.Fd);
    case LineKind::Stdio:
    case LineKind::Unknown:  // perhaps meant as stdio: keep the caller out of it
      return !SameFile(2, 0) && !SameFile(2, 1);
  }
  return false;
}

bool OpenSystemLine(const LineChoice& choice, const Text& devicePath, const LineEvents& events,
                    LineDevice& device, Text& reason) {
  Line.Kind = choice.Kind;
  Line.Events = events;
  Line.HungUp.store(false);
  Line.Decode = nullptr;
  Line.HasOutput = nullptr;
  Line.PushOutput = nullptr;
  switch (choice.Kind) {
    case LineKind::Com:
      return OpenSerialDevice(devicePath, device, reason);
    case LineKind::Stdio:
      Line.ReadFd = 0;
      Line.WriteFd = 1;
      return OpenStreamLine(device, reason);
    case LineKind::Fd:
      Line.ReadFd = Line.WriteFd = choice.Fd;
      return OpenStreamLine(device, reason);
    case LineKind::Telnet:
      Line.ReadFd = Line.WriteFd = choice.Fd;
      return OpenTelnetLine(device, reason);
    case LineKind::Serial:
      return OpenSerialDescriptor(choice.Fd, device, reason);
    case LineKind::Unknown:
      break;
  }
  reason = Text("no such line");
  return false;
}

void SetLineOpener(LineOpener opener) { Opener = opener; }

LineOpener CurrentLineOpener() { return Opener != nullptr ? Opener : OpenSystemLine; }

