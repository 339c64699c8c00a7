/*
 * Builds drop-file paths, tests and opens the files, and turns a failure into a set-up report that
 * ends the program. The text-file path runs from OpenDropFile through the line helpers to
 * CloseDropFile. The reader's Failed flag carries an error from the line where it arose to the
 * close, where it is reported.
 */
#include "setup/dropfile_steps.h"

#include <cstring>

#include "platform/files/files.h"
#include "setup/doorstate.h"
#include "setup/dropfiles.h"
#include "setup/report.h"

namespace {

// What keeps a drop file from being read, beyond what the report's text
// says: empty for a file that is simply not there.
[[gnu::cold]] Text WhyNotRead(const char* name) {
  Text what;
  switch (WhyNotReadable(DropFilePathOf(name).Chars, what)) {
    case FileProblem::NoDirectory: return Concat("the directory ", DoorState.DropFileDir, " does not exist");
    case FileProblem::NotPermitted: return "permission denied";
    case FileProblem::IsDirectory: return "a directory, not a file";
    case FileProblem::NotRegular: return Concat("not a regular file: ", what);
    case FileProblem::None:
    case FileProblem::Missing: break;
  }
  return Text();
}

// The directory as the configuration names it: upper-cased it would name a
// directory that Linux does not have.
[[noreturn]] void Report(std::string_view before, std::string_view name, std::string_view after,
                         const char* file = nullptr) {
  FatalSetupReport(Concat(ReportMark, before, DoorState.DropFileDir, name, after),
                   file != nullptr ? WhyNotRead(file) : Text());
}

}  // namespace

bool CanOpenFile(const Text& path) {
  if (path.Empty()) return false;
  return FileReadable(CString(path).Chars);
}

void TrimBlanks(Text& t) {
  int start = 0;
  while (start < t.Length && t.Chars[start] == ' ') ++start;
  int end = t.Length;
  while (end > start && t.Chars[end - 1] == ' ') --end;
  // The two ranges can overlap, hence memmove. For "  AB " start is 2 and end 4, so two bytes move
  // to the front; a text of blanks alone ends with length 0.
  std::memmove(t.Chars, t.Chars + start, static_cast<size_t>(end - start));
  t.Length = static_cast<uint8_t>(end - start);
}

CText DropFilePathOf(const char* name) {
  return CString(Concat(DoorState.DropFileDir, std::string_view(name)));
}

void ReportNotFound(const DropFileNames& names) { Report("ERROR: ", names.Shown, " not found!", names.Tested); }

void ReportOpenFailure(const DropFileNames& names) {
  Report("ERROR opening file: ", names.Shown, "!", names.Opened);
}

void ReportReadFailure(const DropFileNames& names) {
  Report(names.ReadFailure, names.Shown, names.ReadFailureEnd);
}

void OpenDropFile(TextFileReader& r, const DropFileNames& names) {
  if (!CanOpenFile(Concat(DoorState.DropFileDir, std::string_view(names.Tested)))) {
    ReportNotFound(names);
  }
  if (!OpenTextFile(r, DropFilePathOf(names.Opened).Chars)) ReportOpenFailure(names);
}

void CloseDropFile(TextFileReader& r, const DropFileNames& names) {
  if (!CloseTextFile(r)) ReportReadFailure(names);
}

// At the end of the file this gives an empty line and still returns true.
bool TextLineRead(TextFileReader& r, Text& line) {
  line = ReadTextLine(r);
  return !r.Failed;
}

// A malformed number sets Failed and leaves 0 in value, so value counts only when this returns
// true.
bool NumberLineRead(TextFileReader& r, long long& value) {
  value = ReadNumberLine(r);
  return !r.Failed;
}

bool LinesSkipped(TextFileReader& r, int count) {
  // Once the reader has failed or reached its end, further skips do nothing, so the loop needs no
  // early exit.
  for (int i = 0; i < count; ++i) SkipLine(r);
  return !r.Failed;
}

int16_t PortDigit(const Text& line) {
  if (line.Length < 4) return 0;
  // Later digits are not looked at: "COM1:" and "COM12" both give 1.
  uint8_t c = line.At(3);
  return c >= '0' && c <= '9' ? static_cast<int16_t>(c - '0') : 0;
}
