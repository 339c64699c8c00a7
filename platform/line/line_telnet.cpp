// A telnet socket (telnet:N): libtelnet takes the telnet commands out of what
// the caller sends and answers option negotiation; on the way out it doubles
// 0xFF. The door echoes, suppresses go-ahead and accepts binary. A filter in
// front of libtelnet lets through only short subnegotiations of these options.
// The library is loaded with the first telnet line, so a door on any other
// line never maps it.
#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <libtelnet.h>
#include <poll.h>
#include <unistd.h>

#include "platform/runtime/clock.h"
#include "platform/runtime/exitpath.h"
#include "platform/line/line_os.h"
#include "platform/base/mutex.h"
#include "platform/line/telnetfilter.h"
#include "platform/line/telnetoptions.h"

namespace {
struct TelnetLibrary {
  decltype(&telnet_init) Init = nullptr;
  decltype(&telnet_free) Free = nullptr;
  decltype(&telnet_negotiate) Negotiate = nullptr;
  decltype(&telnet_recv) Recv = nullptr;
  decltype(&telnet_send) Send = nullptr;
};
TelnetLibrary Libtelnet;

template <typename F>
bool Find(void* library, const char* name, F& f) {
  f = reinterpret_cast<F>(dlsym(library, name));
  return f != nullptr;
}

bool LoadLibtelnet(Text& reason) {
  if (Libtelnet.Init != nullptr) return true;
  void* library = dlopen(SAGEPOST_LIBTELNET, RTLD_NOW | RTLD_LOCAL);
  TelnetLibrary l;
  if (library == nullptr || !Find(library, "telnet_init", l.Init) || !Find(library, "telnet_free", l.Free) ||
      !Find(library, "telnet_negotiate", l.Negotiate) || !Find(library, "telnet_recv", l.Recv) ||
      !Find(library, "telnet_send", l.Send)) {
    reason = Text(dlerror());
    return false;
  }
  Libtelnet = l;
  return true;
}

}  // namespace

const telnet_telopt_t DoorTelnetOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

bool DoorNegotiates(uint8_t option) {
  for (const telnet_telopt_t* o = DoorTelnetOptions; o->telopt >= 0; ++o)
    if (o->telopt == option) return true;
  return false;
}

