// Reading DOS text files the way the configuration and drop files are read:
// lines end at CR LF, CR or LF; 0x1A ends the file; a text line yields its
// first 255 characters; a number line skips blanks and line ends before it;
// reading past the end gives empty lines and 0; the first error stops all
// further reading and is tested once, at the close.
#pragma once
#include <cstdint>
#include "platform/files.h"
#include "platform/text.h"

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
long long ReadNumberLine(TextFileReader& r);
void SkipLine(TextFileReader& r);
// Closes the file; true when every read succeeded.
bool CloseTextFile(TextFileReader& r);
