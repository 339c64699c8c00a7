#include "setup/callerline.h"

#include <climits>
#include <string_view>

#include "platform/base/cmdline.h"
#include "setup/config.h"
#include "setup/dropfile_door32.h"
#include "setup/report.h"
#include "setup/textfile.h"

namespace {

// What DOOR32.SYS named, kept small and zero as the door is built: a call
// on any other line writes nothing here.
struct Door32Choice {
  bool Named = false;
  bool NoLine = false;
  bool Unusable = false;
  LineKind Kind = LineKind::Com;
  int Fd = 0;  // for a telnet or serial line
  long long Handle = 0;
  long long CommType = 0;
  const char* What = nullptr;
};
Door32Choice Chosen;

// Lines 1 and 2 of the configuration file: the BBS type upper-cased and the
// drop-file directory with its separator. False when the file cannot be read.
[[gnu::cold]] bool PeekConfiguration(Text& type, Text& dir) {
  if (ParamCount() < 1) return false;
  TextFileReader file;
  if (!OpenTextFile(file, CString(ParamStr(1)).Chars)) return false;
  type = UpperCase(ReadTextLine(file));
  dir = ReadTextLine(file);
  CloseTextFile(file);
  EndWithSeparator(dir);
  return true;
}

constexpr long long LocalComm = 0;
constexpr long long SerialComm = 1;

[[gnu::cold]] Door32Choice ChoiceFromDoor32(long long commType, long long handle) {
  Door32Choice c;
  c.Named = true;
  c.Handle = handle;
  c.CommType = commType;
  const int fd = handle >= 3 && handle <= INT_MAX ? static_cast<int>(handle) : -1;
  switch (InheritedDescriptor(fd, c.What)) {
    case InheritedKind::Socket:
      c.Kind = LineKind::Telnet;
      c.Fd = fd;
      return c;
    case InheritedKind::Terminal:
      if (commType == SerialComm) {
        c.Kind = LineKind::Serial;
        c.Fd = fd;
      } else {
        c.Unusable = true;
      }
      return c;
    case InheritedKind::Other:
      c.Unusable = true;
      return c;
    case InheritedKind::NotOpen:
      break;
  }
  if (commType == LocalComm)
    c.NoLine = true;
  else
    c.Kind = LineKind::Stdio;
  return c;
}

[[gnu::cold]] CallersLineRecord RecordOf(const Door32Choice& c) {
  CallersLineRecord r;
  r.FromDropFile = true;
  r.NoLine = c.NoLine;
  r.Unusable = c.Unusable;
  r.Handle = c.Handle;
  r.Line.Kind = c.Kind;
  if (c.Kind == LineKind::Telnet || c.Kind == LineKind::Serial) r.Line.Fd = c.Fd;
  if (c.Unusable) {
    r.What = Text(c.What);
    if (c.Kind == LineKind::Com && std::string_view(c.What) == "a terminal")
      Append(r.What, Concat(", but comm type ", NumberText(c.CommType), " is not 1 (serial)"));
  }
  return r;
}

}  // namespace

CallersLineRecord LineFromDoor32(long long commType, long long handle) {
  return RecordOf(ChoiceFromDoor32(commType, handle));
}

namespace {
// A configuration of type DOOR32 names its line in DOOR32.SYS.
[[gnu::cold, gnu::noinline]] void ChooseFromDropFile() {
  Text type, dir;
  long long commType = 0, handle = -1;
  if (!PeekConfiguration(type, dir) || type != "DOOR32" || !PeekDoor32Line(dir, commType, handle)) return;
  Chosen = ChoiceFromDoor32(commType, handle);
}
}  // namespace

void ChooseCallersLine() {
  if (Chosen.Named) Chosen = Door32Choice{};
  if (LineChoiceFromEnvironment().Set || LocalLogonRequested()) return;
  ChooseFromDropFile();
}

CallersLineRecord CallersLine() {
  if (Chosen.Named) return RecordOf(Chosen);
  CallersLineRecord r;
  r.Line = LineChoiceFromEnvironment();
  return r;
}
