// A serial device through termios: raw, 8N1, RTS/CTS, XON/XOFF with any
// byte resuming, the rate the divisor gives, RTS cleared and DTR left raised
// at the end (HUPCL off). Carrier is DCD where the device has modem lines; a
// pseudo-terminal has it until it hangs up. A serial line the BBS hands over
// on a descriptor is driven the same way and given back as it came.
#include <cerrno>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/base/descriptor.h"
#include "platform/line/line_os.h"

namespace {
speed_t StandardRate(int32_t rate) {
  switch (rate) {
    case 50: return B50;
    case 75: return B75;
    case 110: return B110;
    case 150: return B150;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 1800: return B1800;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B0;
  }
}

int SerialWrite(const uint8_t* data, int count) { return WriteSome(Line.WriteFd, data, count); }

bool SerialCarrier() {
  if (Line.HungUp.load()) return false;
  if (!Line.ModemLines) return true;
  int bits = 0;
  if (ioctl(Line.ReadFd, TIOCMGET, &bits) != 0) return false;
  return (bits & TIOCM_CAR) != 0;
}

bool SerialClearToSend() {
  if (!Line.ModemLines) return true;
  int bits = 0;
  return ioctl(Line.ReadFd, TIOCMGET, &bits) != 0 || (bits & TIOCM_CTS) != 0;
}

int SerialUnsent() {
  int queued = 0;
  return ioctl(Line.WriteFd, TIOCOUTQ, &queued) == 0 ? queued : 0;
}

void SerialSetFormat(int32_t rate, int lineControl) {
  termios t{};
  if (tcgetattr(Line.ReadFd, &t) != 0) return;
  if (lineControl >= 0) {
    static constexpr tcflag_t sizes[4] = {CS5, CS6, CS7, CS8};
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD);
    t.c_cflag |= sizes[lineControl & 3];
    if ((lineControl & 0x04) != 0) t.c_cflag |= CSTOPB;
    if ((lineControl & 0x08) != 0) t.c_cflag |= PARENB;
    if ((lineControl & 0x08) != 0 && (lineControl & 0x10) == 0) t.c_cflag |= PARODD;
  }
  speed_t standard = StandardRate(rate);
  if (rate > 0 && standard != B0) {
    cfsetispeed(&t, standard);
    cfsetospeed(&t, standard);
  }
  tcsetattr(Line.ReadFd, TCSANOW, &t);
  if (rate > 0 && standard == B0) SetOtherRate(Line.ReadFd, rate);
}

// A line the BBS handed over goes back as it came, the BBS's modes and
// flags restored, except that HUPCL stays off: if the door's copy is the
// last one to close, DTR still stays raised and the modem keeps the caller.
// The descriptor is the BBS's: the door never closes it, nor touches RTS.
[[gnu::cold]] void GiveBackHandedLine() {
  termios t = Line.HandedModes;
  t.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
  tcsetattr(Line.ReadFd, TCSANOW, &t);
  if (Line.SavedWriteFlags >= 0) fcntl(Line.ReadFd, F_SETFL, Line.SavedWriteFlags);
  Line.SavedWriteFlags = -1;
}

void SerialClose() {
  StopReceiver();
  if (!Line.OwnsFd) {
    GiveBackHandedLine();
    Line.ReadFd = Line.WriteFd = -1;
    return;
  }
  if (Line.ModemLines) {
    int rts = TIOCM_RTS;
    ioctl(Line.ReadFd, TIOCMBIC, &rts);
  }
  // What the device still holds here is what the door's send gave up on (a
  // line held by XOFF or a low CTS at the door's end): it goes now, or the
  // close would sit out the driver's closing wait for it. HUPCL is off, so
  // the close leaves DTR up and the modem keeps the caller for the BBS.
  tcflush(Line.ReadFd, TCOFLUSH);
  close(Line.ReadFd);
  Line.ReadFd = Line.WriteFd = -1;
}

// Raw 8N1 with both kinds of flow control and the modem lines in charge;
// false with the system's reason.
bool SetSerialModes(int fd, termios t, Text& reason) {
  int bits = 0;
  Line.ModemLines = ioctl(fd, TIOCMGET, &bits) == 0;
  cfmakeraw(&t);
  // The kernel does XON/XOFF: an XOFF stops the transmitter at once, with
  // whatever it still holds, and any byte from the caller starts it again.
  t.c_iflag &= ~static_cast<tcflag_t>(IXOFF);
  t.c_iflag |= IXON | IXANY;
  t.c_cc[VSTART] = 0x11;
  t.c_cc[VSTOP] = 0x13;
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | HUPCL);
  t.c_cflag |= CS8 | CREAD | CRTSCTS;
  // With modem lines, a dropped DCD hangs the device up, which wakes the
  // receiver at once; without them the line is local by nature.
  if (Line.ModemLines)
    t.c_cflag &= ~static_cast<tcflag_t>(CLOCAL);
  else
    t.c_cflag |= CLOCAL;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSANOW, &t) != 0) {
    reason = SystemReason(errno);
    return false;
  }
  if (Line.ModemLines) {
    int raise = TIOCM_DTR | TIOCM_RTS;
    ioctl(fd, TIOCMBIS, &raise);
  }
  return true;
}

void SerialDevice(LineDevice& device) {
  device = LineDevice{};
  device.Write = SerialWrite;
  device.Wait = WaitOnLine;
  device.Carrier = SerialCarrier;
  device.SetFormat = SerialSetFormat;
  device.Close = SerialClose;
  device.RoomAgain = LineRoomAgain;
  device.CatchUp = LineCatchUp;
  device.ClearToSend = SerialClearToSend;
  device.Unsent = SerialUnsent;
}
}  // namespace

bool OpenSerialDevice(const Text& path, LineDevice& device, Text& reason) {
  Descriptor fd(open(CString(path).Chars, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  termios t{};
  if (!fd.Open() || tcgetattr(fd.Get(), &t) != 0) {
    reason = SystemReason(errno);
    return false;
  }
  if (!SetSerialModes(fd.Get(), t, reason)) return false;
  // The receiver reads the device from here on; it is the line's to close.
  Line.ReadFd = Line.WriteFd = fd.Get();
  if (!StartReceiver(reason)) {
    Line.ReadFd = Line.WriteFd = -1;
    return false;
  }
  fd.Release();
  Line.OwnsFd = true;
  SerialDevice(device);
  return true;
}

[[gnu::cold]] bool OpenSerialDescriptor(int fd, LineDevice& device, Text& reason) {
  int flags = fcntl(fd, F_GETFL);
  termios t{};
  if (flags < 0 || tcgetattr(fd, &t) != 0) {
    reason = SystemReason(errno);
    return false;
  }
  Line.HandedModes = t;
  Line.ReadFd = Line.WriteFd = fd;
  Line.OwnsFd = false;
  // Writes never block the door; the flags are the BBS's again at the end.
  Line.SavedWriteFlags = flags;
  if (!SetSerialModes(fd, t, reason) || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0 || !StartReceiver(reason)) {
    if (reason.Empty()) reason = SystemReason(errno);
    GiveBackHandedLine();
    Line.ReadFd = Line.WriteFd = -1;
    return false;
  }
  SerialDevice(device);
  return true;
}
