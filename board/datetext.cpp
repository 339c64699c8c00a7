// The date as the board writes it: month and day right-aligned in two
// columns, the year as two digits, so a posting line stays 79 columns wide.
#include "board/board.h"
#include "platform/runtime/clock.h"

Text DateText() {
  ClockDate d = Today();
  return DateTextFor(d.Year, d.Month, d.Day);
}

Text DateTextFor(int yearNumber, int month, int day) {
  ClockDate d{yearNumber, month, day};
  int year = ((d.Year % 100) + 100) % 100;
  Text t = NumberTextPadded(d.Month, 2);
  AppendChar(t, '/');
  Append(t, NumberTextPadded(d.Day, 2));
  AppendChar(t, '/');
  AppendChar(t, static_cast<uint8_t>('0' + year / 10));
  AppendChar(t, static_cast<uint8_t>('0' + year % 10));
  CutText(t, DateMax);
  return t;
}
