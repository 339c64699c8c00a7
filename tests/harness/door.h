// The real sagepost binary run the way a BBS and a sysop run it: in a fresh
// working directory, the sysop's terminal on a pseudo-terminal, the caller
// (when there is one) on a second pseudo-terminal or a socket, every byte
// that comes out read back through a terminal emulator per side.
#pragma once
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "harness/vtscreen.h"

enum class Side { Local, Caller };

// Where the sysop's terminal is.
enum class LocalTerminal {
  Stdio,      // the door's standard input, output and error
  SysopTty,   // a pty named by SAGEPOST_SYSOP_TTY; standard input and output are elsewhere
  None,       // no terminal at all: headless
};

// How the caller reaches the door (SAGEPOST_LINE).
enum class CallerLine {
  None,    // no caller: a local logon
  Com,     // a pty named by SAGEPOST_COMn, the door opens it as a serial device
  Stdio,   // the door's standard input and output
  Fd,      // inherited descriptor CallerFd, plain bytes
  Telnet,  // inherited descriptor CallerFd, raw telnet
};

enum class Transport { Pty, SocketPair, Tcp };

struct DoorOptions {
  std::vector<std::string> Args;  // the door's parameters (not the program name)
  std::vector<std::pair<std::string, std::string>> Env;  // set or override
  std::vector<std::string> UnsetEnv;
  int Rows = 25, Cols = 80;  // the sysop's terminal
  LocalTerminal Local = LocalTerminal::Stdio;
  CallerLine Caller = CallerLine::None;
  Transport CallerTransport = Transport::Pty;  // Com needs Pty; Fd and Telnet need a socket
  int CallerFd = 3;
  // SAGEPOST_LINE is left unset: the door is to find the caller's line in
  // DOOR32.SYS, which names CallerFd (or stdio) itself.
  bool LineFromDropFile = false;
  // No caller: this file is handed over at CallerFd instead, as a BBS might
  // hand over the wrong descriptor.
  std::string HandedFile;
  // Socket buffers of both ends of a caller's socket, in bytes (0: the system's).
  int CallerSocketBuffer = 0;
  int ComPort = 1;
  int CallerRows = 25, CallerCols = 80;
  bool CallerClearHomes = true;
  bool CallerUtf8 = false;  // the caller's terminal reads UTF-8 (SAGEPOST_CHARSET is the test's own)
  bool CallerAnswers = true;  // the caller's terminal answers queries (the cursor's position)
  std::string CallerTypedFirst;  // on the caller's line before the door starts
  // Standard error goes to the caller's line too, as some BBSes hand a
  // socket or pty over as all three standard descriptors.
  bool StderrOnCallerLine = false;  // false: the caller's terminal is xterm-like, CSI 2 J only clears
  // The door's clock under libfaketime: a start "YYYY-MM-DD hh:mm:ss" and a
  // speed-up. An empty start with speed 1 is the real clock.
  std::string FakeStart;
  int FakeSpeed = 1;
  // Extra LD_PRELOAD libraries (benchmarks' counters).
  std::vector<std::string> Preload;
  // Headless: standard input is this file instead of a pipe the test types into.
  std::string StdinFrom;
  // Runs the binary as this user (uid; its group with it); -1: as the test.
  // The run's temporary directory is handed to that user.
  int User = -1;
  // The door's file-size limit (RLIMIT_FSIZE) in bytes, as a quota or a BBS
  // that limits its doors sets it; -1: the test's own.
  long long FileSizeLimit = -1;
};

struct SideEnd {
  int Fd = -1;         // the test's end: a pty master or a socket; output of a headless door
  int In = -1;         // where typed bytes go (the same as Fd but for a headless door's stdin)
  int Slave = -1;      // a pty's slave, held open so that no output is lost at exit
  std::string SlavePath;
  termios Before{};    // the pty's modes when the door started
  bool IsPty = false;
  // False while the test's end reads nothing the door writes (a caller who
  // stops reading): the door's output stays in the line's buffers.
  bool Reading = true;
  Screen View;
};

struct Door {
  std::string Root;   // temporary directory of this run
  std::string Dir;    // the door's working directory, inside Root
  std::string ClockFile;
  pid_t Pid = -1;
  int Status = -1;    // waitpid status once ended
  bool Ended = false;
  std::chrono::steady_clock::time_point EndedAt;
  SideEnd Local, Caller;
  // Other runs (consoles of this door) whose output is read whenever this
  // one's is, so that none of them waits on a full terminal.
  std::vector<Door*> Alongside;

  Door();  // makes the temporary directory
  ~Door(); // kills a door still running, removes the directory
  Door(const Door&) = delete;
  Door& operator=(const Door&) = delete;
};

// The run directory the door gets unless the options name one
// (SAGEPOST_RUN_DIR): inside the run's temporary directory.
std::string RunDirOf(const Door& door);

// Starts the binary; throws std::runtime_error when the run cannot be set up.
void StartDoorBinary(Door& door, const DoorOptions& options, const std::string& binary);

SideEnd& EndOf(Door& door, Side side);
Screen& ViewOf(Door& door, Side side);

// Reads whatever the door has written, for up to timeoutMs; notes its end.
void Pump(Door& door, int timeoutMs);
// Pumps until the predicate holds; false when it still does not after timeoutMs.
bool WaitUntil(Door& door, const std::function<bool()>& done, int timeoutMs = 10000);
// row 0: anywhere on the screen.
bool WaitForText(Door& door, Side side, int row, std::string_view utf8, int timeoutMs = 10000);
// Pumps until nothing has arrived for quietMs (the screen has settled).
void Settle(Door& door, int quietMs = 200, int timeoutMs = 5000);

// Bytes typed on a side (raw: telnet framing is the test's own business).
void Type(Door& door, Side side, std::string_view bytes);
// The caller hangs up / the sysop's terminal goes away.
void HangUp(Door& door, Side side);
void ResizeTerminal(Door& door, Side side, int rows, int cols);
// The side stops reading what the door writes, or reads again.
void StopReading(Door& door, Side side);
void ResumeReading(Door& door, Side side);

// The exit code (0-255), 256 + signal number when a signal ended it, -1 when
// it is still running after timeoutMs.
int WaitExit(Door& door, int timeoutMs = 10000);
void SendSignal(Door& door, int sig);

// A pty's modes now; the same fields as Before.
termios ModesNow(Door& door, Side side);
// The modes that matter to a terminal's user: flags and control characters.
bool SameModes(const termios& a, const termios& b);
std::string DescribeModes(const termios& t);

// What the door wrote to standard error when that is not the sysop's terminal.
std::string StderrLog(const Door& door);

// Moves the door's libfaketime clock to a new time of day ("YYYY-MM-DD hh:mm:ss").
void SetClock(Door& door, const std::string& start, int speed = 1);

#ifdef SAGEPOST_BINARY
inline void StartDoor(Door& door, const DoorOptions& options) {
  StartDoorBinary(door, options, SAGEPOST_BINARY);
}
#endif
