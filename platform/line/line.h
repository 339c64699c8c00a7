// The operating system's side of the caller's line: which line SAGEPOST_LINE
// names, what an inherited descriptor is, and the line device that carries
// its bytes (a serial device through termios, a serial line on an inherited
// descriptor, standard input/output, an inherited socket, a telnet socket).
// The serial driver sees the device only through the function record below,
// so unit tests can stand in a line of their own.
#pragma once
#include <cstdint>
#include "platform/base/text.h"

// Serial: a serial line on an inherited descriptor, as a BBS hands one over
// in DOOR32.SYS; no SAGEPOST_LINE names it.
enum class LineKind : uint8_t { Com, Stdio, Fd, Telnet, Serial, Unknown };

struct LineChoice {
  LineKind Kind = LineKind::Com;
  int Fd = -1;       // fd:N, telnet:N and the serial descriptor
  Text Value;        // SAGEPOST_LINE as given
  bool Set = false;  // SAGEPOST_LINE is set (to anything)
};

// Lines on which a caller is by definition: stdio, fd:N, telnet:N.
bool NetworkLine(LineKind kind);

// SAGEPOST_LINE: unset or "com", "stdio", "fd:N", "telnet:N"; anything else is Unknown.
LineChoice LineChoiceFromEnvironment();
LineChoice ParseLineChoice(const char* value);
// True when standard error is not the caller's line on that choice, so
// that what the sysop must know may be written there.
bool StandardErrorFreeOf(const LineChoice& line);
// SAGEPOST_CHARSET as set, nullptr when unset.
const char* CharsetSetting();
// The device of COM n: SAGEPOST_COMn, else /dev/ttyS<n-1>.
Text ComDevicePath(int port);

// What a descriptor the door inherited is; what says it in words ("a
// terminal", "a regular file", "a pipe", ...) for one that is open.
enum class InheritedKind : uint8_t { NotOpen, Socket, Terminal, Other };
InheritedKind InheritedDescriptor(int fd, const char*& what);

// What the receiver hands to the driver; called on the receiver's own thread.
struct LineEvents {
  void (*Received)(const uint8_t* data, int count) = nullptr;
  void (*HungUp)() = nullptr;
  // How many bytes Received can take now: the receiver takes no more than
  // that from the kernel and leaves the rest there, under the line's own
  // flow control. Room only grows on the main line (see RoomAgain).
  int (*Room)() = nullptr;
};

struct LineDevice {
  // Takes what the line accepts without blocking: the number of bytes taken
  // (0 when the line is full for now), or -1 when the line is gone.
  int (*Write)(const uint8_t* data, int count) = nullptr;
  // Sleeps until the line takes bytes again (when wantWrite), the receiver
  // has delivered something or seen the line hang up, a signal, or the
  // timeout, whichever is first.
  void (*Wait)(bool wantWrite, int timeoutMilliseconds) = nullptr;
  // The carrier as the modem lines report it; a line without modem lines has
  // it until it hangs up.
  bool (*Carrier)() = nullptr;
  // Serial devices only: the rate the divisor gives (0 leaves the speed) and
  // the format of a line control value (-1 leaves the format).
  void (*SetFormat)(int32_t bitsPerSecond, int lineControl) = nullptr;
  // Stops the receiver, gives the line its modes back; RTS is cleared and
  // DTR stays raised.
  void (*Close)() = nullptr;
  // The main line has made room after Room said none: the receiver reads on.
  void (*RoomAgain)() = nullptr;
  // Reads what the line holds now while nothing else reads it between the
  // door's sleeps (before its receiver first runs), so that keys typed early
  // are in the driver's hands as they come.
  void (*CatchUp)() = nullptr;
  // Serial devices only: CTS as the modem lines report it (raised on a
  // device without them). While it is raised, a line that takes no bytes is
  // paced or held for the caller's XOFF by the kernel, never dropped from.
  bool (*ClearToSend)() = nullptr;
  // Serial devices only: bytes the device has taken but not yet sent.
  int (*Unsent)() = nullptr;
};

// Opens the line and starts its receiver. False, with the system's reason,
// when it cannot be opened.
using LineOpener = bool (*)(const LineChoice& choice, const Text& devicePath,
                            const LineEvents& events, LineDevice& device, Text& reason);
bool OpenSystemLine(const LineChoice& choice, const Text& devicePath, const LineEvents& events,
                    LineDevice& device, Text& reason);
// The line the driver opens next is standard output alone (the board
// written out for a bulletin), whatever SAGEPOST_LINE and SAGEPOST_CHARSET
// say: they are set aside, so the line carries CP437 until told otherwise.
// It never hangs up; a write that fails makes it gone.
[[gnu::cold]] void UseStandardOutputLine();
// The opener the driver uses (nullptr puts the system's back): unit tests
// stand in lines of their own.
void SetLineOpener(LineOpener opener);
LineOpener CurrentLineOpener();
