/*
 * Turns the configuration file's first five lines into DoorState fields, then fills in the caller
 * by one of two ways. ReadConfiguration either asks for a name at the local keyboard or matches
 * the BBS type against a table and calls that type's reader through a function pointer. The reader
 * depends on DropFileDir already ending in a separator, so that is settled first. Failures end in
 * FatalSetupReport, and the code after it counts on that call not returning.
 */
#include "setup/config.h"

#include "platform/base/cmdline.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/screen.h"
#include "setup/doorstate.h"
#include "setup/dropfiles.h"
#include "setup/report.h"
#include "setup/textfile.h"

namespace {
// Set-up notices go to the local screen only.
void Notice(const Text& t) {
  for (int i = 0; i < t.Length; ++i) ScreenWriteChar(LocalScreen, t.At(i));
}
void NoticeLine(const Text& t) {
  Notice(t);
  Notice("\r\n");
}

struct BbsTypeEntry {
  std::string_view Keyword;
  void (*Reader)();
};
constexpr BbsTypeEntry BbsTypes[] = {
    {"GAP", ReadDoorSys},       {"PCB", ReadPcboardSys},  {"SF", ReadSfdoorsDat},
    {"RBBS", ReadDorinfo1Def},  {"WC", ReadCallinfoBbs},  {"TRIBBS", ReadTribbsSys},
    {"WWIV", ReadChainTxt},     {"DOOR32", ReadDoor32Sys},
};

// The types line 1 may name, for the sysop who named another.
[[gnu::cold]] Text ValidTypes() {
  Text list("the valid types are ");
  constexpr int count = sizeof BbsTypes / sizeof BbsTypes[0];
  for (int i = 0; i < count; ++i) {
    if (i > 0) Append(list, i == count - 1 ? " and " : ", ");
    Append(list, BbsTypes[i].Keyword);
  }
  return list;
}

void LocalLogon() {
  NoticeLine(Concat(ReportMark, "Local Logon"));
  // An empty answer asks again, so the logon ends with a name in place.
  do {
    Notice(Concat(ReportMark, "Please enter your name: "));
    DoorState.UserName = LocalReadLine(TextCapacity);
  } while (DoorState.UserName.Empty());
}
}  // namespace

void EndWithSeparator(Text& dir) {
  // The empty test stands first so that At is not asked for index -1; "/bbs/node1" becomes
  // "/bbs/node1/".
  if (dir.Empty() || (dir.At(dir.Length - 1) != '\\' && dir.At(dir.Length - 1) != '/')) AppendChar(dir, '/');
}

bool LocalLogonRequested() { return ParamCount() >= 2 && UpperCase(ParamStr(2)) == "/L"; }

void ReadConfiguration() {
  if (ParamCount() < 1)
    FatalSetupReport(Concat(ReportMark, "ERROR: Config file name not specified on command line!"));
  Text name = ParamStr(1);
  TextFileReader file;
  if (!OpenTextFile(file, CString(name).Chars))
    FatalSetupReport(Concat(ReportMark, "ERROR: Unable to open file '", name, "'!"));
  Text bbsType = ReadTextLine(file);
  DoorState.DropFileDir = ReadTextLine(file);
  DoorState.ConfigLine3 = ReadTextLine(file);
  DoorState.ConfigLine4 = ReadTextLine(file);
  DoorState.LockedSpeed = ClampToInt32(ReadNumberLine(file));
  if (!CloseTextFile(file))
    FatalSetupReport(Concat(ReportMark, "Error in configuration file '", name, "'!"));

  // Taken before the type is looked at: a local logon needs a readable configuration file, but
  // neither a valid BBS type nor a drop file.
  if (LocalLogonRequested()) {
    LocalLogon();
    return;
  }

  EndWithSeparator(DoorState.DropFileDir);

  Text type = UpperCase(bbsType);
  // Stays null when no keyword matches, which the test before the Reader call turns into a report.
  const BbsTypeEntry* chosen = nullptr;
  for (const BbsTypeEntry& entry : BbsTypes) {
    if (type == entry.Keyword) {
      chosen = &entry;
      break;
    }
  }
  if (chosen == nullptr)
    FatalSetupReport(Concat(ReportMark, "Error in configuration--invalid BBS type '", type, "'!"), ValidTypes());
  chosen->Reader();

  if (DoorState.LockedSpeed != 0)
    NoticeLine(Concat(ReportMark, "Serial port locked at: ", NumberText(DoorState.LockedSpeed)));
}
