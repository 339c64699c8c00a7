// The local ANSI interpreter: applies the door's escape sequences to the
// local screen (cursor moves, clears, cursor save and restore, colour) and
// keeps LocalAttribute in step with the colour sequences.
#pragma once
#include <cstdint>
#include "platform/base/text.h"

struct AnsiInterpreter {
  Text Sequence;       // the escape sequence collected so far, from ESC on
  int SavedColumn = 1;
  int SavedRow = 1;
};

extern AnsiInterpreter AnsiState;

void LocalWriteChar(uint8_t c);

// The local text attribute: the attribute of the local screen.
uint8_t LocalAttribute();
void SetLocalAttribute(uint8_t attribute);
