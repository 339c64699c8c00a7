// PCBOARD.SYS with the caller's record from USERS: the fields it gives, and
// its reports, after which nothing of the caller has been stored.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "setup/doorstate.h"
#include "setup/dropfiles.h"
#include "test_dropfiles_fixture.h"

namespace {

std::string Le16(int v) {
  return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}

std::string Patched(std::string bytes,
                    std::initializer_list<std::pair<size_t, std::string>> patches) {
  for (const auto& [offset, text] : patches) bytes.replace(offset, text.size(), text);
  return bytes;
}

// The fields next to the ones read are filled, so a field read too wide shows.
const std::string PcboardSys =
    Patched(std::string(128, ' '), {
                                       {0, "-1 0 0-1"},
                                       {10, "1"},  // error correcting
                                       {11, "Y"},  // graphics
                                       {12, "U"},
                                       {18, "2400 "},  // speed
                                       {23, Le16(2)},  // record in USERS
                                       {25, "SECRET      "},
                                       {84, "JOHN Q PUBLIC            "},  // 25 wide
                                       {109, Le16(300)},                   // minutes
                                       {111, std::string(1, '\x05')},      // node
                                       {112, "12:34"},
                                       {125, "1"},  // port
                                   });

std::string UserRecord(const std::string& city, const std::string& phone, int security) {
  std::string r(400, ' ');
  r.replace(0, 25, "SOMEONE                  ");
  r.replace(25, city.size(), city);
  r.replace(49, 12, "XXXXXXXXXXXX");
  r.replace(61, phone.size(), phone);
  r.replace(74, 13, "YYYYYYYYYYYYY");
  r[107] = static_cast<char>(security);
  r[108] = 'Z';
  return r;
}

const std::string Users = UserRecord("Albany, NY", "518-555-0101", 10) +
                          UserRecord("Boston, MA", "617-555-0102", 90) +
                          UserRecord("Chicago, IL", "312-555-0103", 250);

void PcboardFields(DoorRecord& e) {
  e.ComPort = 1;
  e.ErrorCorrecting = true;
  e.NodeNumber = 5;
  e.BaudRate = 2400;
  e.UserName = "JOHN Q PUBLIC";
  e.Alias = "JOHN Q PUBLIC";
  e.Location = "Boston, MA";
  e.GraphicsMode = true;
  e.SecurityLevel = 90;
  e.MinutesLeft = 300;
  e.PhoneNumber = "617-555-0102";
}

struct PcboardCase {
  const char* Name;
  std::string Sys;
  std::string UsersFile;
  void (*Expect)(DoorRecord&);
  void (*Before)(DoorRecord&) = nullptr;
};
void PrintTo(const PcboardCase& row, std::ostream* os) { PrintRow(row, os); }

const PcboardCase PcboardCases[] = {
    {"AsPcboardWritesIt", PcboardSys, Users, PcboardFields},
    {"OnlyTheFirst128BytesCount", PcboardSys + std::string(72, 'Q'), Users, PcboardFields},
    {"FirstUserRecord", Patched(PcboardSys, {{23, Le16(1)}}), Users,
     [](DoorRecord& e) {
       PcboardFields(e);
       e.Location = "Albany, NY";
       e.PhoneNumber = "518-555-0101";
       e.SecurityLevel = 10;
     }},
    {"LastUserRecordWithAHighSecurityByte", Patched(PcboardSys, {{23, Le16(3)}}), Users,
     [](DoorRecord& e) {
       PcboardFields(e);
       e.Location = "Chicago, IL";
       e.PhoneNumber = "312-555-0103";
       e.SecurityLevel = 250;
     }},
    {"LocalInTheSpeedFieldIsALocalCall", Patched(PcboardSys, {{18, "Local"}}), Users,
     [](DoorRecord& e) {
       PcboardFields(e);
       e.BaudRate = 0;
     }},
    {"SpeedWithLeadingBlanks", Patched(PcboardSys, {{18, " 9600"}}), Users,
     [](DoorRecord& e) {
       PcboardFields(e);
       e.BaudRate = 9600;
     }},
    {"SpeedFillingTheField", Patched(PcboardSys, {{18, "14400"}}), Users,
     [](DoorRecord& e) {
       PcboardFields(e);
       e.BaudRate = 14400;
     }},
    {"NameOfBlanksIsEmpty", Patched(PcboardSys, {{84, std::string(25, ' ')}}), Users,
     [](DoorRecord& e) {
       PcboardFields(e);
       e.UserName = "";
       e.Alias = "";
     }},
    {"OnlyBlanksAreTrimmed", Patched(PcboardSys, {{84, "  BOB\xFF" + std::string(19, ' ')}}), Users,
     [](DoorRecord& e) {
       PcboardFields(e);
       e.UserName = "BOB\xFF";
       e.Alias = e.UserName;
     }},
    // What a caller slipped into the BBS's records never reaches a screen;
    // a name padded with NULs instead of blanks is the name.
    {"ControlBytesAreDropped",
     Patched(PcboardSys, {{84, std::string("\x1BJOHN\x07 Q\x7F PUBLIC") + std::string(9, '\0')}}),
     Patched(Users, {{400 + 25, std::string("Bos\0ton, \x1B\x01MA", 13)}}),
     PcboardFields},
    {"BlankPortByteIsMinus16", Patched(PcboardSys, {{125, " "}}), Users,
     [](DoorRecord& e) {
       PcboardFields(e);
       e.ComPort = -16;
     }},
    {"Port0", Patched(PcboardSys, {{125, "0"}}), Users,
     [](DoorRecord& e) {
       PcboardFields(e);
       e.ComPort = 0;
     }},
    {"ErrorCorrectionIsSetBothWays", Patched(PcboardSys, {{10, "0"}}), Users,
     [](DoorRecord& e) {
       PcboardFields(e);
       e.ErrorCorrecting = false;
     },
     [](DoorRecord& s) { s.ErrorCorrecting = true; }},
    {"GraphicsOnlyForCapitalY", Patched(PcboardSys, {{11, "y"}}), Users,
     [](DoorRecord& e) {
       PcboardFields(e);
       e.GraphicsMode = false;
     }},
    {"NodeByteIsUnsigned", Patched(PcboardSys, {{111, std::string(1, '\xC8')}}), Users,
     [](DoorRecord& e) {
       PcboardFields(e);
       e.NodeNumber = 200;
     }},
    {"MinutesAreSigned", Patched(PcboardSys, {{109, Le16(-5)}}), Users,
     [](DoorRecord& e) {
       PcboardFields(e);
       e.MinutesLeft = -5;
     }},
};

class PcboardReading : public testing::TestWithParam<PcboardCase> {};

TEST_P(PcboardReading, GivesTheCallerFields) {
  const PcboardCase& c = GetParam();
  ScratchDir dir;
  WriteBytes(dir / "PCBOARD.SYS", c.Sys);
  WriteBytes(dir / "USERS", c.UsersFile);
  DoorState = DoorRecord{};
  DoorState.DropFileDir = Text(dir.Path + "/");
  if (c.Before != nullptr) c.Before(DoorState);
  DoorRecord want = DoorState;
  c.Expect(want);

  CaughtReport report = CatchReport(ReadPcboardSys);

  EXPECT_FALSE(report.Ended) << "reported: " << report.Screen.substr(0, 80);
  ExpectCallerFields(want);
}

INSTANTIATE_TEST_SUITE_P(Pcboard, PcboardReading, testing::ValuesIn(PcboardCases),
                         RowName<PcboardCase>);

// ---- Reports ----------------------------------------------------------------

enum class Entry { Missing, File, Unopenable };

struct PcboardReportCase {
  const char* Name;
  Entry SysEntry;
  std::string Sys;
  Entry UsersEntry;
  std::string UsersFile;
  const char* Start;  // before the directory
  const char* End;    // after it
};
void PrintTo(const PcboardReportCase& row, std::ostream* os) { PrintRow(row, os); }

const PcboardReportCase PcboardReportCases[] = {
    {"PcboardMissing", Entry::Missing, "", Entry::File, Users,
     "\xFE ERROR: ", "PCBOARD.SYS not found!"},
    // USERS is looked for before PCBOARD.SYS is opened, so a damaged
    // PCBOARD.SYS does not hide the missing USERS.
    {"UsersMissing", Entry::File, PcboardSys.substr(0, 100), Entry::Missing, "",
     "\xFE ERROR: ", "USERS not found!"},
    {"PcboardWillNotOpen", Entry::Unopenable, "", Entry::File, Users,
     "\xFE ERROR opening file: ", "PCBOARD.SYS!"},
    {"UsersWillNotOpen", Entry::File, PcboardSys, Entry::Unopenable, "",
     "\xFE ERROR opening file: ", "USERS!"},
    {"PcboardShorterThan128", Entry::File, PcboardSys.substr(0, 127), Entry::File, Users,
     "\xFE ERROR reading from file: ", "PCBOARD.SYS!"},
    {"UserRecord0", Entry::File, Patched(PcboardSys, {{23, Le16(0)}}), Entry::File, Users,
     "\xFE ERROR reading from file: ", "USERS!"},
    {"NegativeUserRecord", Entry::File, Patched(PcboardSys, {{23, Le16(-1)}}), Entry::File, Users,
     "\xFE ERROR reading from file: ", "USERS!"},
    {"UserRecordPastTheEnd", Entry::File, Patched(PcboardSys, {{23, Le16(4)}}), Entry::File, Users,
     "\xFE ERROR reading from file: ", "USERS!"},
    {"UserRecordCutShort", Entry::File, Patched(PcboardSys, {{23, Le16(4)}}), Entry::File,
     Users + std::string(399, ' '), "\xFE ERROR reading from file: ", "USERS!"},
};

class PcboardReport : public testing::TestWithParam<PcboardReportCase> {};

void MakeEntry(const std::string& path, Entry entry, const std::string& bytes) {
  if (entry == Entry::File) WriteBytes(path, bytes);
  if (entry == Entry::Unopenable) MakeUnopenableEntry(path);
}

void EarlierCaller(DoorRecord& s) {
  s.UserName = "EARLIER CALLER";
  s.Alias = "EARLIER";
  s.BaudRate = 1234;
  s.ComPort = 2;
  s.ErrorCorrecting = true;
  s.GraphicsMode = false;
  s.MinutesLeft = 7;
}

TEST_P(PcboardReport, IsExactAndStoresNothing) {
  const PcboardReportCase& c = GetParam();
  ScratchDir dir;
  std::filesystem::create_directory(dir / "node2");
  MakeEntry(dir / "node2/PCBOARD.SYS", c.SysEntry, c.Sys);
  MakeEntry(dir / "node2/USERS", c.UsersEntry, c.UsersFile);
  DoorState = DoorRecord{};
  DoorState.DropFileDir = Text(dir.Path + "/node2/");
  EarlierCaller(DoorState);
  DoorRecord want = DoorState;

  CaughtReport report = CatchReport(ReadPcboardSys);

  ExpectReport(report, c.Start + dir.Path + "/node2/" + c.End);
  ExpectCallerFields(want);
}

INSTANTIATE_TEST_SUITE_P(Pcboard, PcboardReport, testing::ValuesIn(PcboardReportCases),
                         RowName<PcboardReportCase>);

TEST(TrimBlanks, BlanksOnlyFromBothEnds) {
  const std::pair<std::string, std::string> cases[] = {
      {"  A B  ", "A B"},
      {"     ", ""},
      {"", ""},
      {"\tA\t", "\tA\t"},
      {std::string(" \0 ", 3), std::string("\0", 1)},
      {std::string(255, 'x'), std::string(255, 'x')},
  };
  for (const auto& [in, out] : cases) {
    Text t(in);
    TrimBlanks(t);
    EXPECT_EQ(t.View(), out) << '"' << in << '"';
  }
}

}  // namespace
