#include "platform/runtime/log.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include "platform/base/cp437.h"
#include "platform/base/descriptor.h"

namespace {
// StandardError: the lines meant for a system log that is not there.
enum class LogKind { None, File, Syslog, StandardError };

LogKind Kind = LogKind::None;
char LogPath[4096];
// Told by whoever knows where the caller is: standard error may then be
// written without reaching the caller.
bool StderrFree = false;

// A line: prefix, parts translated, the newline. Texts are at most 255 bytes
// and a byte becomes at most four, so a few parts always fit.
constexpr int LineCapacity = 4096;
char LineBuffer[LineCapacity];

// The cause of the coming end, translated.
char EndCause[LineCapacity];
int EndCauseLength = 0;
LogLevel EndLevel = LogLevel::Info;

// A log file whose writes fail (a full disk, /dev/full) is said once.
bool WriteFailureSaid = false;

int TranslateParts(const std::string_view* parts, int count, char* out, int capacity) {
  int n = 0;
  for (int i = 0; i < count; ++i) n += LogTranslate(parts[i], out + n, capacity - n);
  return n;
}

// False, with errno, when not all of it could be written.
bool WriteAll(int fd, const char* bytes, int count) {
  while (count > 0) {
    ssize_t w = write(fd, bytes, static_cast<size_t>(count));
    if (w < 0 && errno == EINTR) continue;
    if (w == 0) errno = ENOSPC;
    if (w <= 0) return false;
    bytes += w;
    count -= static_cast<int>(w);
  }
  return true;
}

void SayLogCannotBeWritten(int error) {
  if (WriteFailureSaid) return;
  WriteFailureSaid = true;
  TellStandardErrorLine("sagepost: cannot write the log ", std::string_view(LogPath), ": ",
                        std::string_view(std::strerror(error)), "; its lines are lost");
}

// Why no system log listens where syslog(3) sends, tried as syslog(3)
// itself connects (a datagram socket, else a stream one); 0 when one does.
int SystemLogProblem() {
  int error = EPROTOTYPE;
  for (int type : {SOCK_DGRAM, SOCK_STREAM}) {
    Descriptor fd(socket(AF_UNIX, type | SOCK_CLOEXEC, 0));
    if (!fd.Open()) return errno;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, _PATH_LOG, sizeof addr.sun_path - 1);
    if (connect(fd.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return 0;
    error = errno;
    if (error != EPROTOTYPE) break;
  }
  return error;
}

// The line goes out in one write on a descriptor opened for appending, so
// that lines of several doors never tear one another. The file is opened for
// each line, so a log rotated by renaming is followed at once.
void WriteLine(LogLevel level, const char* text, int length) {
  if (Kind == LogKind::Syslog) {
    syslog(level == LogLevel::Fault ? LOG_ERR : LOG_INFO, "%.*s", length, text);
    return;
  }
  if (Kind != LogKind::File && Kind != LogKind::StandardError) return;
  if (Kind == LogKind::StandardError && !StderrFree) return;
  std::time_t now = std::time(nullptr);
  std::tm local {};
  localtime_r(&now, &local);
  int n = static_cast<int>(std::strftime(LineBuffer, LineCapacity, "%Y-%m-%d %H:%M:%S", &local));
  n += std::snprintf(LineBuffer + n, static_cast<size_t>(LineCapacity - n), " sagepost[%ld]: ",
                     static_cast<long>(getpid()));
  int room = LineCapacity - n - 1;
  if (length > room) length = room;
  std::memcpy(LineBuffer + n, text, static_cast<size_t>(length));
  n += length;
  LineBuffer[n++] = '\n';
  if (Kind == LogKind::StandardError) {
    WriteAll(2, LineBuffer, n);
    return;
  }
  Descriptor fd(open(LogPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644));
  if (!fd.Open() || !WriteAll(fd.Get(), LineBuffer, n)) SayLogCannotBeWritten(errno);
}
}  // namespace

int LogTranslate(std::string_view cp437, char* out, int capacity) {
  static constexpr char Hex[] = "0123456789ABCDEF";
  int n = 0;
  for (char ch : cp437) {
    auto b = static_cast<uint8_t>(ch);
    char piece[4];
    int size;
    if (b < 0x20 || b == 0x7F) {
      piece[0] = '\\';
      piece[1] = 'x';
      piece[2] = Hex[b >> 4];
      piece[3] = Hex[b & 15];
      size = 4;
    } else {
      const Utf8Form& glyph = Cp437GlyphUtf8(b);
      size = glyph.Length;
      std::memcpy(piece, glyph.Bytes, glyph.Length);
    }
    if (n + size > capacity) break;
    std::memcpy(out + n, piece, static_cast<size_t>(size));
    n += size;
  }
  return n;
}

void LogStandardErrorFree(bool free) { StderrFree = free && fcntl(2, F_GETFD) != -1; }

void LogOpen(bool standardErrorFree) {
  LogStandardErrorFree(standardErrorFree);
  Kind = LogKind::None;
  const char* value = std::getenv("SAGEPOST_LOG");
  if (value == nullptr || *value == '\0') return;
  if (std::strcmp(value, "syslog") == 0) {
    const int problem = SystemLogProblem();
    if (problem == 0) {
      openlog("sagepost", LOG_PID, LOG_USER);
      Kind = LogKind::Syslog;
      return;
    }
    // syslog(3) would drop every line without a word. On a terminal the
    // lines would write over the sysop's screen: there the door goes without.
    const bool onTerminal = isatty(2) != 0;
    TellStandardErrorLine("sagepost: no system log listens at " _PATH_LOG ": ", std::string_view(std::strerror(problem)),
                          onTerminal ? "; the door runs without its log" : "; the log goes to standard error");
    if (!onTerminal) Kind = LogKind::StandardError;
    return;
  }
  Descriptor fd(std::strlen(value) < sizeof LogPath
                    ? open(value, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644)
                    : -1);
  if (!fd.Open()) {
    const char* reason = std::strlen(value) < sizeof LogPath ? std::strerror(errno) : "name too long";
    TellStandardErrorLine("sagepost: cannot open the log ", std::string_view(value), ": ",
                          std::string_view(reason), "; the door runs without it");
    return;
  }
  std::strcpy(LogPath, value);
  Kind = LogKind::File;
}

void LogWrite(LogLevel level, const std::string_view* parts, int count) {
  if (Kind == LogKind::None) return;
  char text[LineCapacity];
  int n = TranslateParts(parts, count, text, LineCapacity);
  WriteLine(level, text, n);
}

void LogEndCause(LogLevel level, const std::string_view* parts, int count) {
  if (EndCauseLength > 0) return;
  EndCauseLength = TranslateParts(parts, count, EndCause, LineCapacity - 64);
  EndLevel = level;
}

void LogEnd(int exitCode) {
  int length = EndCauseLength;
  EndCauseLength = 0;
  if (Kind == LogKind::None) return;
  char text[LineCapacity];
  int n = std::snprintf(text, sizeof text, "end: %.*s, exit code %d", length, EndCause, exitCode);
  if (length == 0) n = std::snprintf(text, sizeof text, "end: exit code %d", exitCode);
  WriteLine(exitCode != 0 ? LogLevel::Fault : (length > 0 ? EndLevel : LogLevel::Info), text,
            n < static_cast<int>(sizeof text) ? n : static_cast<int>(sizeof text) - 1);
}

void TellStandardError(const std::string_view* parts, int count) {
  if (!StderrFree) return;
  char text[LineCapacity];
  int n = TranslateParts(parts, count, text, LineCapacity - 1);
  text[n++] = '\n';
  WriteAll(2, text, n);
}
