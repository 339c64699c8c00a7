// The sysop's keys at the local keyboard.
#pragma once
#include <cstdint>

// Reads one local key: an ordinary key comes back unchanged; an extended key
// is acted on (or swallowed) and the result is 0.
uint8_t HandleLocalKey();
