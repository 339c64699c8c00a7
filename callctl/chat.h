// Chat between the sysop and the caller: F10 opens it, the sysop's ESC ends
// it, and the screen from before comes back on both sides. A caller with
// ANSI gets the split screen (the sysop above, the caller below), any other
// caller one plain stream with word wrap.
#pragma once
#include <cstdint>

#include "platform/base/text.h"

void ChatMode();

enum class ChatSide : uint8_t { Sysop, Caller };

// The half's last four rows move to its top; typing goes on at its fifth row.
void ScrollChatHalf(ChatSide side);
// The split screen's wrap at the 79th column: rubs the line's last word out
// (or ends the line when it has no blank) and gives what moves to the next
// line, the typed character last. A typed blank is dropped and moves nothing.
void TakeWrappedWord(const Text& line, uint8_t typed, Text& carried);
// One character of the plain chat, with word wrap at column 80.
void EchoWrapped(uint8_t c);
