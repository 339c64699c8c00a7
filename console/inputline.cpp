// The line editor: one line with echo on both sides.
#include "console/console.h"

Text InputLine(int maximum) {
  if (maximum <= 0) maximum = 80;
  if (maximum > TextCapacity) maximum = TextCapacity;
  Text line;
  for (;;) {
    uint8_t key = WaitKey();
    if (key == 8 || key == 127) {  // terminals send DEL for Backspace
      if (line.Length == 0) continue;
      --line.Length;
      WriteText("\b \b");  // rub the character out on the caller's screen too
    } else if (key == 13) {
      WriteLine("");
      return line;
    } else if (key < 0x20) {
      // Postings are shown to every later caller: no control bytes in them.
      continue;
    } else if (line.Length < maximum) {
      AppendChar(line, key);
      Text echo;
      AppendChar(echo, key);
      WriteText(echo);
    }
  }
}
