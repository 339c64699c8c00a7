// DOOR32.SYS: eleven lines, written by every Linux BBS the door knows. Its
// first two lines, the comm type and handle, name the caller's line
// (callerline.cpp); the rest is the caller. Each line stands where the
// format puts it: an empty line is an empty field, never the next line's
// number, and a file that ends before its eleventh line is a read failure.
#include "setup/dropfile_door32.h"

#include <cstring>
#include <string_view>

#include "setup/doorstate.h"
#include "setup/dropfile_steps.h"
#include "setup/dropfiles.h"
#include "setup/textfile.h"

namespace {

// The comm types of line 1.
constexpr long long SerialComm = 1;

// One of the eleven lines; false, with the file marked as failed, when the
// file has ended before it.
bool Door32Line(TextFileReader& r, Text& line) {
  if (TextFileAtEnd(r)) {
    FailTextFile(r);
    return false;
  }
  return TextLineRead(r, line);
}

// WWIV writes the time left in seconds where the format has minutes.
bool WrittenByWwiv(const Text& bbs) { return bbs.Length >= 4 && std::memcmp(bbs.Chars, "WWIV", 4) == 0; }

}  // namespace

[[gnu::cold]] void Door32SysLines(TextFileReader& r) {
  Text line;
  if (!Door32Line(r, line)) return;
  // The format names no port number: a serial call is COM1 where
  // SAGEPOST_LINE=com asks for a port.
  DoorState.ComPort = Door32Number(line) == SerialComm ? 1 : 0;
  if (!Door32Line(r, line) || !Door32Line(r, line)) return;  // line 2, the handle: the line's
  DoorState.BaudRate = ClampToInt32(Door32Number(line));
  if (!Door32Line(r, line)) return;
  const bool wwiv = WrittenByWwiv(line);
  if (!Door32Line(r, line) || !Door32Line(r, line)) return;  // line 5, the user record: unused
  DoorState.UserName = Printable(line);
  if (!Door32Line(r, line)) return;
  DoorState.Alias = Printable(line);
  if (DoorState.Alias.Empty()) DoorState.Alias = DoorState.UserName;
  if (!Door32Line(r, line)) return;
  DoorState.SecurityLevel = ClampToInt16(Door32Number(line));
  if (!Door32Line(r, line)) return;
  long long left = Door32Number(line);
  DoorState.MinutesLeft = ClampToInt16(wwiv ? left / 60 : left);
  if (!Door32Line(r, line)) return;
  // 0 ASCII; 1 ANSI, 2 Avatar, 3 RIP, 4 the most a terminal takes.
  long long emulation = Door32Number(line);
  DoorState.GraphicsMode = emulation >= 1 && emulation <= 4;
  if (!Door32Line(r, line)) return;
  DoorState.NodeNumber = ClampToInt16(Door32Number(line));
}

[[gnu::cold]] long long Door32Number(const Text& line) {
  int start = 0;
  while (start < line.Length && (line.At(start) == ' ' || line.At(start) == '\t')) ++start;
  int end = start;
  while (end < line.Length && line.At(end) > ' ') ++end;
  long long value = 0;
  std::string_view word(line.Chars + start, static_cast<size_t>(end - start));
  return ConvertNumberWord(word, value) ? value : 0;
}

[[gnu::cold]] bool PeekDoor32Line(const Text& dir, long long& commType, long long& handle) {
  TextFileReader r;
  if (!OpenTextFile(r, CString(Concat(dir, std::string_view("door32.sys"))).Chars)) return false;
  Text line;
  bool read = Door32Line(r, line);
  commType = Door32Number(line);
  read = read && Door32Line(r, line);
  handle = Door32Number(line);
  CloseTextFile(r);
  return read;
}
