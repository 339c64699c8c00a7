// The board's export writers on their own: a JSON string for every byte a
// text can hold, a whole board read back by a real JSON parser, and the
// page's markup of a screen (escaping, colour classes, what is left out).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "board/board.h"
#include "board/boardexport.h"
#include "board/coded.h"
#include "platform/base/cp437.h"
#include "platform/terminal/screen.h"
#include "../export_checks.h"

namespace {

std::string Utf8Of(char32_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

// What a CP437 byte stands for in a string: itself below 0x80, else its glyph.
std::string Meant(int b) { return b < 0x80 ? std::string(1, static_cast<char>(b)) : Utf8Of(Cp437Glyphs[b]); }

TEST(JsonString, EveryByteIsItsGlyphOrAnEscapeThatAParserReadsBack) {
  std::string all;
  Text whole;
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE("byte " + std::to_string(b));
    Text t;
    AppendChar(t, static_cast<uint8_t>(b));
    std::string json = Captured([&](std::FILE* f) { WriteJsonString(t, f); });
    std::string inner;
    if (b == '"' || b == '\\') {
      inner = std::string("\\") + static_cast<char>(b);
    } else if (b < 0x20 || b == 0x7F || b == '<' || b == '>' || b == '&') {
      char escape[7];
      std::snprintf(escape, sizeof escape, "\\u%04x", b);
      inner = escape;
    } else {
      inner = Meant(b);
    }
    EXPECT_EQ(json, "\"" + inner + "\"");
    EXPECT_EQ(nlohmann::json::parse(json).get<std::string>(), Meant(b));
    if (b > 0) {
      AppendChar(whole, static_cast<uint8_t>(b));
      all += Meant(b);
    }
  }
  // All of them in one string (a Text holds 255).
  std::string json = Captured([&](std::FILE* f) { WriteJsonString(whole, f); });
  EXPECT_EQ(nlohmann::json::parse(json).get<std::string>(), all);
  EXPECT_EQ(Captured([&](std::FILE* f) { WriteJsonString(Text(), f); }), "\"\"");
}

TEST(JsonBoard, IsOneObjectOfNinePostingsOldestFirst) {
  BoardRecord board;
  for (int k = 0; k < PostingCount; ++k) {
    Posting& p = board.Postings[k];
    p.From = Concat("Poster ", NumberText(k + 1));
    p.To = "ALL";
    p.Date = "12/26/25";
    p.Text = Concat("`", NumberText(k + 1), "colour ", NumberText(k + 1), "`^ cut");
  }
  board.Postings[4] = Posting{};
  std::string json = Captured([&](std::FILE* f) { WriteBoardJson(board, f); });
  nlohmann::json parsed = nlohmann::json::parse(json);
  ASSERT_EQ(parsed.size(), 1u);
  const nlohmann::json& postings = parsed.at("postings");
  ASSERT_EQ(postings.size(), 9u);
  for (int k = 0; k < PostingCount; ++k) {
    SCOPED_TRACE("posting " + std::to_string(k + 1));
    const Posting& p = board.Postings[k];
    nlohmann::json want = {{"from", std::string(p.From.View())},
                           {"to", std::string(p.To.View())},
                           {"date", std::string(p.Date.View())},
                           {"text", std::string(ShownText(p.Text).View())},
                           {"coded", std::string(p.Text.View())}};
    EXPECT_EQ(postings[k], want);
  }
  EXPECT_EQ(postings[0].at("text"), "colour 1");
  EXPECT_EQ(postings[4].at("coded"), "");
}

// A screen row put together cell by cell.
void Put(TextScreen& s, int row, int column, std::string_view chars, uint8_t attr) {
  for (size_t i = 0; i < chars.size(); ++i)
    ScreenWriteCell(s, column + static_cast<int>(i), row, ScreenCell{static_cast<uint8_t>(chars[i]), attr});
}

std::string PageRows(const std::string& page) {
  size_t from = page.find("<pre class=\"board\">\n");
  size_t to = page.find("</pre>");
  if (from == std::string::npos || to == std::string::npos) return "";
  from += std::string_view("<pre class=\"board\">\n").size();
  return page.substr(from, to - from);
}

TEST(HtmlBoard, EachCellInItsColoursEscapedAndNothingPastTheLastShownCell) {
  static TextScreen s;
  ScreenReset(s);
  Put(s, 1, 1, "<a&b>", 0x0C);     // light red on black
  Put(s, 1, 6, " ", 0x17);         // a blank on blue
  Put(s, 1, 7, "\"x\"", 0x1F);     // white on blue
  Put(s, 1, 10, "  ", 0x07);       // blanks on black, then a glyph: kept
  Put(s, 1, 12, "\x01\xFF\xC9", 0x0A);
  Put(s, 2, 1, "   ", 0x0E);       // blanks on black alone: an empty row
  Put(s, 3, 80, "\xBA", 0x8F);     // the last column; blink shows as no class
  Put(s, 4, 1, "skipped", 0x07);
  std::string page = Captured([&](std::FILE* f) { WriteBoardHtml(s, 3, f); });

  EXPECT_EQ(PageRows(page),
            "<span class=\"f12\">&lt;a&amp;b&gt;</span><span class=\"f7 b1\"> </span>"
            "<span class=\"f15 b1\">&quot;x&quot;</span><span class=\"f7\">  </span>"
            "<span class=\"f10\">\u263A\u00A0\u2554</span>\n"
            "\n" +
                std::string("<span class=\"f7\">") + std::string(79, ' ') +
                "</span><span class=\"f15\">\u2551</span>\n");
  EXPECT_NE(page.find("<title>Sage - AutoPost</title>"), std::string::npos);
  EXPECT_EQ(page.find("<script"), std::string::npos);
  const char* const palette[16] = {"#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa",
                                   "#aa5500", "#aaaaaa", "#555555", "#5555ff", "#55ff55", "#55ffff",
                                   "#ff5555", "#ff55ff", "#ffff55", "#ffffff"};
  for (int c = 0; c < 16; ++c) {
    EXPECT_NE(page.find(".f" + std::to_string(c) + " { color: " + palette[c] + "; }"), std::string::npos) << c;
    if (c < 8) {
      EXPECT_NE(page.find(".b" + std::to_string(c) + " { background-color: " + palette[c] + "; }"),
                std::string::npos)
          << c;
    }
  }
}

}  // namespace
