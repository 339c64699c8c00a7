// The line-based drop files, one table per format: each row a file as some
// BBS writes it and the caller fields it must give.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "setup/doorstate.h"
#include "setup/dropfiles.h"
#include "test_dropfiles_fixture.h"
#include "test_dropfiles_samples.h"

namespace {

struct DropFileCase {
  const char* Name;
  void (*Reader)();
  const char* DiskName;  // BBS software on Linux spells the name as it likes
  std::string Bytes;
  void (*Expect)(DoorRecord&);            // from the state before the read
  void (*Before)(DoorRecord&) = nullptr;  // state other than the defaults
};
void PrintTo(const DropFileCase& row, std::ostream* os) { PrintRow(row, os); }

// A text with control bytes in it, as a caller may have put them into a name
// or a city at the BBS: an escape sequence's ESC, BEL, NUL, DEL, TAB. The
// reader must give the text without them.
std::string WithControls(std::string text) {
  using namespace std::string_literals;
  text.insert(text.size() / 2, "\x07\x00\x7F"s);
  return "\x1B"s + text + "\t\x01";
}

class DropFileReading : public testing::TestWithParam<DropFileCase> {};

TEST_P(DropFileReading, GivesTheCallerFields) {
  const DropFileCase& c = GetParam();
  ScratchDir dir;
  WriteBytes(dir / c.DiskName, c.Bytes);
  DoorState = DoorRecord{};
  DoorState.DropFileDir = Text(dir.Path + "/");
  if (c.Before != nullptr) c.Before(DoorState);
  DoorRecord want = DoorState;
  c.Expect(want);

  CaughtReport report = CatchReport(c.Reader);

  EXPECT_FALSE(report.Ended) << "reported: " << report.Screen.substr(0, 80);
  ExpectCallerFields(want);
}

// ---- DOOR.SYS -------------------------------------------------------------

const DropFileCase DoorSysCases[] = {
    {"CrLf", ReadDoorSys, "DOOR.SYS", JoinLines(DoorSysLines), DoorSysFields},
    {"LfOnly", ReadDoorSys, "door.sys", JoinLines(DoorSysLines, "\n"), DoorSysFields},
    {"CrOnly", ReadDoorSys, "Door.Sys", JoinLines(DoorSysLines, "\r"), DoorSysFields},
    {"EndMarkAfterTheLastLine", ReadDoorSys, "DOOR.SYS",
     JoinLines(FirstLines(DoorSysLines, 38)) + "\x1A", DoorSysFields},
    {"Com0SkipsAWordForSpeed", ReadDoorSys, "DOOR.SYS",
     JoinLines(WithLines(DoorSysLines, {{1, "COM0:"}, {2, "Local"}})),
     [](DoorRecord& e) {
       DoorSysFields(e);
       e.ComPort = 0;
       e.BaudRate = 0;
     }},
    {"Com0GivesSpeed0WhateverTheLineSays", ReadDoorSys, "DOOR.SYS",
     JoinLines(WithLines(DoorSysLines, {{1, "COM0"}})),
     [](DoorRecord& e) {
       DoorSysFields(e);
       e.ComPort = 0;
       e.BaudRate = 0;
     },
     [](DoorRecord& s) { s.BaudRate = 9600; }},
    {"PortDigitIsTheFourthCharacter", ReadDoorSys, "DOOR.SYS",
     JoinLines(WithLines(DoorSysLines, {{1, "COM4"}, {2, "115200"}})),
     [](DoorRecord& e) {
       DoorSysFields(e);
       e.ComPort = 4;
       e.BaudRate = 115200;
     }},
    {"LineShorterThanFourHasNoPort", ReadDoorSys, "DOOR.SYS",
     JoinLines(WithLines(DoorSysLines, {{1, "COM"}})),
     [](DoorRecord& e) {
       DoorSysFields(e);
       e.ComPort = 0;
       e.BaudRate = 0;
     }},
    {"GrWithABlankIsNoGraphics", ReadDoorSys, "DOOR.SYS",
     JoinLines(WithLines(DoorSysLines, {{20, "GR "}})),
     [](DoorRecord& e) {
       DoorSysFields(e);
       e.GraphicsMode = false;
     }},
    {"GrInSmallLettersIsNoGraphics", ReadDoorSys, "DOOR.SYS",
     JoinLines(WithLines(DoorSysLines, {{20, "gr"}})),
     [](DoorRecord& e) {
       DoorSysFields(e);
       e.GraphicsMode = false;
     }},
    {"NLeavesErrorCorrectionAsItWas", ReadDoorSys, "DOOR.SYS",
     JoinLines(WithLines(DoorSysLines, {{38, "N"}})), DoorSysFields,
     [](DoorRecord& s) { s.ErrorCorrecting = true; }},
    {"NLeavesErrorCorrectionOff", ReadDoorSys, "DOOR.SYS",
     JoinLines(WithLines(DoorSysLines, {{38, "N"}})),
     [](DoorRecord& e) {
       DoorSysFields(e);
       e.ErrorCorrecting = false;
     }},
    {"NumbersBeyondTheirFieldAreClamped", ReadDoorSys, "DOOR.SYS",
     JoinLines(WithLines(DoorSysLines, {{2, "99999999999"}, {15, "40000"}, {19, "-40000"}})),
     [](DoorRecord& e) {
       DoorSysFields(e);
       e.BaudRate = INT32_MAX;
       e.SecurityLevel = INT16_MAX;
       e.MinutesLeft = INT16_MIN;
     }},
    // Missing lines count as empty and 0: the minutes drop to 0 as well.
    {"ShortFileEndsAfterTheName", ReadDoorSys, "DOOR.SYS", JoinLines(FirstLines(DoorSysLines, 10)),
     [](DoorRecord& e) {
       e.ComPort = 1;
       e.BaudRate = 38400;
       e.NodeNumber = 2;
       e.UserName = "Ada Lovelace";
       e.SecurityLevel = 0;
       e.MinutesLeft = 0;
       e.GraphicsMode = false;
     }},
    {"ControlBytesAreDropped", ReadDoorSys, "DOOR.SYS",
     JoinLines(WithLines(DoorSysLines, {{10, WithControls("Ada Lovelace")},
                                        {11, WithControls("London, UK")},
                                        {12, WithControls("555-0100")},
                                        {36, WithControls("Countess")}})),
     DoorSysFields},
};
INSTANTIATE_TEST_SUITE_P(DoorSys, DropFileReading, testing::ValuesIn(DoorSysCases),
                         RowName<DropFileCase>);

// ---- DORINFO1.DEF -----------------------------------------------------------

const DropFileCase DorinfoCases[] = {
    {"CrLf", ReadDorinfo1Def, "DORINFO1.DEF", JoinLines(DorinfoLines), DorinfoFields},
    {"LfOnly", ReadDorinfo1Def, "dorinfo1.def", JoinLines(DorinfoLines, "\n"), DorinfoFields},
    // The format has no node and no error correction: both keep what they were.
    {"NodeAndErrorCorrectionUntouched", ReadDorinfo1Def, "DORINFO1.DEF", JoinLines(DorinfoLines),
     DorinfoFields,
     [](DoorRecord& s) {
       s.NodeNumber = 7;
       s.ErrorCorrecting = true;
       s.PhoneNumber = "555-0000";
     }},
    {"EmptyLastNameLeavesTheBlank", ReadDorinfo1Def, "DORINFO1.DEF",
     JoinLines(WithLines(DorinfoLines, {{8, ""}})),
     [](DoorRecord& e) {
       DorinfoFields(e);
       e.UserName = "ALAN ";
       e.Alias = "ALAN ";
     }},
    {"EmptyFirstNameLeavesTheBlank", ReadDorinfo1Def, "DORINFO1.DEF",
     JoinLines(WithLines(DorinfoLines, {{7, ""}})),
     [](DoorRecord& e) {
       DorinfoFields(e);
       e.UserName = " TURING";
       e.Alias = " TURING";
     }},
    {"GraphicsOnlyFor1", ReadDorinfo1Def, "DORINFO1.DEF",
     JoinLines(WithLines(DorinfoLines, {{10, "2"}})),
     [](DoorRecord& e) {
       DorinfoFields(e);
       e.GraphicsMode = false;
     }},
    {"LocalPortIsNoDigit", ReadDorinfo1Def, "DORINFO1.DEF",
     JoinLines(WithLines(DorinfoLines, {{4, "LOCAL"}, {5, "0"}})),
     [](DoorRecord& e) {
       DorinfoFields(e);
       e.ComPort = 0;
       e.BaudRate = 0;
     }},
    {"ControlBytesAreDropped", ReadDorinfo1Def, "DORINFO1.DEF",
     JoinLines(WithLines(DorinfoLines, {{7, WithControls("ALAN")},
                                        {8, WithControls("TURING")},
                                        {9, WithControls("Wilmslow, UK")}})),
     DorinfoFields},
};
INSTANTIATE_TEST_SUITE_P(Dorinfo1Def, DropFileReading, testing::ValuesIn(DorinfoCases),
                         RowName<DropFileCase>);

// ---- CALLINFO.BBS -----------------------------------------------------------

std::string CallinfoWithCode(const char* code) {
  return JoinLines(WithLines(CallinfoLines, {{2, code}}));
}

const DropFileCase CallinfoCases[] = {
    {"CrLf", ReadCallinfoBbs, "CALLINFO.BBS", JoinLines(CallinfoLines), CallinfoFields},
    {"LfOnly", ReadCallinfoBbs, "callinfo.bbs", JoinLines(CallinfoLines, "\n"), CallinfoFields},
    {"Code0Is2400", ReadCallinfoBbs, "CALLINFO.BBS", CallinfoWithCode("0"),
     [](DoorRecord& e) {
       CallinfoFields(e);
       e.BaudRate = 2400;
     }},
    {"Code1Is300", ReadCallinfoBbs, "CALLINFO.BBS", CallinfoWithCode("1"),
     [](DoorRecord& e) {
       CallinfoFields(e);
       e.BaudRate = 300;
     }},
    {"Code2Is1200", ReadCallinfoBbs, "CALLINFO.BBS", CallinfoWithCode("2"),
     [](DoorRecord& e) {
       CallinfoFields(e);
       e.BaudRate = 1200;
     }},
    {"Code4Is19200", ReadCallinfoBbs, "CALLINFO.BBS", CallinfoWithCode("4"),
     [](DoorRecord& e) {
       CallinfoFields(e);
       e.BaudRate = 19200;
     }},
    {"Code5IsLocal", ReadCallinfoBbs, "CALLINFO.BBS", CallinfoWithCode("5"),
     [](DoorRecord& e) {
       CallinfoFields(e);
       e.BaudRate = 0;
     },
     [](DoorRecord& s) { s.BaudRate = 1234; }},
    // Synchronet writes 6 for every network caller.
    {"Code6Is38400", ReadCallinfoBbs, "CALLINFO.BBS", CallinfoWithCode("6"),
     [](DoorRecord& e) {
       CallinfoFields(e);
       e.BaudRate = 38400;
     }},
    {"LeadingBlanksAllowed", ReadCallinfoBbs, "CALLINFO.BBS", CallinfoWithCode("  4"),
     [](DoorRecord& e) {
       CallinfoFields(e);
       e.BaudRate = 19200;
     }},
    {"LetterCountsAsCode0", ReadCallinfoBbs, "CALLINFO.BBS", CallinfoWithCode("A"),
     [](DoorRecord& e) {
       CallinfoFields(e);
       e.BaudRate = 2400;
     }},
    {"DigitAndBlankCountsAsCode0", ReadCallinfoBbs, "CALLINFO.BBS", CallinfoWithCode("4 "),
     [](DoorRecord& e) {
       CallinfoFields(e);
       e.BaudRate = 2400;
     }},
    {"Code7LeavesTheSpeed", ReadCallinfoBbs, "CALLINFO.BBS", CallinfoWithCode("7"),
     [](DoorRecord& e) {
       CallinfoFields(e);
       e.BaudRate = 0;
     }},
    {"NegativeCodeLeavesTheSpeed", ReadCallinfoBbs, "CALLINFO.BBS", CallinfoWithCode("-1"),
     [](DoorRecord& e) {
       CallinfoFields(e);
       e.BaudRate = 1234;
     },
     [](DoorRecord& s) { s.BaudRate = 1234; }},
    {"ColourOnlyForCOLOR", ReadCallinfoBbs, "CALLINFO.BBS",
     JoinLines(WithLines(CallinfoLines, {{6, "Color"}})),
     [](DoorRecord& e) {
       CallinfoFields(e);
       e.GraphicsMode = false;
     }},
    {"NormalConnectionLeavesErrorCorrectionOff", ReadCallinfoBbs, "CALLINFO.BBS",
     JoinLines(WithLines(CallinfoLines, {{33, "Normal Connection"}})),
     [](DoorRecord& e) {
       CallinfoFields(e);
       e.ErrorCorrecting = false;
     }},
    {"EmptyConnectionLineIsErrorCorrecting", ReadCallinfoBbs, "CALLINFO.BBS",
     JoinLines(WithLines(CallinfoLines, {{33, ""}})), CallinfoFields},
    {"ControlBytesAreDropped", ReadCallinfoBbs, "CALLINFO.BBS",
     JoinLines(WithLines(CallinfoLines, {{1, WithControls("Linus Torvalds")},
                                         {3, WithControls("Helsinki")},
                                         {17, WithControls("555-0142")}})),
     CallinfoFields},
};
INSTANTIATE_TEST_SUITE_P(CallinfoBbs, DropFileReading, testing::ValuesIn(CallinfoCases),
                         RowName<DropFileCase>);

// ---- CHAIN.TXT --------------------------------------------------------------

std::string ChainWithSeconds(const char* seconds) {
  return JoinLines(WithLines(ChainLines, {{16, seconds}}));
}

const DropFileCase ChainCases[] = {
    {"CrLfWithFractionalSeconds", ReadChainTxt, "CHAIN.TXT", JoinLines(ChainLines), ChainFields},
    {"LfOnly", ReadChainTxt, "chain.txt", JoinLines(ChainLines, "\n"), ChainFields},
    {"Seconds3599Are59Minutes", ReadChainTxt, "CHAIN.TXT", ChainWithSeconds("3599"),
     [](DoorRecord& e) {
       ChainFields(e);
       e.MinutesLeft = 59;
     }},
    {"Seconds59AreNoMinute", ReadChainTxt, "CHAIN.TXT", ChainWithSeconds("59"),
     [](DoorRecord& e) {
       ChainFields(e);
       e.MinutesLeft = 0;
     }},
    {"Seconds40000Are666Minutes", ReadChainTxt, "CHAIN.TXT", ChainWithSeconds("40000"),
     [](DoorRecord& e) {
       ChainFields(e);
       e.MinutesLeft = 666;
     }},
    {"NegativeSecondsRoundTowardZero", ReadChainTxt, "CHAIN.TXT", ChainWithSeconds("-119"),
     [](DoorRecord& e) {
       ChainFields(e);
       e.MinutesLeft = -1;
     }},
    {"KbIsTheLocalKeyboard", ReadChainTxt, "CHAIN.TXT",
     JoinLines(WithLines(ChainLines, {{20, "KB"}, {21, "0"}})),
     [](DoorRecord& e) {
       ChainFields(e);
       e.BaudRate = 0;
       e.ComPort = 0;
     },
     [](DoorRecord& s) { s.BaudRate = 9600; }},
    {"GraphicsOnlyFor1", ReadChainTxt, "CHAIN.TXT", JoinLines(WithLines(ChainLines, {{14, "0"}})),
     [](DoorRecord& e) {
       ChainFields(e);
       e.GraphicsMode = false;
     }},
    {"LocationPhoneNodeAndErrorCorrectionUntouched", ReadChainTxt, "CHAIN.TXT",
     JoinLines(ChainLines), ChainFields,
     [](DoorRecord& s) {
       s.Location = "Here";
       s.PhoneNumber = "555-0000";
       s.NodeNumber = 4;
       s.ErrorCorrecting = true;
     }},
    {"ControlBytesAreDropped", ReadChainTxt, "CHAIN.TXT",
     JoinLines(WithLines(ChainLines, {{2, WithControls("THE CAPTAIN")},
                                      {3, WithControls("Grace Hopper")}})),
     ChainFields},
};
INSTANTIATE_TEST_SUITE_P(ChainTxt, DropFileReading, testing::ValuesIn(ChainCases),
                         RowName<DropFileCase>);

// ---- SFDOORS.DAT ------------------------------------------------------------

const DropFileCase SfdoorsCases[] = {
    {"CrLf", ReadSfdoorsDat, "SFDOORS.DAT", JoinLines(SfdoorsLines), SfdoorsFields},
    {"LfOnly", ReadSfdoorsDat, "sfdoors.dat", JoinLines(SfdoorsLines, "\n"), SfdoorsFields},
    {"TrueInSmallLettersIsNoGraphics", ReadSfdoorsDat, "SFDOORS.DAT",
     JoinLines(WithLines(SfdoorsLines, {{10, "true"}})),
     [](DoorRecord& e) {
       SfdoorsFields(e);
       e.GraphicsMode = false;
     }},
    {"FalseLeavesErrorCorrectionAsItWas", ReadSfdoorsDat, "SFDOORS.DAT",
     JoinLines(WithLines(SfdoorsLines, {{21, "FALSE"}})), SfdoorsFields,
     [](DoorRecord& s) { s.ErrorCorrecting = true; }},
    {"FalseLeavesErrorCorrectionOff", ReadSfdoorsDat, "SFDOORS.DAT",
     JoinLines(WithLines(SfdoorsLines, {{21, "FALSE"}})),
     [](DoorRecord& e) {
       SfdoorsFields(e);
       e.ErrorCorrecting = false;
     }},
    {"ControlBytesAreDropped", ReadSfdoorsDat, "SFDOORS.DAT",
     JoinLines(WithLines(SfdoorsLines, {{2, WithControls("Margaret Hamilton")}})), SfdoorsFields},
};
INSTANTIATE_TEST_SUITE_P(SfdoorsDat, DropFileReading, testing::ValuesIn(SfdoorsCases),
                         RowName<DropFileCase>);

// ---- TRIBBS.SYS -------------------------------------------------------------

const DropFileCase TribbsCases[] = {
    {"CrLf", ReadTribbsSys, "TRIBBS.SYS", JoinLines(TribbsLines), TribbsFields},
    {"LfOnlySmallLetters", ReadTribbsSys, "tribbs.sys", JoinLines(TribbsLines, "\n"), TribbsFields},
    {"NLeavesErrorCorrectionOff", ReadTribbsSys, "TRIBBS.SYS",
     JoinLines(WithLines(TribbsLines, {{16, "N"}})),
     [](DoorRecord& e) {
       TribbsFields(e);
       e.ErrorCorrecting = false;
     }},
    {"SmallYIsNoGraphics", ReadTribbsSys, "TRIBBS.SYS",
     JoinLines(WithLines(TribbsLines, {{6, "y"}})),
     [](DoorRecord& e) {
       TribbsFields(e);
       e.GraphicsMode = false;
     }},
    {"LocationAndPhoneUntouched", ReadTribbsSys, "TRIBBS.SYS", JoinLines(TribbsLines), TribbsFields,
     [](DoorRecord& s) {
       s.Location = "Here";
       s.PhoneNumber = "555-0000";
     }},
    {"ControlBytesAreDropped", ReadTribbsSys, "TRIBBS.SYS",
     JoinLines(WithLines(TribbsLines, {{2, WithControls("Donald Knuth")}, {19, WithControls("Don")}})),
     TribbsFields},
};
INSTANTIATE_TEST_SUITE_P(TribbsSys, DropFileReading, testing::ValuesIn(TribbsCases),
                         RowName<DropFileCase>);

// ---- DOOR32.SYS -------------------------------------------------------------

// Each BBS's file as it writes it, then the rules of each line.
const DropFileCase Door32Cases[] = {
    {"SynchronetSocketDoor", ReadDoor32Sys, "DOOR32.SYS", JoinLines(Door32SynchronetLines, "\n"),
     Door32SynchronetFields},
    {"WwivGivesSecondsForMinutes", ReadDoor32Sys, "door32.sys", JoinLines(Door32WwivLines, "\n"),
     Door32WwivFields},
    {"EnigmaCrLf", ReadDoor32Sys, "door32.sys", JoinLines(Door32EnigmaLines), Door32EnigmaFields},
    {"MysticLf", ReadDoor32Sys, "door32.sys", JoinLines(Door32MysticLines, "\n"), Door32MysticFields},
    {"CrOnlyAndMixedLineEnds", ReadDoor32Sys, "Door32.Sys",
     JoinLines(FirstLines(Door32SynchronetLines, 5), "\r") + JoinLines({"Ada Lovelace", "Countess"}, "\r\n") +
         JoinLines({"50", "59", "1", "3"}, "\n"),
     Door32SynchronetFields},
    {"SerialCallIsCom1", ReadDoor32Sys, "DOOR32.SYS", JoinLines(WithLines(Door32SynchronetLines, {{1, "1"}})),
     [](DoorRecord& e) {
       Door32SynchronetFields(e);
       e.ComPort = 1;
     }},
    {"EmptyHandleGivesTheRealName", ReadDoor32Sys, "DOOR32.SYS",
     JoinLines(WithLines(Door32MysticLines, {{7, ""}})),
     [](DoorRecord& e) {
       Door32MysticFields(e);
       e.Alias = "Margaret Hamilton";
     }},
    // Only WWIV's own name, in its own letters, makes line 9 seconds.
    {"MinutesAreMinutesForOtherBbses", ReadDoor32Sys, "DOOR32.SYS",
     JoinLines(WithLines(Door32WwivLines, {{4, "wwiv-like 1.0"}})),
     [](DoorRecord& e) {
       Door32WwivFields(e);
       e.MinutesLeft = 3540;
     }},
    {"AsciiIsNoColour", ReadDoor32Sys, "DOOR32.SYS", JoinLines(WithLines(Door32MysticLines, {{10, "0"}})),
     [](DoorRecord& e) {
       Door32MysticFields(e);
       e.GraphicsMode = false;
     }},
    {"AvatarRipAndMaxAreColour", ReadDoor32Sys, "DOOR32.SYS",
     JoinLines(WithLines(Door32MysticLines, {{10, "4"}})), Door32MysticFields,
     [](DoorRecord& s) { s.GraphicsMode = false; }},
    {"AnEmulationBeyondTheFiveIsNoColour", ReadDoor32Sys, "DOOR32.SYS",
     JoinLines(WithLines(Door32MysticLines, {{10, "5"}})),
     [](DoorRecord& e) {
       Door32MysticFields(e);
       e.GraphicsMode = false;
     }},
    // A number line holds its own number or none: an empty line is no
    // reason to take the next one's, and what does not parse is 0.
    {"NumbersThatDoNotParseAreZero", ReadDoor32Sys, "DOOR32.SYS",
     JoinLines(WithLines(Door32MysticLines, {{3, "fast"}, {8, ""}, {9, " 87 minutes"}, {11, "node 2"}})),
     [](DoorRecord& e) {
       Door32MysticFields(e);
       e.BaudRate = 0;
       e.SecurityLevel = 0;
       e.NodeNumber = 0;
     }},
    {"NumbersBeyondTheirFieldAreClamped", ReadDoor32Sys, "DOOR32.SYS",
     JoinLines(WithLines(Door32MysticLines, {{3, "99999999999"}, {8, "40000"}, {9, "-40000"}})),
     [](DoorRecord& e) {
       Door32MysticFields(e);
       e.BaudRate = INT32_MAX;
       e.SecurityLevel = INT16_MAX;
       e.MinutesLeft = INT16_MIN;
     }},
    {"ControlBytesAreDropped", ReadDoor32Sys, "DOOR32.SYS",
     JoinLines(WithLines(Door32EnigmaLines, {{6, WithControls("Linus Torvalds")}, {7, WithControls("torvalds")}})),
     Door32EnigmaFields},
    {"FieldsItDoesNotHaveStayAsTheyWere", ReadDoor32Sys, "DOOR32.SYS", JoinLines(Door32EnigmaLines),
     Door32EnigmaFields,
     [](DoorRecord& s) {
       s.Location = "Here";
       s.PhoneNumber = "555-0000";
       s.ErrorCorrecting = true;
     }},
};
INSTANTIATE_TEST_SUITE_P(Door32Sys, DropFileReading, testing::ValuesIn(Door32Cases), RowName<DropFileCase>);

// ---- Where the file is found ------------------------------------------------

// A node directory named in another letter case and with backslashes, as a
// configuration written for DOS names it; the file itself in capitals.
TEST(DropFileDirectory, BackslashesAndLetterCaseDoNotMatter) {
  ScratchDir dir;
  std::filesystem::create_directory(dir / "Node1");
  WriteBytes(dir / "Node1/DOOR.SYS", JoinLines(DoorSysLines));
  DoorState = DoorRecord{};
  DoorState.DropFileDir = Text(dir.Path + "\\NODE1\\");
  CaughtReport report = CatchReport(ReadDoorSys);
  EXPECT_FALSE(report.Ended) << report.Screen.substr(0, 80);
  EXPECT_EQ(DoorState.UserName.View(), "Ada Lovelace");
}

// The door never writes a drop file, so one the BBS left read-only is read.
// As root every file is writable, so the read runs under an unprivileged
// user there, real and effective, which is what a door started by a BBS is.
TEST(DropFileDirectory, ReadOnlyFileIsRead) {
  ScratchDir dir;
  WriteBytes(dir / "DOOR.SYS", JoinLines(DoorSysLines));
  ASSERT_EQ(chmod((dir / "DOOR.SYS").c_str(), 0444), 0);
  DoorState = DoorRecord{};
  DoorState.DropFileDir = Text(dir.Path + "/");
  bool root = geteuid() == 0;
  constexpr uid_t Nobody = 65534;
  if (root) {
    ASSERT_EQ(setresuid(Nobody, Nobody, 0), 0);
  }
  CaughtReport report = CatchReport(ReadDoorSys);
  if (root) {
    ASSERT_EQ(setresuid(0, 0, 0), 0);
  }
  EXPECT_FALSE(report.Ended) << report.Screen.substr(0, 80);
  EXPECT_EQ(DoorState.UserName.View(), "Ada Lovelace");
}

}  // namespace
