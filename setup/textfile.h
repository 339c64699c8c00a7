// Reading DOS text files the way the configuration and drop files are read:
// lines end at CR LF, CR or LF; 0x1A ends the file; a text line yields its
// first 255 characters; a number line skips blanks and line ends before it;
// reading past the end gives empty lines and 0; the first error stops all
// further reading and is tested once, at the close.
#pragma once
#include <cstdint>
#include <string_view>
#include "platform/files/files.h"
#include "platform/base/text.h"

struct TextFileReader {
  FileHandle File;
  uint8_t Buffer[512];
  size_t Position = 0, Filled = 0;
  bool AtEnd = false;
  bool Failed = false;
};

// False when the file cannot be opened for reading (nothing else is set).
bool OpenTextFile(TextFileReader& r, const char* path);
Text ReadTextLine(TextFileReader& r);
// A signed decimal number (or "$" and hexadecimal); a decimal fraction after
// the digits is dropped; anything else that is not a number fails the file.
// At the end of the file the number is 0 and nothing fails.
long long ReadNumberLine(TextFileReader& r);
// What a number line holds before it is converted: blanks and line ends
// skipped, then up to 32 bytes above a blank; the rest of the line is dropped.
// Empty at the end of the file. For the one line that may hold a word.
Text ReadNumberWord(TextFileReader& r);
void SkipLine(TextFileReader& r);
// True when nothing is left to read: the end of the file, its 0x1A mark, or
// a failed read.
bool TextFileAtEnd(TextFileReader& r);
// Marks the file as failed, as a read error would.
void FailTextFile(TextFileReader& r);
// Closes the file; true when every read succeeded.
bool CloseTextFile(TextFileReader& r);

// A whole number as a text: blanks before it, then "+" or "-", then decimal
// digits or "$" and hexadecimal digits, and nothing after. False otherwise.
// Values too large for any field come back as a value beyond 32 bits, for
// the caller to clamp to its field.
bool ConvertWholeNumber(std::string_view s, long long& value);
// A number line's word: a whole number, or decimal digits followed by a
// decimal fraction ("2700.00"), which counts as its whole part.
bool ConvertNumberWord(std::string_view s, long long& value);
