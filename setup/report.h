// The fatal set-up report and the helpers the configuration and drop-file
// readers share.
#pragma once
#include "platform/base/text.h"

// Two BELs, the message, CR LF, on the local screen only; then the program
// ends with exit code 0 through the exit path.
[[noreturn]] void FatalSetupReport(const Text& message);

// The report's leading "■ " (0xFE and a blank).
inline constexpr std::string_view ReportMark = "\xFE ";

// Letters a-z to A-Z; every other byte unchanged, nothing trimmed.
Text UpperCase(const Text& t);
