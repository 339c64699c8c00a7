#include "platform/terminal/keyboard.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

#include "platform/runtime/exitpath.h"
#include "platform/runtime/idle.h"
#include "platform/runtime/log.h"
#include "platform/terminal/screen.h"
#include "platform/terminal/terminal.h"

namespace {
// The keyboard buffer: room for a burst of typing and pasted text.
constexpr int QueueSize = 256;
uint8_t Queue[QueueSize];
// A bit a place: the key there came from a console. Small, since every
// node's state that start-up writes shares two pages.
uint8_t FromConsole[QueueSize / 8];
int Head = 0, Tail = 0;
KeySource LastSource = KeySource::LocalTerminal;

bool QueueEmpty() { return Head == Tail; }
void QueuePush(uint8_t b, KeySource source) {
  int next = (Tail + 1) % QueueSize;
  if (next == Head) return;  // full: the key is lost, as on a PC
  Queue[Tail] = b;
  const uint8_t bit = static_cast<uint8_t>(1u << (Tail % 8));
  if (source == KeySource::Console)
    FromConsole[Tail / 8] = static_cast<uint8_t>(FromConsole[Tail / 8] | bit);
  else
    FromConsole[Tail / 8] = static_cast<uint8_t>(FromConsole[Tail / 8] & ~bit);
  Tail = next;
}
uint8_t QueuePop() {
  uint8_t b = Queue[Head];
  LastSource = (FromConsole[Head / 8] >> (Head % 8) & 1) != 0 ? KeySource::Console : KeySource::LocalTerminal;
  Head = (Head + 1) % QueueSize;
  return b;
}

void PushKeys(const uint8_t* keys, int count, KeySource source) {
  for (int i = 0; i < count; ++i) QueuePush(keys[i], source);
}

void PushExtended(uint8_t scanCode, KeySource source) {
  // Both bytes or neither, so a full queue never leaves half a key.
  if ((Tail + 2) % QueueSize == Head || (Tail + 1) % QueueSize == Head) return;
  QueuePush(0, source);
  QueuePush(scanCode, source);
}

void Echo(uint8_t c) { ScreenWriteChar(LocalScreen, c); }

bool StdinReady = false;
void OnStdinReady(int, short) { StdinReady = true; }

// Without a terminal the name comes from standard input, one line of it,
// read in the idle wait so that an attached console is served meanwhile.
// True with the whole line echoed; false when the console's keys came
// first: they go on with what standard input gave so far (echoed too).
bool ReadLineFromStdin(int max, Text& line) {
  StdinReady = false;
  const bool watched = IdleWatch(0, POLLIN, OnStdinReady);
  bool whole = false;
  for (;;) {
    if (!QueueEmpty()) break;
    if (watched && !StdinReady) {
      IdleWaitUntil(NoDeadline);
      continue;
    }
    StdinReady = false;
    char c;
    ssize_t r = read(0, &c, 1);
    if (r < 0 && errno == EINTR) {
      CheckTermination();
      continue;
    }
    if (r <= 0) {  // nobody at the keyboard
      IdleUnwatch(0);
      LogEnding(LogLevel::Info, "standard input ended during the local logon");
      EndProgram(0);
    }
    if (c == '\n' || c == '\r') {
      whole = true;
      break;
    }
    if (line.Length < max) AppendChar(line, static_cast<uint8_t>(c));
  }
  if (watched) IdleUnwatch(0);
  for (int i = 0; i < line.Length; ++i) Echo(line.At(i));
  if (whole) {
    Echo('\r');
    Echo('\n');
  }
  return whole;
}
}  // namespace

void PushLocalKeys(const uint8_t* keys, int count) { PushKeys(keys, count, KeySource::LocalTerminal); }

void PushExtendedKey(uint8_t scanCode) { PushExtended(scanCode, KeySource::LocalTerminal); }

void PushConsoleKeys(const uint8_t* keys, int count) { PushKeys(keys, count, KeySource::Console); }

void PushConsoleExtendedKey(uint8_t scanCode) { PushExtended(scanCode, KeySource::Console); }

KeySource LastKeySource() { return LastSource; }

bool LocalKeyPressed() {
  if (QueueEmpty()) TerminalPollKeys();
  return !QueueEmpty();
}

uint8_t LocalReadKey() {
  while (!LocalKeyPressed()) IdleWaitUntil(NoDeadline);
  return QueuePop();
}

Text LocalReadLine(int max) {
  Text line;
  if (!TerminalPresent() && QueueEmpty() && ReadLineFromStdin(max, line)) return line;
  for (;;) {
    uint8_t c = LocalReadKey();
    if (c == 0) {
      LocalReadKey();  // an extended key has no place in a name
      continue;
    }
    if (c == 13) break;
    if (c == 8 || c == 127) {
      if (line.Length > 0) {
        --line.Length;
        Echo(8);
        Echo(' ');
        Echo(8);
      }
      continue;
    }
    if (c < 0x20 || line.Length >= max) continue;
    AppendChar(line, c);
    Echo(c);
  }
  Echo('\r');
  Echo('\n');
  return line;
}
