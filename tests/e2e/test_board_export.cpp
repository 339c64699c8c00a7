// The board outside the door: `sagepost --board FORMAT [BOARDFILE]` run as a
// sysop's cron job runs it, its output read back by what reads it in use (a
// caller's terminal, a JSON parser, a real browser) and held against the
// board a running door shows a caller.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "../export_checks.h"
#include "harness/console.h"
#include "harness/cp437map.h"
#include "harness/expect.h"
#include "harness/files.h"
#include "harness/remote.h"

namespace {

// Colour codes, CP437 letters and glyphs, an empty posting, one of 75
// characters, markup, quotes and backslashes, and a control byte the door
// drops when it reads the file.
const std::vector<BoardPosting> Postings = {
    {"Orrin Vale", "SYSOP", " 8/10/95", "`%T`7han`8ks `%F`7o`8r `%T`7ryi`8ng `%o`7u`8t `%S`7ageP`8ost`@!"},
    {"Zo\x89 M\x81ller", "ALL", "12/24/25", "`4Red alert here `!then \x82t\x82 and `$sun"},
    {"", "", "", ""},
    {"Wordy Author", "Everyone", "12/25/25", std::string(37, 'W') + "`3" + std::string(36, 'w')},
    {"Q \"Quoted\"", "back\\slash", "12/26/25", "<script>alert(1)</script>"},
    {"Rainbow", "ALL", "12/26/25", "`1blue `2green `3cyan `5mag `6brown `9lblue `#lmag `0lgreen"},
    {"Lights", "Short", "12/26/25", "`@light red `7grey `8dark `%white"},
    {"Fish & Chips", "<all>", "12/26/25", "fish & chips \xB0\xB1\xB2 \xC9\xCD\xBB \xE1\xE6"},
    {"Esc", "Sequence", "12/26/25", "ok\x1B[2Jstill here"},
};

std::string TheBoard() { return MakeBoard(Postings); }

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

CommandOutput ExportOf(const std::string& board, const std::vector<std::string>& args) {
  Door door;
  WriteFile(door, "SAGEPOST.DTA", board);
  return RunCommand(door, args);
}

// What a field becomes once read: the door drops control bytes.
std::string Printable(const std::string& s) {
  std::string out;
  for (char ch : s)
    if (static_cast<uint8_t>(ch) >= 0x20 && ch != '\x7F') out += ch;
  return out;
}

// A text as the board shows it: codes out, nothing from "`^" on.
std::string Shown(const std::string& coded) {
  std::string out;
  for (size_t i = 0; i < coded.size(); ++i) {
    if (coded[i] == '`' && i + 1 < coded.size() && coded[i + 1] >= '!' && coded[i + 1] <= '^') {
      if (coded[i + 1] == '^') break;
      i += 2;
      if (i < coded.size()) out += coded[i];
      continue;
    }
    out += coded[i];
  }
  return out;
}

struct Cells {
  std::vector<Cell> Rows;  // rows 1-21, 80 cells each
  std::string Dump;
};

constexpr int BoardRows = 21;

Cells BoardCells(const Screen& s) {
  Cells c;
  for (int row = 1; row <= BoardRows; ++row)
    for (int col = 1; col <= 80; ++col) c.Rows.push_back(CellAt(s, row, col));
  c.Dump = ScreenDump(s);
  return c;
}

// Every glyph and every colour where it shows (a blank by its background).
testing::AssertionResult SameBoard(const Cells& door, const Cells& exported) {
  for (size_t i = 0; i < door.Rows.size(); ++i) {
    const Cell &a = door.Rows[i], &b = exported.Rows[i];
    bool same = a.Glyph == b.Glyph && (a.Glyph == U' ' ? a.Bg == b.Bg : a.Attr() == b.Attr());
    if (!same)
      return testing::AssertionFailure() << "row " << i / 80 + 1 << " column " << i % 80 + 1 << "\nthe door's caller:\n"
                                         << door.Dump << "\nthe export:\n" << exported.Dump;
  }
  return testing::AssertionSuccess();
}

// ansi and text: the bytes a caller is sent for the board, so a terminal
// shows what the door's own caller sees, CP437 or UTF-8 alike.
struct ScreenCase {
  const char* Name;
  const char* Format;
  bool Utf8;
};

void PrintTo(const ScreenCase& c, std::ostream* os) { *os << c.Name; }

const ScreenCase ScreenCases[] = {
    {"Ansi", "ansi", false},
    {"AnsiUtf8", "ansi", true},
    {"Text", "text", false},
    {"TextUtf8", "text", true},
};

class BoardExportScreen : public testing::TestWithParam<ScreenCase> {};

TEST_P(BoardExportScreen, IsTheScreenTheDoorsCallerSees) {
  const ScreenCase& sc = GetParam();
  const bool colour = std::string(sc.Format) == "ansi";

  Door door;
  WriteFile(door, "SAGEPOST.DTA", TheBoard());
  DoorOptions o = CallerOptions(CallerLine::Stdio, Transport::SocketPair);
  if (sc.Utf8) {
    o.Env.emplace_back("SAGEPOST_CHARSET", "utf-8");
    o.CallerUtf8 = true;
  }
  ASSERT_TRUE(StartCall(door, o, colour)) << ScreenDump(door.Caller.View);
  Cells caller = BoardCells(door.Caller.View);
  const std::string callerBytes = door.Caller.View.Received;
  Type(door, Side::Caller, "n");
  ASSERT_EQ(WaitExit(door), 0);

  std::vector<std::string> args = {"--board", sc.Format};
  if (sc.Utf8) args.emplace_back("--utf-8");
  CommandOutput r = ExportOf(TheBoard(), args);
  ASSERT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(r.Err, "");

  // A terminal that showed something else before: the export's clear is
  // what every caller's board starts with.
  for (bool clearHomes : {true, false}) {
    if (!colour && !clearHomes) continue;  // a form feed clears only ANSI-BBS terminals
    SCOPED_TRACE(clearHomes ? "ANSI-BBS terminal" : "xterm-like terminal");
    Screen s;
    ScreenOpen(s, 25, 80, ScreenFeed::Cp437, -1);
    s.ClearHomes = clearHomes;
    s.CallerUtf8 = sc.Utf8;
    // (Text sets no colour: it shows in whatever colour the terminal has.)
    ScreenFeedBytes(s, colour ? "old text\r\nmore old text\r\n\x1B[1;31mred\r\n" : "old text\r\nmore\r\n");
    ScreenFeedBytes(s, r.Out);
    EXPECT_TRUE(SameBoard(caller, BoardCells(s)));
    EXPECT_EQ(CursorAt(s).Row, 22) << "below the frame";
    EXPECT_EQ(CursorAt(s).Col, 1);
    ScreenClose(s);
  }

  // The very bytes the door sent its caller for the board; colour ends reset.
  std::string board = r.Out;
  if (colour) {
    ASSERT_GE(board.size(), 4u);
    EXPECT_EQ(board.substr(board.size() - 4), "\x1B[0m");
    board.resize(board.size() - 4);
    EXPECT_EQ(board.substr(0, 7), "\x1B[2J\x1B[H");
  } else {
    EXPECT_EQ(r.Out.find('\x1B'), std::string::npos) << "no colour at all";
    EXPECT_EQ(board.substr(0, 1), "\f");
  }
  EXPECT_NE(callerBytes.find(board), std::string::npos) << "not the bytes the door sends for its board";
  if (sc.Utf8) {
    EXPECT_TRUE(WellFormedUtf8(r.Out));
    EXPECT_NE(r.Out.find("\u2591"), std::string::npos) << "the shading in UTF-8";
  } else {
    EXPECT_NE(r.Out.find('\xB0'), std::string::npos) << "the shading in CP437";
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, BoardExportScreen, testing::ValuesIn(ScreenCases),
                         [](const testing::TestParamInfo<ScreenCase>& p) { return std::string(p.param.Name); });

// json: every posting back through a real parser, as the board file holds it.
TEST(BoardExportJson, ParsesBackToTheBoardFilesPostings) {
  // A line end inside a text: the text is what the board shows before it.
  std::vector<BoardPosting> board = Postings;
  board[6].Text = "shown`^ dropped";
  Door door;
  // Found regardless of letter case, as the door finds its board.
  WriteFile(door, "sagepost.dta", MakeBoard(board));
  CommandOutput r = RunCommand(door, {"--board", "json"});
  ASSERT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(r.Err, "");
  EXPECT_TRUE(WellFormedUtf8(r.Out));

  nlohmann::json parsed;
  ASSERT_NO_THROW(parsed = nlohmann::json::parse(r.Out)) << r.Out;
  ASSERT_TRUE(parsed.is_object());
  ASSERT_EQ(parsed.size(), 1u);
  const nlohmann::json& postings = parsed.at("postings");
  ASSERT_TRUE(postings.is_array());
  ASSERT_EQ(postings.size(), 9u);
  std::vector<BoardPosting> inFile = ParseBoard(ReadFile(door, "sagepost.dta"));
  ASSERT_EQ(inFile.size(), 9u);
  for (size_t k = 0; k < 9; ++k) {
    SCOPED_TRACE("posting " + std::to_string(k + 1));
    const nlohmann::json& p = postings[k];
    ASSERT_TRUE(p.is_object());
    EXPECT_EQ(p.size(), 5u);
    const BoardPosting& f = inFile[k];
    EXPECT_EQ(p.at("from").get<std::string>(), Cp437ToUtf8(Printable(f.From)));
    EXPECT_EQ(p.at("to").get<std::string>(), Cp437ToUtf8(Printable(f.To)));
    EXPECT_EQ(p.at("date").get<std::string>(), Cp437ToUtf8(Printable(f.Date)));
    EXPECT_EQ(p.at("text").get<std::string>(), Cp437ToUtf8(Shown(Printable(f.Text))));
    EXPECT_EQ(p.at("coded").get<std::string>(), Cp437ToUtf8(Printable(f.Text)));
  }
  // Spelt out for the cases that matter.
  EXPECT_EQ(postings[1].at("from"), "Zo\u00EB M\u00FCller");
  EXPECT_EQ(postings[1].at("text"), "Red alert here then \u00E9t\u00E9 and sun");
  EXPECT_EQ(postings[1].at("coded"), "`4Red alert here `!then \u00E9t\u00E9 and `$sun");
  EXPECT_EQ(postings[2], (nlohmann::json{{"from", ""}, {"to", ""}, {"date", ""}, {"text", ""}, {"coded", ""}}));
  EXPECT_EQ(postings[3].at("text").get<std::string>().size(), 73u);
  EXPECT_EQ(postings[3].at("coded").get<std::string>().size(), 75u);
  EXPECT_EQ(postings[4].at("from"), "Q \"Quoted\"");
  EXPECT_EQ(postings[4].at("to"), "back\\slash");
  EXPECT_EQ(postings[4].at("text"), "<script>alert(1)</script>");
  EXPECT_EQ(postings[6].at("text"), "shown");
  EXPECT_EQ(postings[7].at("text"), "fish & chips \u2591\u2592\u2593 \u2554\u2550\u2557 \u00DF\u00B5");
  EXPECT_EQ(postings[8].at("text"), "ok[2Jstill here") << "the control byte dropped, as every caller sees it";
  EXPECT_EQ(r.Out.find('\x1B'), std::string::npos);
  EXPECT_EQ(r.Out.find("<script>"), std::string::npos) << "markup escaped inside the strings";

  Door other;
  mkdir((other.Dir + "/Boards").c_str(), 0755);
  WriteFile(other, "Boards/Night.DTA", MakeBoard(std::vector<BoardPosting>(9, {"Night", "Owl", "12/26/25", "hoot"})));
  CommandOutput named = RunCommand(other, {"--board", "json", "boards/night.dta"});
  ASSERT_EQ(named.Exit, 0) << named.Err;
  nlohmann::json night = nlohmann::json::parse(named.Out);
  EXPECT_EQ(night.at("postings").at(8).at("from"), "Night");
}

// A bulletin that cannot be written is a failure, never a short file
// reported as written.
TEST(BoardExportOutput, ThatCannotBeWrittenEndsWithOne) {
  Door door;
  WriteFile(door, "SAGEPOST.DTA", TheBoard());
  for (const char* format : {"ansi", "text", "json", "html"}) {
    SCOPED_TRACE(format);
    const std::string err = door.Root + "/full.err";
    std::string command = "cd '" + door.Dir + "' && '" SAGEPOST_BINARY "' --board " + format + " >/dev/full 2>'" +
                          err + "'";
    int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(ReadWhole(err).find("sagepost: the board could not be written to standard output"), std::string::npos)
        << ReadWhole(err);
  }
}

// html in a real browser: headless Chromium from Debian.
std::string FindChromium() {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    for (const char* name : {"chromium", "chromium-browser"}) {
      std::string candidate = dir + "/" + name;
      if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
  }
  return "";
}

void WriteWhole(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// Chromium with nothing of its own going out: no sync, no updates, a
// profile of its own. what: "--dump-dom" or "--screenshot=PATH".
std::string RunChromium(const std::string& chromium, const Door& door, const std::string& what,
                        const std::string& page) {
  std::string profile = door.Root + "/chromium-profile";
  std::string out = door.Root + "/chromium.out";
  std::string command = "timeout 120 " + chromium +
                        " --headless --disable-gpu --no-first-run --disable-background-networking"
                        " --disable-component-update --disable-sync --user-data-dir=" +
                        profile + (geteuid() == 0 ? " --no-sandbox" : "") + " --window-size=1280,800 " + what +
                        " file://" + page + " >" + out + " 2>/dev/null";
  int status = std::system(command.c_str());
  EXPECT_EQ(status, 0) << command;
  return ReadWhole(out);
}

// The text a page's markup shows: tags out, character references read.
std::string TextOf(const std::string& html) {
  std::string text;
  for (size_t i = 0; i < html.size(); ++i) {
    if (html[i] == '<') {
      size_t end = html.find('>', i);
      if (end == std::string::npos) break;
      i = end;
    } else if (html[i] == '&') {
      size_t end = html.find(';', i);
      std::string name = html.substr(i + 1, end - i - 1);
      if (name == "lt") text += '<';
      else if (name == "gt") text += '>';
      else if (name == "amp") text += '&';
      else if (name == "quot") text += '"';
      else if (name == "nbsp") text += "\u00A0";
      else text += "&" + name + ";";
      i = end;
    } else {
      text += html[i];
    }
  }
  return text;
}

struct Picture {
  int Width = 0, Height = 0;
  std::vector<uint8_t> Rgb;
  int Bright(int x, int y) const {
    const uint8_t* p = &Rgb[(static_cast<size_t>(y) * Width + x) * 3];
    return std::max({p[0], p[1], p[2]});
  }
  bool Is(int x, int y, int r, int g, int b, int tolerance) const {
    const uint8_t* p = &Rgb[(static_cast<size_t>(y) * Width + x) * 3];
    return std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance && std::abs(p[2] - b) <= tolerance;
  }
};

bool ReadPng(const std::string& path, Picture& pic) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGB;
  pic.Width = static_cast<int>(image.width);
  pic.Height = static_cast<int>(image.height);
  pic.Rgb.resize(PNG_IMAGE_SIZE(image));
  return png_image_finish_read(&image, nullptr, pic.Rgb.data(), 0, nullptr) != 0;
}

// Where the intensity of a glyph's ink lies across x from..to, in pixels.
double InkCentre(const std::vector<int>& ink, int from) {
  double sum = 0, weighted = 0;
  for (size_t i = 0; i < ink.size(); ++i) {
    sum += ink[i];
    weighted += ink[i] * static_cast<double>(from + static_cast<int>(i));
  }
  return sum > 0 ? weighted / sum : -1;
}

TEST(BoardExportHtml, ABrowserShowsTheBoardAsTheCallerSeesIt) {
  const std::string chromium = FindChromium();
  if (chromium.empty()) {
    if (std::getenv("CI") != nullptr) FAIL() << "Chromium is not installed; .ci/setup installs Debian's chromium";
    GTEST_SKIP() << "Chromium is not installed (Debian package chromium): the page cannot be opened in a browser";
  }
  std::vector<BoardPosting> board;
  for (int k = 1; k <= 9; ++k) board.push_back({"Poster " + std::to_string(k), "ALL", "12/26/25",
                                                 "Posting number " + std::to_string(k) + " says hello"});
  board[3].Text = "`4Red words here `%and white";
  board[5].Text = "<script>alert(1)</script>";
  board[6].Text = "fish & chips \x82t\x82 \"quoted\"";
  Door door;
  WriteFile(door, "SAGEPOST.DTA", MakeBoard(board));
  CommandOutput r = RunCommand(door, {"--board", "html"});
  ASSERT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(r.Err, "");
  EXPECT_TRUE(WellFormedUtf8(r.Out));
  // Self-contained: nothing fetched, nothing run.
  for (const char* outside : {"http:", "https:", "src=", "href=", "url(", "@import", "<script", "<link"})
    EXPECT_EQ(r.Out.find(outside), std::string::npos) << outside;
  const std::string page = door.Root + "/board.html";
  WriteWhole(page, r.Out);

  const std::string dom = RunChromium(chromium, door, "--dump-dom", page);
  ASSERT_NE(dom.find("<pre"), std::string::npos) << dom;
  EXPECT_EQ(dom.find("<script"), std::string::npos) << "no script element";
  size_t titleAt = dom.find("<title>");
  ASSERT_NE(titleAt, std::string::npos);
  EXPECT_EQ(dom.substr(titleAt, 30), "<title>Sage - AutoPost</title>");
  const std::string shown = TextOf(dom.substr(dom.find("<pre")));
  std::vector<std::string> lines;
  std::stringstream split(shown);
  for (std::string line; std::getline(split, line);) lines.push_back(line);
  ASSERT_GE(lines.size(), 21u) << shown;
  EXPECT_NE(lines[0].find("Sage - AutoPost"), std::string::npos) << "the title is the board's";
  // Each posting's text on its line, in order, framed by the edges.
  for (int k = 0; k < 9; ++k) {
    std::string text = Cp437ToUtf8(Shown(board[k].Text));
    const std::string& line = lines[3 + 2 * k];
    EXPECT_EQ(line.find("\u2551 " + text), 0u) << "posting " << k + 1 << ": " << line;
    EXPECT_NE(lines[2 + 2 * k].find("Poster " + std::to_string(k + 1)), std::string::npos) << lines[2 + 2 * k];
  }
  EXPECT_NE(shown.find("<script>alert(1)</script>"), std::string::npos) << "the posting shows as text";

  // The red text's colour as the browser computes it, in a copy of the page
  // that reports it (the page itself runs nothing).
  std::string probe = r.Out;
  probe.insert(probe.find("</body>"),
               "<script>for (const s of document.querySelectorAll('span')) "
               "s.setAttribute('data-seen', getComputedStyle(s).color + '/' + s.className);</script>");
  const std::string probePage = door.Root + "/probe.html";
  WriteWhole(probePage, probe);
  const std::string probed = RunChromium(chromium, door, "--dump-dom", probePage);
  size_t red = probed.find("Red words here ");
  ASSERT_NE(red, std::string::npos) << probed;
  size_t spanAt = probed.rfind("<span", red);
  ASSERT_NE(spanAt, std::string::npos);
  EXPECT_NE(probed.substr(spanAt, red - spanAt).find("data-seen=\"rgb(170, 0, 0)/f4\""), std::string::npos)
      << probed.substr(spanAt, red - spanAt + 20);

  // The screenshot: the frame is 79 board columns wide, its corners on one line.
  const std::string shot = door.Root + "/board.png";
  RunChromium(chromium, door, "--screenshot=" + shot, page);
  Picture pic;
  ASSERT_TRUE(ReadPng(shot, pic)) << shot;
  // The top frame line's dashes in light grey: two runs of nine columns,
  // the first starting at column 13, the second ending at column 67.
  int top = -1, greyFirst = -1, greyLast = -1;
  for (int y = 0; y < pic.Height && top < 0; ++y) {
    int first = -1, last = -1, count = 0;
    for (int x = 0; x < pic.Width; ++x) {
      if (!pic.Is(x, y, 0xAA, 0xAA, 0xAA, 12)) continue;
      if (first < 0) first = x;
      last = x;
      ++count;
    }
    if (count > 40) top = y, greyFirst = first, greyLast = last;
  }
  ASSERT_GE(top, 0) << "no frame line in the picture";
  const double column = (greyLast - greyFirst + 1) / 55.0;
  ASSERT_GT(column, 4.0);
  // The frame's left and right edges: what is lit all the way down from
  // the top line to the bottom one, in the first and the last column.
  int left = pic.Width, right = -1;
  for (int x = 0; x < pic.Width; ++x)
    if (pic.Bright(x, top) > 60) left = std::min(left, x), right = std::max(right, x);
  ASSERT_LT(left, right);
  int bottom = top;
  while (bottom + 1 < pic.Height && (pic.Bright(left, bottom + 1) > 60 || pic.Bright(left + 1, bottom + 1) > 60))
    ++bottom;
  ASSERT_GT(bottom - top, 15 * column) << "the left edge runs down the board";
  const int cell = static_cast<int>(column + 0.5);
  auto edge = [&](int from) {
    std::vector<int> ink;
    for (int x = from; x < from + cell; ++x) {
      int least = 255;
      for (int y = top + 2; y < bottom - 1; ++y) least = std::min(least, pic.Bright(x, y));
      ink.push_back(least);
    }
    return InkCentre(ink, from);
  };
  double leftEdge = edge(left), rightEdge = edge(right - cell + 1);
  ASSERT_GT(leftEdge, 0);
  ASSERT_GT(rightEdge, 0);
  double columns = (rightEdge - leftEdge) / column + 1;
  EXPECT_NEAR(columns, 79, 0.5) << "column " << column << " px, edges at " << leftEdge << " and " << rightEdge;
  // Both corners on the top line: it reaches from the left edge to the right.
  EXPECT_LT(std::abs(left - (leftEdge - column / 2)), column);
  EXPECT_LT(std::abs(right - (rightEdge + column / 2)), column);
}

}  // namespace