namespace {

constexpr int QueueCapacity = 8192;

// The telnet line's state, one record: a door on another line never
// touches its pages.
struct TelnetState {
  // The receiver decodes on its own telnet object; the main line encodes on
  // another, so neither touches the other's state. The filter belongs to
  // whoever reads the line (one at a time).
  telnet_t* Receiving = nullptr;
  telnet_t* Sending = nullptr;
  TelnetFilter Filter;
  uint8_t Filtered[TelnetFilterRoom(1024)] = {};
  // Everything for the socket, the door's encoded bytes and the answers to
  // negotiation alike, goes into this one queue whole and leaves it in
  // order: nothing is cut, nothing is interleaved. Under WriteLock.
  int QueueCount = 0;
  bool QueueGone = false;
  uint8_t Queue[QueueCapacity] = {};
};
TelnetState Telnet;
Mutex WriteLock;

// Under WriteLock: writes what the socket takes now.
void PushQueue() {
  int sent = 0;
  while (sent < Telnet.QueueCount) {
    int w = WriteSome(Line.WriteFd, Telnet.Queue + sent, Telnet.QueueCount - sent);
    if (w < 0) {
      Telnet.QueueGone = true;
      sent = Telnet.QueueCount;
    }
    if (w <= 0) break;
    sent += w;
  }
  if (sent == 0) return;
  std::memmove(Telnet.Queue, Telnet.Queue + sent, static_cast<size_t>(Telnet.QueueCount - sent));
  Telnet.QueueCount -= sent;
}

// Under WriteLock: the socket took nothing for now. Sleeps (without the lock)
// until it takes bytes again; false when the wait is to be given up: the line
// has gone, is closing, or the door is to end.
bool WaitForSocket() {
  if (Telnet.QueueGone || Line.HungUp.load() || TerminationRequested()) return false;
  WriteLock.unlock();
  pollfd fds[2] = {{Line.WriteFd, POLLOUT, 0}, {Line.StopFd, POLLIN, 0}};
  int r = poll(fds, 2, 1000);
  WriteLock.lock();
  return !(r > 0 && fds[1].revents != 0);
}

// An answer to negotiation, whole: it waits for room in the queue (a caller
// who floods the door with requests and reads nothing is held off by the
// socket's own flow control) and is given up whole only when the line ends.
void PutAnswer(const char* data, size_t size) {
  std::lock_guard<Mutex> lock(WriteLock);
  if (size > static_cast<size_t>(QueueCapacity)) return;
  while (Telnet.QueueCount + static_cast<int>(size) > QueueCapacity) {
    PushQueue();
    if (Telnet.QueueCount + static_cast<int>(size) <= QueueCapacity) break;
    if (!WaitForSocket()) return;
  }
  std::memcpy(Telnet.Queue + Telnet.QueueCount, data, size);
  Telnet.QueueCount += static_cast<int>(size);
}

void OnReceivingEvent(telnet_t*, telnet_event_t* ev, void*) {
  if (ev->type == TELNET_EV_DATA)
    Line.Events.Received(reinterpret_cast<const uint8_t*>(ev->data.buffer), static_cast<int>(ev->data.size));
  else if (ev->type == TELNET_EV_SEND)
    PutAnswer(ev->data.buffer, ev->data.size);
}

// The door's own bytes, encoded straight into the queue (the room was
// measured first), under WriteLock.
void OnSendingEvent(telnet_t*, telnet_event_t* ev, void*) {
  if (ev->type != TELNET_EV_SEND) return;
  std::memcpy(Telnet.Queue + Telnet.QueueCount, ev->data.buffer, ev->data.size);
  Telnet.QueueCount += static_cast<int>(ev->data.size);
}

// What is left in the queue goes when the socket takes it: the receiver
// watches for that.
void PushAll() {
  std::lock_guard<Mutex> lock(WriteLock);
  PushQueue();
  if (Telnet.QueueCount > 0) KickReceiver();
}

void TelnetDecode(const uint8_t* data, int count) {
  int n = FilterTelnet(Telnet.Filter, data, count, Telnet.Filtered);
  if (n > 0) Libtelnet.Recv(Telnet.Receiving, reinterpret_cast<const char*>(Telnet.Filtered), static_cast<size_t>(n));
  PushAll();  // the answers to one read go out together
}

bool TelnetHasOutput() {
  std::lock_guard<Mutex> lock(WriteLock);
  return Telnet.QueueCount > 0 && !Telnet.QueueGone;
}

void TelnetPushOutput() {
  std::lock_guard<Mutex> lock(WriteLock);
  PushQueue();
}

// Takes as many of the door's bytes as fit in the queue encoded; 0 when it
// is full for now, -1 when the line is gone.
int TelnetWrite(const uint8_t* data, int count) {
  std::lock_guard<Mutex> lock(WriteLock);
  PushQueue();
  if (Telnet.QueueGone) return -1;
  int room = QueueCapacity - Telnet.QueueCount;
  int taken = 0;
  for (int need = 0; taken < count; ++taken) {
    need += data[taken] == TELNET_IAC ? 2 : 1;
    if (need > room) break;
  }
  if (taken == 0) return 0;
  Libtelnet.Send(Telnet.Sending, reinterpret_cast<const char*>(data), static_cast<size_t>(taken));
  PushQueue();
  if (Telnet.QueueCount > 0) KickReceiver();
  return taken;
}

bool TelnetCarrier() { return !Line.HungUp.load(); }

// What the queue still holds goes out before the socket is given back, as
// far as the caller takes it within a few seconds: a caller who has stopped
// reading does not keep the door alive after its end.
constexpr int DrainMilliseconds = 3000;

void DrainQueue() {
  std::lock_guard<Mutex> lock(WriteLock);
  const int64_t giveUpAt = SteadyMilliseconds() + DrainMilliseconds;
  while (Telnet.QueueCount > 0) {
    PushQueue();
    if (Telnet.QueueCount == 0 || Telnet.QueueGone || Line.HungUp.load() || TerminationRequested()) break;
    int64_t left = giveUpAt - SteadyMilliseconds();
    if (left <= 0) break;
    WriteLock.unlock();
    pollfd p{Line.WriteFd, POLLOUT, 0};
    poll(&p, 1, static_cast<int>(left));
    WriteLock.lock();
  }
  Telnet.QueueCount = 0;
}

void TelnetClose() {
  StopReceiver();
  DrainQueue();
  Libtelnet.Free(Telnet.Receiving);
  Libtelnet.Free(Telnet.Sending);
  Telnet.Receiving = Telnet.Sending = nullptr;
  if (Line.SavedWriteFlags >= 0) fcntl(Line.WriteFd, F_SETFL, Line.SavedWriteFlags);
  Line.SavedWriteFlags = -1;
}
}  // namespace

bool OpenTelnetLine(LineDevice& device, Text& reason) {
  int flags = fcntl(Line.WriteFd, F_GETFL);
  if (flags < 0) {
    reason = SystemReason(errno);
    return false;
  }
  if (!LoadLibtelnet(reason)) return false;
  Telnet.Receiving = Libtelnet.Init(DoorTelnetOptions, OnReceivingEvent, 0, nullptr);
  Telnet.Sending = Libtelnet.Init(DoorTelnetOptions, OnSendingEvent, 0, nullptr);
  if (Telnet.Receiving == nullptr || Telnet.Sending == nullptr) {
    reason = SystemReason(ENOMEM);
    return false;
  }
  Line.SavedWriteFlags = flags;
  fcntl(Line.WriteFd, F_SETFL, flags | O_NONBLOCK);
  Telnet.QueueCount = 0;
  Telnet.QueueGone = false;
  Telnet.Filter = TelnetFilter{};
  Telnet.Filter.Negotiated = DoorNegotiates;
  // The door's offers, in one piece.
  Libtelnet.Negotiate(Telnet.Receiving, TELNET_WILL, TELNET_TELOPT_ECHO);
  Libtelnet.Negotiate(Telnet.Receiving, TELNET_WILL, TELNET_TELOPT_SGA);
  Libtelnet.Negotiate(Telnet.Receiving, TELNET_WILL, TELNET_TELOPT_BINARY);
  {
    std::lock_guard<Mutex> lock(WriteLock);
    PushQueue();  // what the socket does not take now, the receiver pushes
  }
  Line.Decode = TelnetDecode;
  Line.HasOutput = TelnetHasOutput;
  Line.PushOutput = TelnetPushOutput;
  if (!StartReceiver(reason)) {
    TelnetClose();
    return false;
  }
  device = LineDevice{};
  device.Write = TelnetWrite;
  device.Wait = WaitOnLine;
  device.Carrier = TelnetCarrier;
  device.Close = TelnetClose;
  device.RoomAgain = LineRoomAgain;
  device.CatchUp = LineCatchUp;
  return true;
}
