// The line-based drop files: DOOR.SYS, DORINFO1.DEF, CALLINFO.BBS, CHAIN.TXT,
// SFDOORS.DAT, TRIBBS.SYS and DOOR32.SYS (its lines in dropfile_door32.cpp). Fields are stored line by line as read; a read
// error leaves those of the earlier lines set and stores nothing after it.
// Texts are stored without control bytes: they reach every caller's screen.
#include "setup/doorstate.h"
#include "setup/dropfile_door32.h"
#include "setup/dropfile_steps.h"
#include "setup/dropfiles.h"

namespace {

constexpr std::string_view ReadingFrom = "ERROR reading from file: ";

constexpr DropFileNames DoorSys{"door.sys", "door.sys", "DOOR.SYS",
                                "ERROR: Could not read from file: ", ""};
constexpr DropFileNames Dorinfo1Def{"dorinfo1.def", "dorinfo1.def", "DORINFO1.DEF", ReadingFrom,
                                    ""};
constexpr DropFileNames CallinfoBbs{"callinfo.bbs", "callinfo.bbs", "CALLINFO.BBS", ReadingFrom,
                                    "!"};
constexpr DropFileNames ChainTxt{"CHAIN.TXT", "CHAIN.TXT", "CHAIN.TXT", ReadingFrom, "!"};
constexpr DropFileNames SfdoorsDat{"sfdoors.dat", "sfdoors.dat", "SFDOORS.DAT", ReadingFrom, "!"};
constexpr DropFileNames TribbsSys{"tribbs.sys", "TRIBBS.SYS", "TRIBBS.SYS", ReadingFrom, "!"};
constexpr DropFileNames Door32Sys{"door32.sys", "door32.sys", "DOOR32.SYS", ReadingFrom, "!"};

void DoorSysLines(TextFileReader& r) {
  Text line;
  long long n = 0;
  if (!TextLineRead(r, line)) return;
  DoorState.ComPort = PortDigit(line);
  if (DoorState.ComPort != 0) {
    if (!NumberLineRead(r, n)) return;
    DoorState.BaudRate = ClampToInt32(n);
  } else {
    // A local session: the speed line is not even looked at.
    if (!LinesSkipped(r, 1)) return;
    DoorState.BaudRate = 0;
  }
  if (!LinesSkipped(r, 1) || !NumberLineRead(r, n)) return;
  DoorState.NodeNumber = ClampToInt16(n);
  if (!LinesSkipped(r, 5) || !TextLineRead(r, line)) return;
  DoorState.UserName = Printable(line);
  if (!TextLineRead(r, line)) return;
  DoorState.Location = Printable(line);
  if (!TextLineRead(r, line)) return;
  DoorState.PhoneNumber = Printable(line);
  if (!LinesSkipped(r, 2) || !NumberLineRead(r, n)) return;
  DoorState.SecurityLevel = ClampToInt16(n);
  if (!LinesSkipped(r, 3) || !NumberLineRead(r, n)) return;
  DoorState.MinutesLeft = ClampToInt16(n);
  if (!TextLineRead(r, line)) return;
  // The match is exact, letter case included; any other text turns graphics off, although the
  // record starts with it on.
  DoorState.GraphicsMode = line.View() == "GR";
  if (!LinesSkipped(r, 15) || !TextLineRead(r, line)) return;
  DoorState.Alias = Printable(line);
  if (!LinesSkipped(r, 1) || !TextLineRead(r, line)) return;
  // Only "Y" writes the field; anything else leaves it as it was, which is false from the start.
  if (line.View() == "Y") DoorState.ErrorCorrecting = true;
}

// Lines used: 4 (port), 5 (speed), 7 and 8 (the two halves of the name), 9 (location), 10
// (graphics), 11 (security) and 12 (minutes).
void Dorinfo1DefLines(TextFileReader& r) {
  Text line;
  long long n = 0;
  if (!LinesSkipped(r, 3) || !TextLineRead(r, line)) return;
  DoorState.ComPort = PortDigit(line);
  if (!NumberLineRead(r, n)) return;
  DoorState.BaudRate = ClampToInt32(n);
  Text first;
  // Both halves are read before the name is stored, so a failure on the second leaves UserName and
  // Alias untouched rather than half filled.
  if (!LinesSkipped(r, 1) || !TextLineRead(r, first) || !TextLineRead(r, line)) return;
  DoorState.UserName = Printable(Concat(first, " ", line));
  // The file has no alias line among those read here, so the name stands in for it.
  DoorState.Alias = DoorState.UserName;
  if (!TextLineRead(r, line)) return;
  DoorState.Location = Printable(line);
  if (!TextLineRead(r, line)) return;
  DoorState.GraphicsMode = line.View() == "1";
  if (!NumberLineRead(r, n)) return;
  DoorState.SecurityLevel = ClampToInt16(n);
  if (!NumberLineRead(r, n)) return;
  DoorState.MinutesLeft = ClampToInt16(n);
}

// Wildcat's speed codes; 6 is what Synchronet writes for every network caller.
void StoreCallinfoSpeed(const Text& line) {
  long long code = 0;
  // Text that is not a whole number is taken as code 0 and so gives 2400, unlike an unknown number
  // such as 9, which changes nothing.
  if (!ConvertWholeNumber(line.View(), code)) code = 0;
  switch (code) {
    case 0: DoorState.BaudRate = 2400; break;
    case 1: DoorState.BaudRate = 300; break;
    case 2: DoorState.BaudRate = 1200; break;
    case 3: DoorState.BaudRate = 9600; break;
    case 4: DoorState.BaudRate = 19200; break;
    // Speed 0 is how the record marks a local call.
    case 5: DoorState.BaudRate = 0; break;
    case 6: DoorState.BaudRate = 38400; break;
    default: break;  // an unknown code leaves the speed as it was
  }
}

// Lines used: 1 to 6 in a row (name, speed code, location, security, minutes, graphics), then 17
// (phone), 29 (port), 33 (connection) and 35 (node).
void CallinfoBbsLines(TextFileReader& r) {
  Text line;
  long long n = 0;
  if (!TextLineRead(r, line)) return;
  DoorState.UserName = Printable(line);
  DoorState.Alias = DoorState.UserName;
  if (!TextLineRead(r, line)) return;
  StoreCallinfoSpeed(line);
  if (!TextLineRead(r, line)) return;
  DoorState.Location = Printable(line);
  if (!NumberLineRead(r, n)) return;
  DoorState.SecurityLevel = ClampToInt16(n);
  if (!NumberLineRead(r, n)) return;
  DoorState.MinutesLeft = ClampToInt16(n);
  if (!TextLineRead(r, line)) return;
  DoorState.GraphicsMode = line.View() == "COLOR";
  if (!LinesSkipped(r, 10) || !TextLineRead(r, line)) return;
  DoorState.PhoneNumber = Printable(line);
  if (!LinesSkipped(r, 11) || !TextLineRead(r, line)) return;
  DoorState.ComPort = PortDigit(line);
  if (!LinesSkipped(r, 3) || !TextLineRead(r, line)) return;
  // The test is turned round here: every text but this exact one, an empty line included, counts
  // as error correcting.
  if (line.View() != "Normal Connection") DoorState.ErrorCorrecting = true;
  if (!LinesSkipped(r, 1) || !NumberLineRead(r, n)) return;
  DoorState.NodeNumber = ClampToInt16(n);
}

// The speed line, where WWIV and Mystic write "KB" for a session at the
// local keyboard.
bool ChainSpeedRead(TextFileReader& r, long long& value) {
  // An empty word or "KB" gives speed 0 without an error; any other word that is no number marks
  // the file as failed. The result is taken from the reader's mark, so a failure inside
  // ReadNumberWord stops the caller too.
  Text word = ReadNumberWord(r);
  value = 0;
  if (!word.Empty() && word.View() != "KB" && !ConvertNumberWord(word.View(), value))
    FailTextFile(r);
  return !r.Failed;
}

// Lines used: 2 (alias) and 3 (name), in that order, then 11 (security), 14 (graphics), 16
// (seconds left), 20 (speed) and 21 (port).
void ChainTxtLines(TextFileReader& r) {
  Text line;
  long long n = 0;
  if (!LinesSkipped(r, 1) || !TextLineRead(r, line)) return;
  DoorState.Alias = Printable(line);
  if (!TextLineRead(r, line)) return;
  DoorState.UserName = Printable(line);
  if (!LinesSkipped(r, 7) || !NumberLineRead(r, n)) return;
  DoorState.SecurityLevel = ClampToInt16(n);
  if (!LinesSkipped(r, 2) || !TextLineRead(r, line)) return;
  DoorState.GraphicsMode = line.View() == "1";
  // Seconds left; divided before they are narrowed to the minutes field.
  if (!LinesSkipped(r, 1) || !NumberLineRead(r, n)) return;
  // With 36000 seconds this stores 600 minutes; clamping first would cut the seconds to 32767 and
  // leave 546.
  DoorState.MinutesLeft = ClampToInt16(n / 60);
  if (!LinesSkipped(r, 3) || !ChainSpeedRead(r, n)) return;
  DoorState.BaudRate = ClampToInt32(n);
  if (!NumberLineRead(r, n)) return;
  DoorState.ComPort = ClampToInt16(n);
}

// Lines used: 2 (name), 5 (speed), 6 (port), 7 (minutes), 10 (graphics), 11 (security), 21 (error
// correction) and 24 (node).
void SfdoorsDatLines(TextFileReader& r) {
  Text line;
  long long n = 0;
  if (!LinesSkipped(r, 1) || !TextLineRead(r, line)) return;
  DoorState.UserName = Printable(line);
  DoorState.Alias = DoorState.UserName;
  if (!LinesSkipped(r, 2) || !NumberLineRead(r, n)) return;
  DoorState.BaudRate = ClampToInt32(n);
  if (!NumberLineRead(r, n)) return;
  // The port is a plain number line here, clamped to its field, and does not go through PortDigit
  // as in DOOR.SYS.
  DoorState.ComPort = ClampToInt16(n);
  if (!NumberLineRead(r, n)) return;
  DoorState.MinutesLeft = ClampToInt16(n);
  if (!LinesSkipped(r, 2) || !TextLineRead(r, line)) return;
  DoorState.GraphicsMode = line.View() == "TRUE";
  if (!NumberLineRead(r, n)) return;
  DoorState.SecurityLevel = ClampToInt16(n);
  if (!LinesSkipped(r, 9) || !TextLineRead(r, line)) return;
  if (line.View() == "TRUE") DoorState.ErrorCorrecting = true;
  if (!LinesSkipped(r, 2) || !NumberLineRead(r, n)) return;
  DoorState.NodeNumber = ClampToInt16(n);
}

// Lines used: 2 (name), 4 (security), 6 (graphics), 7 (minutes), 11 (node), 12 (port), 13 (speed),
// 16 (error correction) and 19 (alias).
void TribbsSysLines(TextFileReader& r) {
  Text line;
  long long n = 0;
  if (!LinesSkipped(r, 1) || !TextLineRead(r, line)) return;
  DoorState.UserName = Printable(line);
  if (!LinesSkipped(r, 1) || !NumberLineRead(r, n)) return;
  DoorState.SecurityLevel = ClampToInt16(n);
  if (!LinesSkipped(r, 1) || !TextLineRead(r, line)) return;
  DoorState.GraphicsMode = line.View() == "Y";
  if (!NumberLineRead(r, n)) return;
  DoorState.MinutesLeft = ClampToInt16(n);
  if (!LinesSkipped(r, 3) || !NumberLineRead(r, n)) return;
  DoorState.NodeNumber = ClampToInt16(n);
  if (!NumberLineRead(r, n)) return;
  DoorState.ComPort = ClampToInt16(n);
  if (!NumberLineRead(r, n)) return;
  DoorState.BaudRate = ClampToInt32(n);
  if (!LinesSkipped(r, 2) || !TextLineRead(r, line)) return;
  if (line.View() == "Y") DoorState.ErrorCorrecting = true;
  if (!LinesSkipped(r, 2) || !TextLineRead(r, line)) return;
  // The alias comes last and has no earlier default from the name, so a read that stops before it
  // leaves Alias as it was.
  DoorState.Alias = Printable(line);
}

// One reader shared by all the line-based formats; it serves one file at a time, so a line
// function must not start another ReadLineFile.
TextFileReader LineFileReader;

// The line functions return nothing: on a failed read they simply stop, and the failure stays
// marked in the reader. The close therefore runs after an early return as well, and gets both the
// reader and the names.
void ReadLineFile(const DropFileNames& names, void (*lines)(TextFileReader&)) {
  OpenDropFile(LineFileReader, names);
  lines(LineFileReader);
  CloseDropFile(LineFileReader, names);
}

}  // namespace

// These entry points tie a file's names to its line function. They take no arguments and return
// nothing because the BBS type table in config.cpp holds them as plain function pointers; a new
// format needs an entry there too.
void ReadDoorSys() { ReadLineFile(DoorSys, DoorSysLines); }
void ReadDorinfo1Def() { ReadLineFile(Dorinfo1Def, Dorinfo1DefLines); }
void ReadCallinfoBbs() { ReadLineFile(CallinfoBbs, CallinfoBbsLines); }
void ReadChainTxt() { ReadLineFile(ChainTxt, ChainTxtLines); }
void ReadSfdoorsDat() { ReadLineFile(SfdoorsDat, SfdoorsDatLines); }
void ReadTribbsSys() { ReadLineFile(TribbsSys, TribbsSysLines); }
void ReadDoor32Sys() { ReadLineFile(Door32Sys, Door32SysLines); }
