// Stream lines: the door's standard input/output (stdio) or an inherited
// descriptor (fd:N), carrying the caller's bytes as they are. A terminal on
// stdio is put in raw mode for the call and given its modes back at the end.
#include <cerrno>
#include <csignal>
#include <pthread.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/line/line_os.h"

namespace {
// A door started in the background of the caller's terminal would be stopped
// by SIGTTOU on changing its modes; held off for the change.
void SetModes(int fd, const termios& t) {
  sigset_t ttou, old;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  pthread_sigmask(SIG_BLOCK, &ttou, &old);
  tcsetattr(fd, TCSANOW, &t);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void MakeRaw(TtyModes& saved, int fd) {
  if (!isatty(fd) || tcgetattr(fd, &saved.Modes) != 0) return;
  saved.Fd = fd;
  saved.Saved = true;
  termios raw = saved.Modes;
  // No echo, no line editing, no CR-to-LF or other input mapping, no bit
  // stripping, no signal keys, no flow control keys, output as written.
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF | IXANY);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  SetModes(fd, raw);
}

void GiveBackModes() {
  for (int i = 1; i >= 0; --i) {
    TtyModes& m = Line.SavedTty[i];
    if (m.Saved) SetModes(m.Fd, m.Modes);
    m.Saved = false;
  }
  if (Line.SavedWriteFlags >= 0) fcntl(Line.WriteFd, F_SETFL, Line.SavedWriteFlags);
  Line.SavedWriteFlags = -1;
}

int StreamWrite(const uint8_t* data, int count) { return WriteSome(Line.WriteFd, data, count); }

bool StreamCarrier() { return !Line.HungUp.load(); }

void StreamClose() {
  StopReceiver();
  GiveBackModes();
}
}  // namespace

bool OpenStreamLine(LineDevice& device, Text& reason) {
  int flags = fcntl(Line.WriteFd, F_GETFL);
  if (flags < 0 || fcntl(Line.ReadFd, F_GETFL) < 0) {
    reason = SystemReason(errno);
    return false;
  }
  if (Line.Kind == LineKind::Stdio) {
    MakeRaw(Line.SavedTty[0], Line.ReadFd);
    MakeRaw(Line.SavedTty[1], Line.WriteFd);
  }
  // Writes never block the door: a full line is waited for with poll.
  Line.SavedWriteFlags = flags;
  fcntl(Line.WriteFd, F_SETFL, flags | O_NONBLOCK);
  if (!StartReceiver(reason)) {
    GiveBackModes();
    return false;
  }
  device = LineDevice{};
  device.Write = StreamWrite;
  device.Wait = WaitOnLine;
  device.Carrier = StreamCarrier;
  device.Close = StreamClose;
  device.RoomAgain = LineRoomAgain;
  device.CatchUp = LineCatchUp;
  return true;
}
