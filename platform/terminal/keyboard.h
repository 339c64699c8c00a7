// The sysop's keyboard: ordinary keys as CP437 bytes, extended keys as 0
// followed by the PC scan code. Keys come from the local terminal; with no
// terminal the keyboard never has a key.
#pragma once
#include <cstdint>
#include "platform/base/text.h"

bool LocalKeyPressed();
// Waits for a key when none is there.
uint8_t LocalReadKey();

// One line typed at the local keyboard with echo and BS editing (the local
// logon); from standard input when there is no local terminal, unless an
// attached console types it first. At most max characters are kept. The end
// of standard input ends the program.
Text LocalReadLine(int max);

// Queues key bytes as though typed (terminal decoding and unit tests).
void PushLocalKeys(const uint8_t* keys, int count);
void PushExtendedKey(uint8_t scanCode);

// Who typed a key: the door's own terminal, or a console attached to it.
enum class KeySource : uint8_t { LocalTerminal, Console };
// Keys typed on an attached console.
void PushConsoleKeys(const uint8_t* keys, int count);
void PushConsoleExtendedKey(uint8_t scanCode);
// Who typed the key that LocalReadKey gave last.
KeySource LastKeySource();

// PC scan codes of the keys the door knows.
namespace ScanCode {
constexpr uint8_t AltD = 0x20, F1 = 0x3B, F2 = 0x3C, F3 = 0x3D, F4 = 0x3E, F5 = 0x3F, F6 = 0x40,
                  F7 = 0x41, F8 = 0x42, F9 = 0x43, F10 = 0x44, Home = 0x47, Up = 0x48, PageUp = 0x49,
                  Left = 0x4B, Right = 0x4D, End = 0x4F, Down = 0x50, PageDown = 0x51, Insert = 0x52,
                  Delete = 0x53, F11 = 0x85, F12 = 0x86;
}
