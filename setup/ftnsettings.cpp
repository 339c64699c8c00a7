/*
 * Takes the echomail settings from the environment, checks them and keeps them in one shared
 * record. ReadFtnSettings goes on to TakeFtnSettings only when an area is named; that parses the
 * address, resolves the directory and then fills the record. A bad setting ends the program
 * through Refuse, so code running after ReadFtnSettings finds either On false or a complete
 * record.
 */
#include "setup/ftnsettings.h"

#include <cstdlib>

#include "platform/base/pages.h"
#include "platform/files/directory.h"
#include "platform/files/files.h"
#include "setup/report.h"

namespace {
constinit OnPagesOfItsOwn<FtnSettingsRecord> Pages;
}  // namespace

FtnSettingsRecord& FtnSettings = Pages.Record;

namespace {
// Digits only, 1-5 of them, at most 65535; at moves past them.
bool TakeNumber(std::string_view text, size_t& at, uint16_t& value) {
  size_t start = at;
  uint32_t n = 0;
  // Stopping at five digits keeps n within 99999. The range test then refuses 65536, and the test
  // for one more digit refuses "000001".
  while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 5) {
    n = n * 10 + static_cast<uint32_t>(text[at] - '0');
    ++at;
  }
  if (at == start || n > 65535) return false;
  if (at < text.size() && text[at] >= '0' && text[at] <= '9') return false;
  value = static_cast<uint16_t>(n);
  return true;
}

bool TakeChar(std::string_view text, size_t& at, char c) {
  if (at >= text.size() || text[at] != c) return false;
  ++at;
  return true;
}

bool Set(const char* s) { return s != nullptr && s[0] != '\0'; }

[[noreturn]] void Refuse(std::string_view a, std::string_view b = "", std::string_view c = "") {
  FatalSetupReport(Concat(ReportMark, "ERROR: ", a, b, c));
}
}  // namespace

bool ParseFtnAddress(std::string_view text, FtnAddress& address) {
  FtnAddress a;
  size_t at = 0;
  if (!TakeNumber(text, at, a.Zone) || !TakeChar(text, at, ':') || !TakeNumber(text, at, a.Net) ||
      !TakeChar(text, at, '/') || !TakeNumber(text, at, a.Node))
    return false;
  // TakeChar leaves the position alone on a mismatch, so the point is optional; once the dot is
  // taken a number must follow, and "21:1/101." is refused.
  if (TakeChar(text, at, '.') && !TakeNumber(text, at, a.Point)) return false;
  if (at != text.size() || a.Zone == 0) return false;
  // Stored only after full success, so refused text leaves the caller's address as it was.
  address = a;
  return true;
}

Text FtnAddressText(const FtnAddress& a) {
  Text t = Concat(NumberText(a.Zone), ":", NumberText(a.Net), "/", NumberText(a.Node));
  // A point of 0 is left out: "21:1/101.0" comes back as "21:1/101".
  if (a.Point != 0) Append(t, Concat(".", NumberText(a.Point)));
  return t;
}

namespace {
// Apart from ReadFtnSettings: a door without the network takes none of
// its stack.
[[gnu::noinline]] void TakeFtnSettings(const char* area) {
  const char* address = std::getenv("SAGEPOST_FTN_ADDRESS");
  if (!Set(address)) Refuse("SAGEPOST_FTN_AREA needs this BBS's address in SAGEPOST_FTN_ADDRESS");
  FtnAddress parsed;
  if (!ParseFtnAddress(address, parsed))
    Refuse("Malformed FTN address SAGEPOST_FTN_ADDRESS=", Printable(Text(address)).View(),
           " (zone:net/node or zone:net/node.point)");

  // Found regardless of letter case, as every name the door is given; a
  // message's name is added to it.
  char* resolved = FtnSettings.Area;
  bool directory = false;
  FileStamp stamp;
  // The path must fit 16 bytes short of Area's size, which leaves room for that name.
  if (!ResolvePath(area, resolved, sizeof FtnSettings.Area - 16))
    Refuse("The echomail area's name is too long: SAGEPOST_FTN_AREA=", Printable(Text(area)).View());
  if (PathStamp(resolved, stamp, &directory) != DosError::None || !directory)
    Refuse("The echomail area is not a directory: SAGEPOST_FTN_AREA=", Printable(Text(area)).View());

  FtnSettings.On = true;
  FtnSettings.Address = parsed;
  // Set before the origin is cut, because its length decides the cut: "21:1/101" has 8 characters,
  // leaving 79 - 11 - 3 - 8 = 57 for the origin.
  FtnSettings.AddressText = FtnAddressText(parsed);
  const char* origin = std::getenv("SAGEPOST_FTN_ORIGIN");
  FtnSettings.Origin = Set(origin) ? Printable(Text(origin)) : Text("SAGE-Post");
  // " * Origin: " + the text + " (" + the address + ")", 79 columns at most.
  CutText(FtnSettings.Origin, 79 - 11 - 3 - FtnSettings.AddressText.Length);
}
}  // namespace

void ReadFtnSettings() {
  const char* area = std::getenv("SAGEPOST_FTN_AREA");
  if (Set(area)) TakeFtnSettings(area);
}
