#include "platform/base/text.h"

Text Printable(const Text& t) {
  Text p;
  for (int i = 0; i < t.Length; ++i)
    if (t.At(i) >= 0x20 && t.At(i) != 0x7F) AppendChar(p, t.At(i));
  return p;
}

Text NumberText(long long value) {
  char buf[24];
  int n = 0;
  unsigned long long mag = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                     : static_cast<unsigned long long>(value);
  do {
    buf[n++] = static_cast<char>('0' + mag % 10);
    mag /= 10;
  } while (mag != 0);
  if (value < 0) buf[n++] = '-';
  Text t;
  while (n > 0) AppendChar(t, static_cast<uint8_t>(buf[--n]));
  return t;
}

Text NumberTextPadded(long long value, int width) {
  Text digits = NumberText(value);
  Text t;
  for (int i = digits.Length; i < width; ++i) AppendChar(t, ' ');
  Append(t, digits);
  return t;
}
