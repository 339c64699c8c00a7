// What DOOR32.SYS holds besides the caller: the comm type and handle that
// name the caller's line.
#pragma once
#include "platform/base/text.h"
#include "setup/textfile.h"

// The caller's lines of DOOR32.SYS, line by line as the other line-based
// readers store theirs.
void Door32SysLines(TextFileReader& r);

// A number line of DOOR32.SYS: its first word, blanks before it skipped, as
// a number; what does not form one is 0.
long long Door32Number(const Text& line);

// Lines 1 (comm type) and 2 (handle) of the DOOR32.SYS in dir, read as the
// reader reads them and without a word to anybody: false when the file
// cannot be read that far (its reader reports it later).
bool PeekDoor32Line(const Text& dir, long long& commType, long long& handle);
