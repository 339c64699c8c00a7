// The three reports of every line-based drop file: not found, cannot be
// opened, cannot be read. Each is two BELs and the message on the local
// screen, then the program ends with exit code 0.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "setup/doorstate.h"
#include "setup/dropfiles.h"
#include "test_dropfiles_fixture.h"
#include "test_dropfiles_samples.h"

namespace {

struct ReportCase {
  const char* Name;
  void (*Reader)();
  const char* DiskName;
  const char* NotFound;          // after "■ ERROR: " and the directory
  const char* OpenFailure;       // after "■ ERROR opening file: " and the directory
  const char* ReadStart;         // before the directory
  const char* ReadEnd;           // after the directory
  std::string Damaged;           // a word where a number belongs
  void (*Earlier)(DoorRecord&);  // what the lines before the damage gave
};
void PrintTo(const ReportCase& row, std::ostream* os) { PrintRow(row, os); }

const ReportCase ReportCases[] = {
    {"DoorSys", ReadDoorSys, "DOOR.SYS", "DOOR.SYS not found!", "DOOR.SYS!",
     "\xFE ERROR: Could not read from file: ", "DOOR.SYS",
     JoinLines(WithLines(DoorSysLines, {{15, "high"}})),
     [](DoorRecord& e) {
       e.ComPort = 1;
       e.BaudRate = 38400;
       e.NodeNumber = 2;
       e.UserName = "Ada Lovelace";
       e.Location = "London, UK";
       e.PhoneNumber = "555-0100";
     }},
    {"Dorinfo1Def", ReadDorinfo1Def, "DORINFO1.DEF", "DORINFO1.DEF not found!", "DORINFO1.DEF!",
     "\xFE ERROR reading from file: ", "DORINFO1.DEF",
     JoinLines(WithLines(DorinfoLines, {{5, "LOCAL"}})), [](DoorRecord& e) { e.ComPort = 2; }},
    {"CallinfoBbs", ReadCallinfoBbs, "CALLINFO.BBS", "CALLINFO.BBS not found!", "CALLINFO.BBS!",
     "\xFE ERROR reading from file: ", "CALLINFO.BBS!",
     JoinLines(WithLines(CallinfoLines, {{4, "SYSOP"}})),
     [](DoorRecord& e) {
       e.UserName = "Linus Torvalds";
       e.Alias = "Linus Torvalds";
       e.BaudRate = 9600;
       e.Location = "Helsinki";
     }},
    // Only "KB" in capitals stands for the local keyboard.
    {"ChainTxt", ReadChainTxt, "CHAIN.TXT", "CHAIN.TXT not found!", "CHAIN.TXT!",
     "\xFE ERROR reading from file: ", "CHAIN.TXT!", JoinLines(WithLines(ChainLines, {{20, "kb"}})),
     [](DoorRecord& e) {
       e.Alias = "THE CAPTAIN";
       e.UserName = "Grace Hopper";
       e.SecurityLevel = 255;
       e.GraphicsMode = true;
       e.MinutesLeft = 45;
     }},
    {"SfdoorsDat", ReadSfdoorsDat, "SFDOORS.DAT", "SFDOORS.DAT not found!", "SFDOORS.DAT!",
     "\xFE ERROR reading from file: ", "SFDOORS.DAT!",
     JoinLines(WithLines(SfdoorsLines, {{7, "lots"}})),
     [](DoorRecord& e) {
       e.UserName = "Margaret Hamilton";
       e.Alias = "Margaret Hamilton";
       e.BaudRate = 14400;
       e.ComPort = 2;
     }},
    {"TribbsSys", ReadTribbsSys, "TRIBBS.SYS", "TRIBBS.SYS not found!", "TRIBBS.SYS!",
     "\xFE ERROR reading from file: ", "TRIBBS.SYS!",
     JoinLines(WithLines(TribbsLines, {{13, "57600bps"}})),
     [](DoorRecord& e) {
       e.UserName = "Donald Knuth";
       e.SecurityLevel = 100;
       e.GraphicsMode = true;
       e.MinutesLeft = 55;
       e.NodeNumber = 4;
       e.ComPort = 3;
     }},
};

// The node directory exists and is named in small letters; the reports show
// it as the configuration names it.
class DropFileReport : public testing::TestWithParam<ReportCase> {
 protected:
  ScratchDir Scratch;
  std::string NodeDir = Scratch / "node1";
  std::string Shown = Scratch.Path + "/node1/";

  void SetUp() override {
    std::filesystem::create_directory(NodeDir);
    DoorState = DoorRecord{};
    DoorState.DropFileDir = Text(NodeDir + "/");
  }
  // The defaults, with the directory as set up.
  static DoorRecord Untouched() {
    DoorRecord r;
    r.DropFileDir = DoorState.DropFileDir;
    return r;
  }
  std::string FilePath() const { return NodeDir + "/" + GetParam().DiskName; }
};

TEST_P(DropFileReport, MissingFileIsNotFound) {
  const ReportCase& c = GetParam();
  CaughtReport report = CatchReport(c.Reader);
  ExpectReport(report, "\xFE ERROR: " + Shown + c.NotFound);
  ExpectCallerFields(Untouched());
}

TEST_P(DropFileReport, EntryThatWillNotOpenIsAnOpenFailure) {
  const ReportCase& c = GetParam();
  MakeUnopenableEntry(FilePath());
  CaughtReport report = CatchReport(c.Reader);
  ExpectReport(report, "\xFE ERROR opening file: " + Shown + c.OpenFailure);
  ExpectCallerFields(Untouched());
}

TEST_P(DropFileReport, DamagedFileIsAReadFailureAfterTheEarlierLines) {
  const ReportCase& c = GetParam();
  WriteBytes(FilePath(), c.Damaged);
  CaughtReport report = CatchReport(c.Reader);
  ExpectReport(report, c.ReadStart + Shown + c.ReadEnd);
  DoorRecord want = Untouched();
  c.Earlier(want);
  ExpectCallerFields(want);
}

INSTANTIATE_TEST_SUITE_P(LineFiles, DropFileReport, testing::ValuesIn(ReportCases),
                         RowName<ReportCase>);

// A directory is not a drop file, whatever its name.
TEST(DropFilePresence, DirectoryOrEmptyPathIsNotAFile) {
  ScratchDir dir;
  std::filesystem::create_directory(dir / "DOOR.SYS");
  WriteBytes(dir / "USERS", "");
  EXPECT_FALSE(CanOpenFile(Text(dir / "DOOR.SYS")));
  EXPECT_FALSE(CanOpenFile(Text("")));
  EXPECT_TRUE(CanOpenFile(Text(dir / "users")));
}

}  // namespace
