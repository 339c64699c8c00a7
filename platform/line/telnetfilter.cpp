#include "platform/line/telnetfilter.h"

#include <cstring>

namespace {
constexpr uint8_t Iac = 255, Sb = 250, Se = 240, Will = 251, Dont = 254;

enum : uint8_t {
  InData,
  AfterIac,
  AfterVerb,    // WILL, WONT, DO or DONT: the option byte follows
  AfterSb,      // the option byte of a subnegotiation follows
  Passing,      // inside a subnegotiation that is held to be passed on
  PassingIac,
  Discarding,   // inside a subnegotiation that is thrown away
  DiscardingIac,
};

struct Out {
  uint8_t* At;
  int Count = 0;
  void Put(uint8_t b) { At[Count++] = b; }
};

// The held subnegotiation takes one more byte, keeping room for its IAC SE;
// false when it has grown too long.
bool Hold(TelnetFilter& f, uint8_t b) {
  if (f.HeldCount + 1 > TelnetSubnegotiationLimit - 2) return false;
  f.Held[f.HeldCount++] = b;
  return true;
}

// The byte after an IAC outside a subnegotiation.
void Command(TelnetFilter& f, uint8_t b, Out& out) {
  if (b == Sb) {
    f.State = AfterSb;
    return;
  }
  out.Put(Iac);
  out.Put(b);
  f.State = b >= Will && b <= Dont ? AfterVerb : InData;
}
}  // namespace

int FilterTelnet(TelnetFilter& f, const uint8_t* in, int count, uint8_t* outBytes) {
  Out out{outBytes};
  for (int i = 0; i < count; ++i) {
    uint8_t b = in[i];
    switch (f.State) {
      case InData:
        if (b == Iac)
          f.State = AfterIac;
        else
          out.Put(b);
        break;
      case AfterIac:
        Command(f, b, out);
        break;
      case AfterVerb:
        out.Put(b);
        f.State = InData;
        break;
      case AfterSb:
        if (f.Negotiated != nullptr && f.Negotiated(b)) {
          f.Held[0] = Iac;
          f.Held[1] = Sb;
          f.Held[2] = b;
          f.HeldCount = 3;
          f.State = Passing;
        } else {
          f.State = Discarding;
        }
        break;
      case Passing:
        if (b == Iac)
          f.State = PassingIac;
        else if (!Hold(f, b))
          f.State = Discarding;
        break;
      case PassingIac:
        if (b == Se) {
          f.Held[f.HeldCount++] = Iac;
          f.Held[f.HeldCount++] = Se;
          std::memcpy(out.At + out.Count, f.Held, static_cast<size_t>(f.HeldCount));
          out.Count += f.HeldCount;
          f.HeldCount = 0;
          f.State = InData;
        } else if (b == Iac) {
          f.State = Hold(f, Iac) && Hold(f, Iac) ? Passing : Discarding;
        } else {
          // A command inside a subnegotiation cuts it short: the part is
          // thrown away and the command counts.
          f.HeldCount = 0;
          Command(f, b, out);
        }
        break;
      case Discarding:
        if (b == Iac) f.State = DiscardingIac;
        break;
      case DiscardingIac:
        if (b == Se)
          f.State = InData;
        else if (b == Iac)
          f.State = Discarding;
        else
          Command(f, b, out);
        break;
    }
  }
  return out.Count;
}
