// The caller's line: the door's serial port driver. The rest of the door
// sees only these operations; what carries the bytes (a serial device, the
// door's standard input/output, an inherited socket, a telnet socket, a
// serial line on an inherited descriptor) is the line it is opened on.
#pragma once
#include <cstdint>
#include "platform/base/text.h"
#include "platform/line/line.h"
#include "serial/cursorreport.h"
#include "serial/uart.h"

// Opens the line: on a com line the device of COM1-COM4 (nothing for another
// port number), the COM port's interrupt line being nonstandardIrq (0: its
// standard one); any other line whatever the port number. Does nothing when
// already open. False when the line cannot be had, with what set-up is to
// report (without its mark): an unknown SAGEPOST_LINE or SAGEPOST_CHARSET, a
// device that cannot be opened.
bool OpenPort(const LineChoice& line, int16_t portNumber, int16_t nonstandardIrq, Text& problem);
void SetLineParameters(int32_t speed, int16_t dataBits, int16_t parity, int16_t stopBits);
// Sends what is still gathered, then closes; RTS is cleared, DTR stays raised.
void ClosePort();
bool PortOpen();

bool ByteWaiting();
// A byte the line has already handed over waits; unlike ByteWaiting, the
// line itself is not looked at.
bool ByteReceived();
// The oldest received byte; 255 when none is waiting.
uint8_t ReadByte();
bool CarrierPresent();

// Output is gathered and written in larger pieces: when the gathering buffer
// is full, before every sleep, on FlushOutput and at ClosePort. Bytes keep
// their order; a line paused by XOFF holds the door at that send until the
// caller's next byte; a line that is gone drops them and never blocks the door.
// While a send is held (paused, or the line takes nothing), the held hook
// runs after each of its sleeps, told whether the hold has just begun: the
// upper part watches the call's limits there, and may end the door.
void SendByte(uint8_t b);
void SendString(const Text& s);
// A sequence of the door's own that leaves the colour as it is (a cursor move).
void SendSequence(const Text& s);
// Writes out whatever output is still gathered.
void FlushOutput();
// Writes what the line takes at once and leaves the rest, and any wait for
// the line, to the next flush.
void SendWhatTheLineTakes();
void SetSendHeldHook(void (*hook)(bool holdBegins));
// The door is ending: what the line has not taken within milliseconds of
// now is given up, and the held hook runs no more. The first call counts;
// ClosePort gives a close that comes without one EndingSendMilliseconds.
constexpr int EndingSendMilliseconds = 5000;
void GiveUpSendsAfter(int milliseconds);

// The colour the caller's terminal has, as far as the line knows: the
// attribute whose sequence SendColour sent last, or -1 when it is not known.
// It is forgotten when anything goes out that a terminal may take as more
// than characters and line moves (any control byte but CR, LF and BS, DEL,
// and on a CP437 line the bytes 0x80-0x9F), when the line drops a byte it
// could not send, and on ForgetCallerColour (what the door sends that it
// did not compose itself and that a terminal may still act on, such as
// a RIPscrip command).
void SendColour(int attribute, const Text& sequence);
int CallerColour();
void ForgetCallerColour();
// With false the line keeps no colour (each colour is sent as though the
// terminal had another one): the byte stream of a door that remembers none,
// for comparing screens.
void RememberCallerColour(bool remember);

// SAGEPOST_CHARSET=auto on an open line: the caller's terminal is to be
// asked which character set it shows.
bool CharsetToDetect();
// The caller's line carries UTF-8 from now on (or CP437 again).
void UseUtf8(bool utf8);
// The next count (up to 2 are kept) cursor position reports are taken out of
// the caller's input, never read as keys, until the moment until (steady
// clock: the end of the asker's window and of the late answers still on
// their way); then the catcher stands aside. Asking again, or
// StopCatchingCursorReports, ends the catch at once.
void CatchCursorReports(int count, int64_t until);
// A cursor report asked for from now on belongs to whoever asks for it.
void StopCatchingCursorReports();
// How many of them have come; the first ones (up to room) are copied out.
int CursorReportsCaught(CursorReport* reports, int room);

// What the driver holds of the port: the COM port's address and interrupt
// line, the divisor latch and line control value last set, the XOFF pause.
PortAddress PortAddressInUse();
uint16_t PortDivisor();
uint8_t PortLineControl();
bool OutputPaused();
// Received bytes that found the ring full, since the program started: none
// while the receiver takes no more than the room it is offered.
uint32_t ReceivedBytesDropped();
