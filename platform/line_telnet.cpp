// A telnet socket (telnet:N): libtelnet takes the telnet commands out of what
// the caller sends and answers option negotiation; on the way out it doubles
// 0xFF. The door echoes, suppresses go-ahead and accepts binary. The library
// is loaded with the first telnet line, so a door on any other line never maps it.
#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <libtelnet.h>
#include <mutex>
#include <unistd.h>

#include "platform/line_os.h"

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

const telnet_telopt_t Options[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

// The receiver decodes on its own telnet object; the main line encodes on
// another, so neither touches the other's state.
telnet_t* Receiving = nullptr;
telnet_t* Sending = nullptr;

// Writes to the socket from both sides go under this lock. The receiver's
// answers to negotiation wait in Control until the main line's output stands
// at a whole byte (no half of a doubled 0xFF on the line).
std::mutex WriteLock;
uint8_t Control[512];
int ControlCount = 0;
bool HalfIacSent = false;

constexpr int Chunk = 2048;
uint8_t Encoded[2 * Chunk];
int EncodedCount = 0;

// Under WriteLock: 1 when Control is out, 0 when some waits, -1 when gone.
int SendControl() {
  while (ControlCount > 0) {
    int w = WriteSome(Line.WriteFd, Control, ControlCount);
    if (w <= 0) return w;
    std::memmove(Control, Control + w, static_cast<size_t>(ControlCount - w));
    ControlCount -= w;
  }
  return 1;
}

void OnReceivingEvent(telnet_t*, telnet_event_t* ev, void*) {
  if (ev->type == TELNET_EV_DATA) {
    Line.Events.Received(reinterpret_cast<const uint8_t*>(ev->data.buffer), static_cast<int>(ev->data.size));
  } else if (ev->type == TELNET_EV_SEND) {
    std::lock_guard<std::mutex> lock(WriteLock);
    size_t room = sizeof Control - static_cast<size_t>(ControlCount);
    size_t n = ev->data.size < room ? ev->data.size : room;
    std::memcpy(Control + ControlCount, ev->data.buffer, n);
    ControlCount += static_cast<int>(n);
    if (!HalfIacSent) SendControl();
  }
}

void OnSendingEvent(telnet_t*, telnet_event_t* ev, void*) {
  if (ev->type != TELNET_EV_SEND) return;
  size_t room = sizeof Encoded - static_cast<size_t>(EncodedCount);
  size_t n = ev->data.size < room ? ev->data.size : room;
  std::memcpy(Encoded + EncodedCount, ev->data.buffer, n);
  EncodedCount += static_cast<int>(n);
}

void Decode(const uint8_t* data, int count) {
  Libtelnet.Recv(Receiving, reinterpret_cast<const char*>(data), static_cast<size_t>(count));
}

int TelnetWrite(const uint8_t* data, int count) {
  std::lock_guard<std::mutex> lock(WriteLock);
  if (HalfIacSent) {
    const uint8_t iac = TELNET_IAC;
    int w = WriteSome(Line.WriteFd, &iac, 1);
    if (w <= 0) return w;
    HalfIacSent = false;
  }
  int c = SendControl();
  if (c <= 0) return c;
  int chunk = count < Chunk ? count : Chunk;
  EncodedCount = 0;
  Libtelnet.Send(Sending, reinterpret_cast<const char*>(data), static_cast<size_t>(chunk));
  int w = WriteSome(Line.WriteFd, Encoded, EncodedCount);
  if (w <= 0) return w;
  // Which of the door's bytes are out: a 0xFF is two bytes on the line.
  int taken = 0;
  for (int e = 0; taken < chunk && e < w; ++taken) {
    int len = data[taken] == TELNET_IAC ? 2 : 1;
    if (e + len > w) HalfIacSent = true;
    e += len;
  }
  return taken;
}

bool TelnetCarrier() { return !Line.HungUp.load(); }

void TelnetClose() {
  StopReceiver();
  {
    std::lock_guard<std::mutex> lock(WriteLock);
    if (HalfIacSent) {
      const uint8_t iac = TELNET_IAC;
      WriteSome(Line.WriteFd, &iac, 1);
    }
    HalfIacSent = false;
    ControlCount = 0;
  }
  Libtelnet.Free(Receiving);
  Libtelnet.Free(Sending);
  Receiving = Sending = nullptr;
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
  Receiving = Libtelnet.Init(Options, OnReceivingEvent, 0, nullptr);
  Sending = Libtelnet.Init(Options, OnSendingEvent, 0, nullptr);
  if (Receiving == nullptr || Sending == nullptr) {
    reason = SystemReason(ENOMEM);
    return false;
  }
  Line.SavedWriteFlags = flags;
  fcntl(Line.WriteFd, F_SETFL, flags | O_NONBLOCK);
  ControlCount = 0;
  HalfIacSent = false;
  Libtelnet.Negotiate(Receiving, TELNET_WILL, TELNET_TELOPT_ECHO);
  Libtelnet.Negotiate(Receiving, TELNET_WILL, TELNET_TELOPT_SGA);
  Libtelnet.Negotiate(Receiving, TELNET_WILL, TELNET_TELOPT_BINARY);
  Line.Decode = Decode;
  if (!StartReceiver(reason)) {
    TelnetClose();
    return false;
  }
  device = LineDevice{};
  device.Write = TelnetWrite;
  device.Wait = WaitOnLine;
  device.Carrier = TelnetCarrier;
  device.Close = TelnetClose;
  return true;
}
