// The filter in front of libtelnet: what it passes on of a caller's telnet
// bytes, whole or split across reads at every point.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/line/telnetfilter.h"

namespace {

using namespace std::string_literals;

// The door negotiates echo (1); a subnegotiation of it may pass.
bool EchoOnly(uint8_t option) { return option == 1; }

// The filter keeps its state in f between calls, so two calls with one f stand for two reads. A
// subnegotiation is held back until its end is known, so a read can give out more bytes than it
// brought; the room is therefore asked for and not taken from the input's size.
std::string Filter(TelnetFilter& f, const std::string& in) {
  std::vector<uint8_t> out(static_cast<size_t>(TelnetFilterRoom(static_cast<int>(in.size()))));
  int n = FilterTelnet(f, reinterpret_cast<const uint8_t*>(in.data()), static_cast<int>(in.size()), out.data());
  return std::string(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(n));
}

struct Case {
  const char* Name;
  std::string In, Out;
};

// Cases copies this string while it is being initialised, so it has to be defined above the table.
const std::string Long(300, 'y');

// The s suffix keeps zero bytes inside a literal. Literals are broken after a hex escape because
// the escape would otherwise swallow a following letter such as c or d. In the doubled IAC row, FF
// FF is one data byte, so the F0 after it ends nothing; the later FF F0 does.
const Case Cases[] = {
    {"data and commands pass", "ab\xFF\xFF" "c\xFF\xFD\x03\xFF\xF1" "d"s, "ab\xFF\xFF" "c\xFF\xFD\x03\xFF\xF1" "d"s},
    {"an option byte that looks like SB", "\xFF\xFB\xFA" "x"s, "\xFF\xFB\xFA" "x"s},
    {"a subnegotiation of an option not negotiated goes", "a\xFF\xFA\x18\x00xterm\xFF\xF0" "b"s, "ab"},
    {"MSSP that would fill libtelnet's buffer goes", "\xFF\xFA\x46\x01"s + std::string(511, 'A') + "\xFF\xF0" "z"s,
     "z"},
    {"a short one of a negotiated option passes", "\xFF\xFA\x01" "ab\xFF\xFF" "c\xFF\xF0"s,
     "\xFF\xFA\x01" "ab\xFF\xFF" "c\xFF\xF0"s},
    {"an overlong one goes whole, however long", "\xFF\xFA\x01"s + Long + "\xFF\xF0" "n"s, "n"},
    {"doubled IAC inside is no end", "\xFF\xFA\x18\xFF\xFF\xF0y\xFF\xF0" "n"s, "n"},
    {"a command inside cuts it short and counts", "\xFF\xFA\x18" "yy\xFF\xFD\x01" "n"s, "\xFF\xFD\x01" "n"s},
    {"a command inside a passing one cuts it too", "\xFF\xFA\x01" "yy\xFF\xF1" "n"s, "\xFF\xF1" "n"s},
    {"a new subnegotiation right after", "\xFF\xFA\x18" "y\xFF\xFA\x01" "q\xFF\xF0"s, "\xFF\xFA\x01" "q\xFF\xF0"s},
};

TEST(TelnetFilter, PassesCommandsAndDataAndOnlyShortSubnegotiationsOfNegotiatedOptions) {
  for (const Case& c : Cases) {
    TelnetFilter whole;
    whole.Negotiated = EchoOnly;
    EXPECT_EQ(Filter(whole, c.In), c.Out) << c.Name;
    // The same bytes in two reads, split at every point.
    for (size_t cut = 1; cut < c.In.size(); ++cut) {
      // Each split needs a fresh filter, or state from the last one would leak in. The cut runs
      // from 1 to size - 1, so neither read is empty.
      TelnetFilter f;
      f.Negotiated = EchoOnly;
      std::string out = Filter(f, c.In.substr(0, cut));
      out += Filter(f, c.In.substr(cut));
      EXPECT_EQ(out, c.Out) << c.Name << ", split at " << cut;
    }
  }
}

}  // namespace
