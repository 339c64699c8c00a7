/* The floor for start-up and memory: the least a door can be. It starts,
   writes one line to the caller on descriptor 5 and waits for a key there. */
#include <unistd.h>

int main(void) {
  static const char line[] = "Would You like to Add, John Caller [y/N]? \r\n";
  char key;
  if (write(5, line, sizeof line - 1) < 0) return 1;
  return read(5, &key, 1) == 1 ? 0 : 1;
}
