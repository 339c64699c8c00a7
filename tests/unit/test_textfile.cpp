// Reading the configuration and drop files line by line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "setup/doorstate.h"
#include "setup/textfile.h"
#include "test_dropfiles_fixture.h"

namespace {

// One file, read by a sequence of steps: 'T' a text line, 'N' a number line,
// 'S' a skipped line, 'W' a number line's word. Each step's result is noted
// as text (nothing for 'S'); then the file is closed.
struct ReadingCase {
  // Googletest takes only letters, digits and underscores in a parameter's test name, and no name
  // twice, so keep to that form in new rows.
  const char* Name;
  std::string Bytes;
  const char* Steps;
  std::vector<std::string> Results;
  // What closing the file returns: false once any number line has failed, however many steps
  // follow.
  bool ReadOk;
};
// Googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// ReadingCase; without it a failing row would print as raw bytes.
void PrintTo(const ReadingCase& row, std::ostream* os) { PrintRow(row, os); }

// CR LF counts as one line end only in that order. The 32-byte row has 31 zeros and a 5, which
// make 5; the 99 beyond them is dropped with the rest of the line, and the next number is 8. A
// sign goes before the dollar, so -$10 is -16. The row with a zero byte gives its length of 5, as
// the string would otherwise stop at that byte.
const ReadingCase ReadingCases[] = {
    {"CrLfCrAndLfEachEndALine", "a\r\nb\rc\nd", "TTTTT", {"a", "b", "c", "d", ""}, true},
    {"LfBeforeCrIsTwoLineEnds", "a\n\rb", "TTT", {"a", "", "b"}, true},
    {"EndMarkEndsTheFileMidLine",
     "ab\x1A"
     "cd\r\nef",
     "TTN",
     {"ab", "", "0"},
     true},
    {"EndMarkAfterANumber",
     "42\x1A"
     "99\r\n",
     "NN",
     {"42", "0"},
     true},
    {"TextLineKeeps255AndSkipsTheRest",
     std::string(300, 'x') + "\r\nnext",
     "TT",
     {std::string(255, 'x'), "next"},
     true},
    {"ControlBytesAndHighBytesAreText",
     std::string("\x01\t\xFE\0z", 5) + "\r\n",
     "T",
     {std::string("\x01\t\xFE\0z", 5)},
     true},
    {"PastTheEndLinesAreEmptyAndNumbersZero", "only", "TTNS", {"only", "", "0"}, true},
    {"EmptyFileGivesZero", "", "NT", {"0", ""}, true},
    {"NumberSkipsBlanksTabsAndEmptyLines", "\r\n\n  \t42\r\nnext", "NT", {"42", "next"}, true},
    {"NumberDropsTheRestOfItsLine", "19200 BAUD,N,8,1\r\n7", "NN", {"19200", "7"}, true},
    {"SignsAndHexadecimal", "-5\r\n+7\r\n$1F\r\n-$10\r\n", "NNNN", {"-5", "7", "31", "-16"}, true},
    {"DecimalFractionCountsAsItsWholePart", "    2700.00\r\n-3.75\r\n", "NN", {"2700", "-3"}, true},
    {"NumberTakesAtMost32Bytes", std::string(31, '0') + "5" + "99\r\n8", "NN", {"5", "8"}, true},
    {"SkippedLinePassesOverAnything", "12ab\r\nword\r\n5", "SSN", {"5"}, true},
    {"WordIsTheNumberLineUnconverted", "\r\n  KB rest\r\n5", "WN", {"KB", "5"}, true},
    // The first error stops all further reading: the 5 and the text never come back.
    {"WordInANumberLineFailsTheFile", "LOCAL\r\n5\r\nname\r\n", "NNT", {"0", "0", ""}, false},
    {"DigitsFollowedByLettersFail", "2400bps\r\n", "N", {"0"}, false},
    {"FractionWithoutDigitsFails", "2700.\r\n", "N", {"0"}, false},
    {"FractionWithoutWholePartFails", ".5\r\n", "N", {"0"}, false},
    {"TwoFractionsFail", "1.2.3\r\n", "N", {"0"}, false},
    {"HexadecimalFractionFails", "$1F.00\r\n", "N", {"0"}, false},
    {"LoneSignFails", "-\r\n", "N", {"0"}, false},
    {"LoneDollarFails", "$\r\n", "N", {"0"}, false},
};

class TextFileReading : public testing::TestWithParam<ReadingCase> {};

TEST_P(TextFileReading, GivesEachLineAsItsKindSays) {
  const ReadingCase& c = GetParam();
  ScratchDir dir;
  WriteBytes(dir / "file.txt", c.Bytes);
  TextFileReader r;
  ASSERT_TRUE(OpenTextFile(r, (dir / "file.txt").c_str()));
  std::vector<std::string> got;
  // All steps share one reader, so each starts where the one before it stopped, and the order of
  // the letters matters as much as their kinds.
  for (const char* s = c.Steps; *s != '\0'; ++s) {
    switch (*s) {
      case 'T': got.emplace_back(ReadTextLine(r).View()); break;
      // A failed number reads as 0, the same as a number past the end of the file. The two can be
      // told apart only when the file is closed.
      case 'N': got.push_back(std::to_string(ReadNumberLine(r))); break;
      case 'W': got.emplace_back(ReadNumberWord(r).View()); break;
      case 'S': SkipLine(r); break;
    }
  }
  EXPECT_EQ(got, c.Results);
  EXPECT_EQ(CloseTextFile(r), c.ReadOk);
}

INSTANTIATE_TEST_SUITE_P(Rules, TextFileReading, testing::ValuesIn(ReadingCases),
                         RowName<ReadingCase>);

// 40000 would become -25536 in 16 bits. The second number is too large even for 64 bits, yet it
// must keep its sign and stay far enough out to clamp to INT32_MIN. Neither counts as a reading
// error.
TEST(TextFile, NumbersKeepTheirSizeForTheFieldToClamp) {
  ScratchDir dir;
  WriteBytes(dir / "n.txt", "40000\r\n-99999999999999999999\r\n");
  TextFileReader r;
  ASSERT_TRUE(OpenTextFile(r, (dir / "n.txt").c_str()));
  long long seconds = ReadNumberLine(r);
  EXPECT_EQ(seconds, 40000);  // not wrapped to 16 bits before anyone divides it
  EXPECT_EQ(ClampToInt32(ReadNumberLine(r)), INT32_MIN);
  EXPECT_TRUE(CloseTextFile(r));
}

// The same reader is used again after the failed open. The file is then made as Node.Cfg and asked
// for as NODE.CFG, which a file system that tells case apart would not find by itself.
TEST(TextFile, OpenFailsForAMissingFileAndFindsAnyLetterCase) {
  ScratchDir dir;
  TextFileReader r;
  EXPECT_FALSE(OpenTextFile(r, (dir / "NODE.CFG").c_str()));
  WriteBytes(dir / "Node.Cfg", "GAP\r\n");
  ASSERT_TRUE(OpenTextFile(r, (dir / "NODE.CFG").c_str()));
  EXPECT_EQ(ReadTextLine(r).View(), "GAP");
  EXPECT_TRUE(CloseTextFile(r));
}

// The two conversions differ in what they let by: a whole number may have blanks in front, a
// number word may have a decimal fraction, which is dropped. Value counts only where at least one
// of them accepts the text.
struct ConversionCase {
  const char* Text;
  bool Whole;  // ConvertWholeNumber accepts it
  bool Word;   // ConvertNumberWord accepts it
  long long Value;
};

TEST(TextFile, WholeNumbersAndNumberWords) {
  const ConversionCase cases[] = {
      {"12", true, true, 12},     {"  12", true, false, 12}, {"12 ", false, false, 0},
      {"-$ff", true, true, -255}, {"+0", true, true, 0},     {"", false, false, 0},
      {"A", false, false, 0},     {"3.00", false, true, 3},  {"1e3", false, false, 0},
      {"$10.5", false, false, 0},
  };
  for (const ConversionCase& c : cases) {
    // Both start at -1, which no row expects, so a conversion that reports success without storing
    // a result is caught.
    long long whole = -1, word = -1;
    EXPECT_EQ(ConvertWholeNumber(c.Text, whole), c.Whole) << '"' << c.Text << '"';
    EXPECT_EQ(ConvertNumberWord(c.Text, word), c.Word) << '"' << c.Text << '"';
    // After a refusal the result is not looked at, so these rows promise nothing about what it
    // then holds.
    if (c.Whole) {
      EXPECT_EQ(whole, c.Value) << c.Text;
    }
    if (c.Word) {
      EXPECT_EQ(word, c.Value) << c.Text;
    }
  }
}

}  // namespace
