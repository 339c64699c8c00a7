// What stands between the caller's telnet bytes and libtelnet: commands and
// data pass as they come; a subnegotiation passes only for an option the
// door negotiates and only while it is short, and is otherwise thrown away
// whole, up to its IAC SE, however long it runs. Pure: the state carries a
// subnegotiation split across reads.
#pragma once
#include <cstdint>

// The longest subnegotiation (from IAC SB to IAC SE) that is passed on.
constexpr int TelnetSubnegotiationLimit = 256;

struct TelnetFilter {
  // Whether the door negotiates an option (its subnegotiations may pass).
  bool (*Negotiated)(uint8_t option) = nullptr;
  uint8_t State = 0;
  uint8_t Held[TelnetSubnegotiationLimit] = {};  // the subnegotiation being passed, IAC SB first
  int HeldCount = 0;
};

// Room the output needs for count input bytes.
constexpr int TelnetFilterRoom(int count) { return count + TelnetSubnegotiationLimit; }

// Filters count bytes into out (TelnetFilterRoom(count) bytes); the number
// of bytes to hand to libtelnet.
int FilterTelnet(TelnetFilter& f, const uint8_t* in, int count, uint8_t* out);
