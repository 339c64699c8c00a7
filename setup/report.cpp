#include "setup/report.h"

#include "platform/runtime/exitpath.h"
#include "platform/runtime/log.h"
#include "platform/terminal/screen.h"
#include "platform/terminal/terminal.h"

namespace {
void ShowReport(const Text& message, const Text& because) {
  // Plain console output: the report is for the sysop alone, never the caller.
  ScreenWriteChar(LocalScreen, 7);
  ScreenWriteChar(LocalScreen, 7);
  for (int i = 0; i < message.Length; ++i) ScreenWriteChar(LocalScreen, message.At(i));
  ScreenWriteChar(LocalScreen, 13);
  ScreenWriteChar(LocalScreen, 10);
  // Under a BBS no terminal shows the screen: a misconfigured door must not
  // end in silence.
  if (!TerminalPresent()) TellStandardErrorLine(message, because);
}
}  // namespace

void FatalSetupReport(const Text& message) { FatalSetupReport(message, Text()); }

[[gnu::cold]] void FatalSetupReport(const Text& message, const Text& reason) {
  const Text because = reason.Empty() ? Text() : Concat(" (", reason, ")");
  ShowReport(message, because);
  LogEnding(LogLevel::Fault, "set-up report \"", message, "\"", because);
  EndProgram(0);
}

void ShowFatalReport(const Text& message) { ShowReport(message, Text()); }

Text UpperCase(const Text& t) {
  Text u = t;
  for (int i = 0; i < u.Length; ++i)
    if (u.Chars[i] >= 'a' && u.Chars[i] <= 'z') u.Chars[i] = static_cast<char>(u.Chars[i] - 32);
  return u;
}
