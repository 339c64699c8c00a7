// The command line as a sysop types it: options the door does not have,
// the board export's usage errors and the board files it cannot read, and
// first parameters that are configuration files whatever they look like.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "harness/console.h"
#include "harness/files.h"

namespace {

std::string TheBoard() { return MakeBoard(std::vector<BoardPosting>(9, {"Orrin Vale", "ALL", "12/26/25", " "})); }

// What stands at SAGEPOST.DTA in the door's directory before the command runs.
enum class BoardThere { None, Whole, Short, Directory };

// One command line and what it must give. Err and Out need only occur somewhere in their stream,
// but an empty one demands that the stream be empty.
struct CommandCase {
  const char* Name;
  std::vector<std::string> Args;
  BoardThere Board;
  // 2 for a wrong command line, the same cases that show the usage text; 1 for a board that cannot
  // be read; 0 for the help and for a configuration name, even when standard error has text.
  int Exit;
  std::string Err;   // stands in standard error
  bool Usage;        // the usage text in standard error
  std::string Out;   // stands in standard output; empty: nothing at all
};

// googletest finds this by argument type and prints the case's name instead of its raw bytes.
void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.Name; }

// Usage errors run beside a whole board, so the refusal cannot come from a missing one; likewise
// gone/board.dta fails although the default board is there. For -x the error must quote NOSUCH,
// the first line inside that file, which shows the file was opened; for bogus it quotes the
// parameter itself.
const CommandCase CommandCases[] = {
    {"UnknownOption", {"--bogus"}, BoardThere::Whole, 2, "sagepost: no such option: --bogus", true, ""},
    {"UnknownOptionBeforeALogon", {"--bogus", "/L"}, BoardThere::Whole, 2, "no such option: --bogus", true, ""},
    {"BoardWithoutAFormat", {"--board"}, BoardThere::Whole, 2, "--board needs a format", true, ""},
    {"BoardOfNoFormat", {"--board", "nosuch"}, BoardThere::Whole, 2, "no such format", true, ""},
    {"BoardFormatInCapitals", {"--board", "ANSI"}, BoardThere::Whole, 2, "ANSI", true, ""},
    {"BoardWithAnUnknownOption", {"--board", "json", "--pretty"}, BoardThere::Whole, 2, "--pretty", true, ""},
    {"BoardWithTwoFiles", {"--board", "json", "a.dta", "b.dta"}, BoardThere::Whole, 2, "b.dta", true, ""},
    {"BoardFileMissing", {"--board", "ansi"}, BoardThere::None, 1,
     "sagepost: the board file SAGEPOST.DTA cannot be read: file not found", false, ""},
    {"NamedBoardFileMissing", {"--board", "html", "gone/board.dta"}, BoardThere::Whole, 1,
     "board file gone/board.dta cannot be read: path not found", false, ""},
    {"BoardFileShort", {"--board", "json"}, BoardThere::Short, 1, "shorter than a board (1368 bytes)", false, ""},
    {"BoardFileADirectory", {"--board", "text"}, BoardThere::Directory, 1, "cannot be read: access denied", false,
     ""},
    {"Help", {"--help"}, BoardThere::None, 0, "", false, "--board FORMAT [--utf-8] [BOARDFILE]"},
    {"HelpSaysTheInterruptLinesTheDoorTakes", {"--help"}, BoardThere::None, 0, "", false,
     "IRQ         serial interrupt line 0-15; 0 (or a word) is the port's standard one"},
    {"ConfigurationNamedLikeAnOption", {"-x"}, BoardThere::None, 0,
     "'NOSUCH'", false, ""},
    {"ConfigurationNamedAWord", {"bogus"}, BoardThere::None, 0, "'bogus'", false, ""},
};

class CommandLine : public testing::TestWithParam<CommandCase> {};

TEST_P(CommandLine, SaysWhatIsWrongAndEndsWithItsCode) {
  const CommandCase& c = GetParam();
  Door door;
  switch (c.Board) {
    case BoardThere::None: break;
    case BoardThere::Whole: WriteFile(door, "SAGEPOST.DTA", TheBoard()); break;
    // 1000 bytes is below the 1368 that the expected message names.
    case BoardThere::Short: WriteFile(door, "SAGEPOST.DTA", TheBoard().substr(0, 1000)); break;
    // A directory cannot be read as a file whatever the user's rights, so this case also holds for
    // root.
    case BoardThere::Directory: mkdir((door.Dir + "/SAGEPOST.DTA").c_str(), 0755); break;
  }
  // A configuration file named like an option is read as one.
  WriteTextFile(door, "-x", {"NOSUCH", ".", "", "", "0"});
  const std::string before = c.Board == BoardThere::Whole ? ReadFile(door, "SAGEPOST.DTA") : "";
  CommandOutput r = RunCommand(door, c.Args);
  EXPECT_EQ(r.Exit, c.Exit) << r.Err;
  // Searching for an empty string succeeds in any text, so an empty expectation needs its own
  // comparison.
  if (c.Err.empty()) {
    EXPECT_EQ(r.Err, "");
  } else {
    EXPECT_NE(r.Err.find(c.Err), std::string::npos) << r.Err;
  }
  // Compared both ways: usage text where none is expected fails too.
  EXPECT_EQ(r.Err.find("Usage: sagepost CONFIGFILE") != std::string::npos, c.Usage) << r.Err;
  if (c.Out.empty()) {
    EXPECT_EQ(r.Out, "") << "nothing on standard output";
  } else {
    EXPECT_NE(r.Out.find(c.Out), std::string::npos) << r.Out;
  }
  // Nothing here creates or changes a board.
  if (c.Board == BoardThere::None) {
    EXPECT_FALSE(FileThere(door, "SAGEPOST.DTA"));
  }
  if (c.Board == BoardThere::Whole) {
    EXPECT_EQ(ReadFile(door, "SAGEPOST.DTA"), before);
  }
}

// The name becomes the end of the test's name, so it must be unique and hold only letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, CommandLine, testing::ValuesIn(CommandCases),
                         [](const testing::TestParamInfo<CommandCase>& p) { return std::string(p.param.Name); });

}  // namespace
