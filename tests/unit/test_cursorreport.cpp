// Cursor position reports taken out of the caller's input, whatever comes
// around them and however the input is cut.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "serial/cursorreport.h"

namespace {

struct Result {
  std::string Passed;
  std::vector<std::pair<int, int>> Reports;
};

Result Feed(const std::string& bytes) {
  ReportCatcher c;
  Result r;
  for (char ch : bytes) {
    uint8_t out[13];
    bool caught = false;
    CursorReport report;
    int n = CatchReport(c, static_cast<uint8_t>(ch), out, caught, report);
    r.Passed.append(reinterpret_cast<const char*>(out), static_cast<size_t>(n));
    if (caught) r.Reports.emplace_back(report.Row, report.Col);
  }
  return r;
}

TEST(CursorReports, AreTakenOutAndEverythingElsePassesInOrder) {
  using Reports = std::vector<std::pair<int, int>>;
  struct Case {
    const char* Name;
    std::string Input, Passed;
    Reports Caught;
  };
  const Case cases[] = {
      {"keys alone", "abc\r", "abc\r", {}},
      {"one report", "\x1B[12;40R", "", {{12, 40}}},
      {"two, between keys", "a\x1B[1;1Rb\x1B[1;2Rc", "abc", {{1, 1}, {1, 2}}},
      {"a lone ESC before a key", "\x1Bx", "\x1Bx", {}},
      {"another sequence", "\x1B[A\x1B[2J", "\x1B[A\x1B[2J", {}},
      {"cut before R", "\x1B[3;4x", "\x1B[3;4x", {}},
      {"no row", "\x1B[;4R", "\x1B[;4R", {}},
      {"no column", "\x1B[4;R", "\x1B[4;R", {}},
      {"an ESC that starts a report", "\x1B[1\x1B[2;3R", "\x1B[1", {{2, 3}}},
      {"numbers too long", "\x1B[12345;1R", "\x1B[12345;1R", {}},
      {"four digits each", "\x1B[9999;9999R", "", {{9999, 9999}}},
  };
  for (const Case& c : cases) {
    Result r = Feed(c.Input);
    EXPECT_EQ(r.Passed, c.Passed) << c.Name;
    EXPECT_EQ(r.Reports, c.Caught) << c.Name;
  }
}

}  // namespace
