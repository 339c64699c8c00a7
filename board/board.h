// The board: nine one-line postings, oldest first, and its file SAGEPOST.DTA.
#pragma once
#include <cstdint>
#include "platform/base/text.h"
#include "platform/files/files.h"

constexpr int FromMax = 32;
constexpr int ToMax = 32;
constexpr int DateMax = 9;
constexpr int TextMax = 75;

constexpr int PostingCount = 9;
constexpr int PostingBytes = 1 + FromMax + 1 + ToMax + 1 + DateMax + 1 + TextMax;  // 152
constexpr int BoardBytes = PostingCount * PostingBytes;                           // 1368

// The type is spelt ::Text here because the last field shares its name.
struct Posting {
  ::Text From;  // author, at most FromMax
  ::Text To;    // addressee, at most ToMax
  ::Text Date;  // at most DateMax
  ::Text Text;  // may hold colour codes, at most TextMax
};

struct BoardRecord {
  Posting Postings[PostingCount];  // [0] is posting 1, the oldest
};

// The board as last loaded (or saved) in this pass.
extern BoardRecord Board;
// The posting being composed, until it is confirmed and pushed.
extern Posting NewPosting;

// The name the door creates and opens; the existence test spells it
// BoardExistsName. Both find the same file whatever its letter case.
inline constexpr const char* BoardFileName = "SAGEPOST.DTA";
inline constexpr const char* BoardExistsName = "SagePost.DTA";

// The file's 1368 bytes from a board and back. A length byte above its
// field's maximum is taken as the maximum; bytes past a length are ignored
// when read and written as zeros; control bytes are dropped when read.
void EncodeBoard(const BoardRecord& board, uint8_t* bytes);
void DecodeBoard(const uint8_t* bytes, BoardRecord& board);

// Reads the board file into Board under a shared lock; a file that cannot
// be opened for writing fails here as one that cannot be read.
void LoadBoard();
// Under an exclusive lock: reads the board as the file holds it now, pushes
// NewPosting onto it, writes it back in place and flushes it. Board is then
// what was written, so a posting saved meanwhile by another node survives.
void SaveBoard();
// For readers that only read (the board written out): the board file named,
// found as the door finds its own, read whole under a shared lock as
// LoadBoard reads it. The DOS error number; None with board filled.
[[gnu::cold]] int ReadBoardFile(const char* name, BoardRecord& board);
// What a board file's error number says: "file not found", "access denied"...
const char* BoardFileErrorMeaning(int error);
// Creates the board file with the default postings, unless another node has
// written it already: the default goes in only while the file is empty.
void CreateDefaultBoard();
// True when the board file is there but empty: another node has just
// created it and not yet written it (or never got to).
bool BoardFileEmpty();
// Postings 2-9 move up one; NewPosting becomes posting 9.
void PushPosting();

// Today's date as the board shows it: " 8/10/95".
Text DateText();
// Another day's, the same way.
Text DateTextFor(int year, int month, int day);
