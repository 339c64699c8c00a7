// A telnet caller's bytes through the filter and libtelnet, as the door's
// telnet line decodes them: in reads of up to 1024 bytes (the input's first
// byte sets where the reads are cut), with the door's options.
#include <cstddef>  // libtelnet.h needs size_t
#include <libtelnet.h>

#include "kit.h"
#include "platform/line/telnetfilter.h"
#include "platform/line/telnetoptions.h"

namespace {
size_t DataBytes = 0;

void OnEvent(telnet_t*, telnet_event_t* ev, void*) {
  if (ev->type == TELNET_EV_DATA) DataBytes += ev->data.size;
  if (ev->type == TELNET_EV_SUBNEGOTIATION)
    FuzzCheck(DoorNegotiates(ev->sub.telopt), "a subnegotiation of an option not negotiated passed");
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t piece = 1 + data[0] * 4;  // 1 to 1021 bytes a read
  ++data;
  --size;
  TelnetFilter filter;
  filter.Negotiated = DoorNegotiates;
  telnet_t* t = telnet_init(DoorTelnetOptions, OnEvent, 0, nullptr);
  static uint8_t filtered[TelnetFilterRoom(1024)];
  DataBytes = 0;
  for (size_t at = 0; at < size; at += piece) {
    int count = static_cast<int>(size - at < piece ? size - at : piece);
    int n = FilterTelnet(filter, data + at, count, filtered);
    FuzzCheck(n <= TelnetFilterRoom(count), "the filter wrote past its room");
    if (n > 0) telnet_recv(t, reinterpret_cast<const char*>(filtered), static_cast<size_t>(n));
  }
  // The receiver reads no more than the ring has room for: that holds only
  // while what it delivers is never more than what it read.
  FuzzCheck(DataBytes <= size, "more data out than bytes in");
  telnet_free(t);
  return 0;
}
