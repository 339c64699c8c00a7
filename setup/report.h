// The fatal set-up report and the helpers the configuration and drop-file
// readers share.
#pragma once
#include "platform/base/text.h"

// Two BELs, the message, CR LF, on the local screen only; then the program
// ends with exit code 0 through the exit path.
[[noreturn]] void FatalSetupReport(const Text& message);
// The same, and the reason behind it, which the screen does not show (its
// text is the one sysops and their callers know): on standard error when
// no terminal shows the screen, and in the log.
[[noreturn]] void FatalSetupReport(const Text& message, const Text& reason);
// The report alone, as the sysop gets it: the local screen, and standard
// error when no terminal shows that screen. For a failure that ends the door
// in a way of its own (the board file's, with its error number).
void ShowFatalReport(const Text& message);

// The report's leading "■ " (0xFE and a blank).
inline constexpr std::string_view ReportMark = "\xFE ";

// Letters a-z to A-Z; every other byte unchanged, nothing trimmed.
Text UpperCase(const Text& t);
