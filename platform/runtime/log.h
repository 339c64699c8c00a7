// The door's log, named by SAGEPOST_LOG: unset for none, a file path (lines
// appended, one write each, so that several nodes can share one file), or
// "syslog" (ident sagepost, facility user). One line per event:
//   YYYY-MM-DD HH:MM:SS sagepost[PID]: text
// Texts are handed over in the door's CP437 and written as UTF-8; control
// bytes appear as \xNN, never raw.
#pragma once
#include <string_view>

#include "platform/base/text.h"

// Reads SAGEPOST_LOG, at start before anything is logged. A log that cannot
// be opened costs the door nothing: one line on standard error says so.
// standardErrorFree: standard error is not the caller's line (the line's
// part knows), so it may be written.
void LogOpen(bool standardErrorFree);
// What is known of standard error once the caller's line is.
void LogStandardErrorFree(bool free);

enum class LogLevel { Info, Fault };

void LogWrite(LogLevel level, const std::string_view* parts, int count);
// The cause of the end to come; the first one noted counts. The end line,
// with the exit code, is written when the program ends.
void LogEndCause(LogLevel level, const std::string_view* parts, int count);
// Written by the exit path, once: "end: " + the cause + ", exit code N".
void LogEnd(int exitCode);

// A line on standard error, translated as the log is, unless standard error
// is the caller's line (then nothing).
void TellStandardError(const std::string_view* parts, int count);

inline std::string_view LogPart(const Text& t) { return t.View(); }
inline std::string_view LogPart(std::string_view s) { return s; }
inline std::string_view LogPart(const char* s) { return s; }

// One event: the parts run together into one line.
template <typename... Parts>
void LogEvent(const Parts&... parts) {
  const std::string_view pieces[] = {LogPart(parts)...};
  LogWrite(LogLevel::Info, pieces, static_cast<int>(sizeof...(Parts)));
}

template <typename... Parts>
void LogEnding(LogLevel level, const Parts&... parts) {
  const std::string_view pieces[] = {LogPart(parts)...};
  LogEndCause(level, pieces, static_cast<int>(sizeof...(Parts)));
}

template <typename... Parts>
void TellStandardErrorLine(const Parts&... parts) {
  const std::string_view pieces[] = {LogPart(parts)...};
  TellStandardError(pieces, static_cast<int>(sizeof...(Parts)));
}

// What a quoted text becomes in the log: CP437 to UTF-8, control bytes and
// DEL as \xNN. Returns the length written into out (cut at capacity).
int LogTranslate(std::string_view cp437, char* out, int capacity);
