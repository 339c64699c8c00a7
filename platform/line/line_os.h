// Inside the line device: the one open line, its receiver thread, and the
// pieces each kind of line (serial device, stream, telnet) plugs in.
#pragma once
#include <atomic>
#include <cstdint>
#include <pthread.h>
#include <termios.h>

#include "platform/line/line.h"

struct TtyModes {
  int Fd = -1;
  bool Saved = false;
  termios Modes{};
};

struct OsLine {
  LineKind Kind = LineKind::Com;
  int ReadFd = -1;
  int WriteFd = -1;
  bool OwnsFd = false;      // a serial device opened here is closed here
  bool ModemLines = false;  // the device answers TIOCMGET
  LineEvents Events;
  std::atomic<bool> HungUp{false};
  int NewsFd = -1;  // the receiver's news for a waiting sender
  int StopFd = -1;  // tells the receiver to stop
  int KickFd = -1;  // tells the receiver to look again (room, output to push)
  // The receiver found no room for input and reads no more until RoomAgain.
  std::atomic<bool> Starved{false};
  // The main line reads the line itself while it sleeps in its wait; the
  // receiver stands aside meanwhile, so that a key wakes one thread, not two.
  std::atomic<bool> MainReads{false};
  bool ReadsSocket = false;  // the caller's bytes come from a socket
  pthread_t Receiver{};
  bool ReceiverRuns = false;  // Receiver is started and not yet joined
  TtyModes SavedTty[2];      // stdio terminals, given back at the end
  int SavedWriteFlags = -1;  // file status flags of WriteFd before O_NONBLOCK
  termios HandedModes{};     // a handed-over serial line's modes, given back at the end
  // Telnet puts its decoder between the bytes read and the driver, and has
  // output of its own that the receiver pushes when the socket takes it.
  void (*Decode)(const uint8_t* data, int count) = nullptr;
  bool (*HasOutput)() = nullptr;
  void (*PushOutput)() = nullptr;
};

extern OsLine Line;

// The system's reason for the last failure.
Text SystemReason(int error);

// Starts the receiver on Line.ReadFd; false with a reason when it cannot.
bool StartReceiver(Text& reason);
void StopReceiver();
// The device's RoomAgain: the receiver (and the main line's own read) go on.
void LineRoomAgain();
void LineCatchUp();
// Makes the receiver look at its line again.
void KickReceiver();
// The receiver's news: wakes a waiting sender and the idle wait.
void PostNews();
// The main line sleeps somewhere other than its wait, or has stopped looking
// at the line: the receiver reads it again.
void MainLineAway();

// Non-blocking write: bytes taken, 0 when full, -1 when the line is gone.
int WriteSome(int fd, const uint8_t* data, int count);
void WaitOnLine(bool wantWrite, int timeoutMilliseconds);

// The kinds of line.
bool OpenSerialDevice(const Text& path, LineDevice& device, Text& reason);
bool OpenSerialDescriptor(int fd, LineDevice& device, Text& reason);
bool OpenStreamLine(LineDevice& device, Text& reason);  // stdio and fd:N
bool OpenTelnetLine(LineDevice& device, Text& reason);

// Line rates that termios has no Bxxx constant for (14400, 28800).
bool SetOtherRate(int fd, int32_t bitsPerSecond);
