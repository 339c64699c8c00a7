// Expected screens written the way a screen is described: runs of text, each
// in one DOS attribute.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "harness/vtscreen.h"

struct Span {
  uint8_t Attr;      // foreground | background << 4 | blink 0x80
  std::string Text;  // UTF-8 glyphs
};
using Spans = std::vector<Span>;

// n copies of a glyph or text.
std::string Repeat(std::string_view utf8, int n);
// Number of glyphs (screen columns) of UTF-8 text.
int Columns(std::string_view utf8);

// The row, from column col on, shows the spans glyph by glyph in their
// attributes; a blank is compared by its background only, since that is all
// of it one sees. With restBlank every later column of the row is blank.
testing::AssertionResult RowMatches(const Screen& s, int row, const Spans& spans, int col = 1,
                                    bool restBlank = false);
// Every cell of the row has this attribute (blanks: its background).
testing::AssertionResult RowInAttr(const Screen& s, int row, uint8_t attr);

// A screen's first rows as they look, to compare with a later look: glyphs,
// and colours where they show (a blank by its background only).
std::vector<std::string> ScreenLooks(const Screen& s, int rows);
// The screen's rows look as they did.
testing::AssertionResult LooksAsBefore(const Screen& s, const std::vector<std::string>& before);
