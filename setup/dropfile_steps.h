// What every drop-file reader does the same way: the path, the presence test,
// the open, the one error test at the close, and the three reports.
#pragma once
#include <cstdint>
#include <string_view>
#include "platform/base/text.h"
#include "setup/textfile.h"

struct DropFileNames {
  const char* Tested;               // name given to the presence test
  const char* Opened;               // name opened
  std::string_view Shown;           // name in the reports
  std::string_view ReadFailure;     // read-failure text before the directory
  std::string_view ReadFailureEnd;  // after the name: "!" or nothing
};

// DropFileDir followed by the name, as the platform takes it.
CText DropFilePathOf(const char* name);

[[noreturn]] void ReportNotFound(const DropFileNames& names);
[[noreturn]] void ReportOpenFailure(const DropFileNames& names);
[[noreturn]] void ReportReadFailure(const DropFileNames& names);

// Presence test, then the open; returns only with the file open.
void OpenDropFile(TextFileReader& r, const DropFileNames& names);
// Closes; returns only when every line was read.
void CloseDropFile(TextFileReader& r, const DropFileNames& names);

// Line readers that say whether the file is still good, so a reader stores
// nothing from the failing line on.
bool TextLineRead(TextFileReader& r, Text& line);
bool NumberLineRead(TextFileReader& r, long long& value);
bool LinesSkipped(TextFileReader& r, int count);

// The port named as text such as "COM1:": its fourth character when that is
// a digit, else 0 (a line shorter than four characters included).
int16_t PortDigit(const Text& line);
