// The board outside the door: `sagepost --board FORMAT [--utf-8] [BOARDFILE]`
// writes the board file's postings to standard output, for a BBS's login
// bulletin, a web page or a script, without a caller. Nothing of it runs in
// a call: its code is cold, laid out apart from the code a call runs.
#pragma once
#include <cstdio>

#include "platform/base/text.h"

struct BoardRecord;
struct TextScreen;

// Exit codes: written; the board file could not be read or the output not
// written (a line on standard error says which); a command line that the
// usage text must be shown for (the line on standard error says why).
constexpr int ExportDone = 0, ExportFailed = 1, ExportUsageError = 2;

// params: what follows --board on the command line.
[[gnu::cold]] int ExportBoard(int count, char** params);

// {"postings": [{"from", "to", "date", "text", "coded"}...]}, oldest first:
// every field in UTF-8, text as the board shows it (no colour codes), coded
// as stored.
[[gnu::cold]] void WriteBoardJson(const BoardRecord& board, std::FILE* out);
// A CP437 text as a JSON string: its glyphs in UTF-8, in quotes; the quote,
// the backslash, control bytes and DEL escaped, and < > & as \u003c \u003e
// \u0026, so that the string is safe inside a web page's own markup too.
[[gnu::cold]] void WriteJsonString(const Text& cp437, std::FILE* out);

// One self-contained page: the screen's first rows as drawn, each cell in
// the CSS classes of its colours (f0-f15 the text, b0-b7 the background),
// every glyph in UTF-8 and HTML-escaped; the title the board's.
[[gnu::cold]] void WriteBoardHtml(const TextScreen& screen, int rows, std::FILE* out);
