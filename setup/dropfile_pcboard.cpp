// PCBOARD.SYS, a fixed binary record, read with the caller's 400-byte record
// from the BBS's USERS file. Nothing is stored unless both were read whole.
#include <cstdint>
#include <string_view>

#include "platform/files/files.h"
#include "setup/doorstate.h"
#include "setup/dropfile_steps.h"
#include "setup/dropfiles.h"

namespace {

constexpr std::string_view ReadingFrom = "ERROR reading from file: ";
constexpr DropFileNames PcboardSys{"pcboard.sys", "pcboard.sys", "PCBOARD.SYS", ReadingFrom, "!"};
constexpr DropFileNames Users{"USERS", "users", "USERS", ReadingFrom, "!"};

constexpr size_t PcboardRecordSize = 128;
constexpr size_t UserRecordSize = 400;

int16_t Little16(const uint8_t* p) { return static_cast<int16_t>(p[0] | p[1] << 8); }

// A fixed-width text field without control bytes (NUL padding among them),
// blanks trimmed.
Text FieldText(const uint8_t* p, size_t width) {
  Text t = Printable(Text(std::string_view(reinterpret_cast<const char*>(p), width)));
  TrimBlanks(t);
  return t;
}

}  // namespace

void ReadPcboardSys() {
  if (!CanOpenFile(Concat(DoorState.DropFileDir, std::string_view(PcboardSys.Tested)))) {
    ReportNotFound(PcboardSys);
  }
  if (!CanOpenFile(Concat(DoorState.DropFileDir, std::string_view(Users.Tested)))) {
    ReportNotFound(Users);
  }

  FileHandle file;
  uint8_t sys[PcboardRecordSize];
  if (FileOpen(file, DropFilePathOf(PcboardSys.Opened).Chars, FileMode::Read) != DosError::None) {
    ReportOpenFailure(PcboardSys);
  }
  int status = FileReadAt(file, 0, sys, sizeof sys);
  FileClose(file);
  if (status != DosError::None) ReportReadFailure(PcboardSys);

  // Records count from 1; 0 or less lies before the file's start.
  int16_t record = Little16(sys + 23);
  uint8_t user[UserRecordSize];
  if (FileOpen(file, DropFilePathOf(Users.Opened).Chars, FileMode::Read) != DosError::None) {
    ReportOpenFailure(Users);
  }
  status = record < 1 ? DosError::ReadFault
                      : FileReadAt(file, static_cast<uint64_t>(record - 1) * UserRecordSize, user,
                                   sizeof user);
  FileClose(file);
  if (status != DosError::None) ReportReadFailure(Users);

  long long speed = 0;
  Text speedText = FieldText(sys + 18, 5);
  if (!ConvertWholeNumber(speedText.View(), speed)) speed = 0;  // "Local": a local call

  DoorState.ComPort = static_cast<int16_t>(sys[125] - '0');
  DoorState.ErrorCorrecting = sys[10] == '1';
  DoorState.NodeNumber = sys[111];
  DoorState.BaudRate = ClampToInt32(speed);
  DoorState.UserName = FieldText(sys + 84, 25);
  DoorState.Alias = DoorState.UserName;
  DoorState.Location = FieldText(user + 25, 24);
  DoorState.GraphicsMode = sys[11] == 'Y';
  DoorState.SecurityLevel = user[107];
  DoorState.MinutesLeft = Little16(sys + 109);
  DoorState.PhoneNumber = FieldText(user + 61, 13);
}
