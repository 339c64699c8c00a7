// The receiver that runs beside the main line: it reads what the caller
// sends and hands it to the driver.
#include "platform/line/line.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/base/descriptor.h"
#include "platform/base/mutex.h"
#include "platform/line/line_os.h"
#include "platform/runtime/idle.h"

OsLine Line;

namespace {
void DrainNews() {
  uint64_t n;
  while (read(Line.NewsFd, &n, sizeof n) > 0) {
  }
}

void Deliver(const uint8_t* data, int count) {
  if (Line.Decode != nullptr)
    Line.Decode(data, count);
  else
    Line.Events.Received(data, count);
}

enum class ReadResult { Nothing, Delivered, NoRoom, Gone };

// Whoever reads the line holds this: the receiver, or the main line while it
// sleeps. One reader at a time keeps the bytes, and the decoders' state, in order.
Mutex ReadLock;
uint8_t MainLineBuffer[1024];

void DrainKicks() {
  uint64_t n;
  while (read(Line.KickFd, &n, sizeof n) > 0) {
  }
}

// Under ReadLock: how much the driver can take now. At none the line is
// marked starved first and asked again, so that room made meanwhile is seen
// here or by the main line's RoomAgain.
int RoomNow(size_t size) {
  int room = Line.Events.Room != nullptr ? Line.Events.Room() : static_cast<int>(size);
  if (room <= 0) {
    Line.Starved.store(true);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    room = Line.Events.Room();
    if (room > 0) Line.Starved.store(false);
  }
  return room < static_cast<int>(size) ? room : static_cast<int>(size);
}

void NoteGone() {
  Line.HungUp.store(true);
  Line.Events.HungUp();
}

// Reads what the line holds now, as much as the driver has room for,
// without waiting for more.
ReadResult ReadAvailable(uint8_t* buf, size_t size) {
  std::lock_guard<Mutex> hold(ReadLock);
  if (Line.HungUp.load()) return ReadResult::Gone;
  int room = RoomNow(size);
  if (room <= 0) return ReadResult::NoRoom;
  ssize_t n;
  if (Line.ReadsSocket) {
    n = recv(Line.ReadFd, buf, static_cast<size_t>(room), MSG_DONTWAIT);
  } else {
    pollfd p{Line.ReadFd, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return ReadResult::Nothing;  // the other reader took it
    n = (p.revents & POLLNVAL) != 0 ? -1 : read(Line.ReadFd, buf, static_cast<size_t>(room));
  }
  if (n > 0) {
    Deliver(buf, static_cast<int>(n));
    return ReadResult::Delivered;
  }
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return ReadResult::Nothing;
  // End of input or a failed read: the caller has gone.
  NoteGone();
  return ReadResult::Gone;
}

// The main line's own read, when its sleep finds the caller's bytes waiting.
// A line that has gone stays readable, and so does one whose bytes wait for
// room: the sleep stops looking at it (RoomAgain looks again).
void ReadFromMainLine(int fd, short) {
  ReadResult got = ReadAvailable(MainLineBuffer, sizeof MainLineBuffer);
  if (got == ReadResult::Gone || got == ReadResult::NoRoom) {
    IdleUnwatch(fd);
    MainLineAway();  // the receiver watches for room and the hang-up
  } else {
    Line.MainReads.store(true);
  }
}

void* ReceiverMain(void*) {
  uint8_t buf[1024];
  for (;;) {
    bool room = !Line.Starved.load();
    bool output = Line.HasOutput != nullptr && Line.HasOutput();
    // While the main line reads, the receiver looks at the line no more; a
    // kick tells it when the main line has gone to sleep elsewhere.
    int readFd = Line.MainReads.load() ? -1 : Line.ReadFd;
    pollfd fds[4] = {{Line.StopFd, POLLIN, 0},
                     {Line.KickFd, POLLIN, 0},
                     {readFd, static_cast<short>(room ? POLLIN : 0), 0},
                     {Line.WriteFd, POLLOUT, 0}};
    int r = poll(fds, output ? 4 : 3, -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents != 0) return nullptr;
    if (fds[1].revents != 0) DrainKicks();
    if (output && fds[3].revents != 0) Line.PushOutput();
    if (fds[2].revents == 0) continue;
    if (!room) {
      // Only a hang-up wakes a line whose bytes wait for room.
      if ((fds[2].revents & (POLLHUP | POLLERR | POLLNVAL)) == 0) continue;
      std::lock_guard<Mutex> hold(ReadLock);
      if (!Line.HungUp.load()) NoteGone();
      break;
    }
    ReadResult got = ReadAvailable(buf, sizeof buf);
    if (got == ReadResult::Delivered) PostNews();
    if (got == ReadResult::Gone) break;
  }
  if (!Line.HungUp.exchange(true)) Line.Events.HungUp();
  PostNews();
  return nullptr;
}
}  // namespace


Text SystemReason(int error) { return Text(std::strerror(error)); }

void PostNews() {
  WakeIdle();  // first: the main line's wake-up is what a waiting caller feels
  uint64_t one = 1;
  ssize_t ignored = write(Line.NewsFd, &one, sizeof one);
  (void)ignored;
}

void KickReceiver() {
  uint64_t one = 1;
  ssize_t ignored = write(Line.KickFd, &one, sizeof one);
  (void)ignored;
}

namespace {
// Termination signals belong to the main line, whose waits they end. The
// system's error when no thread can be had; the door goes on meanwhile, its
// main line reading the line in its waits, and asks again at the next sleep.
int RunReceiverThread() {
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  int error = pthread_create(&Line.Receiver, nullptr, ReceiverMain, nullptr);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  Line.ReceiverRuns = error == 0;
  return error;
}
}  // namespace

void MainLineAway() {
  bool mainRead = Line.MainReads.exchange(false);
  // The receiver is first needed when the main line sleeps where it does not
  // read the line: until then a node has no thread, nor its stack, to keep.
  if (!Line.ReceiverRuns)
    RunReceiverThread();
  else if (mainRead)
    KickReceiver();
}

void LineRoomAgain() {
  // Pairs with RoomNow: the room just made is seen, or the mark is.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (!Line.Starved.load(std::memory_order_relaxed) || !Line.Starved.exchange(false)) return;
  KickReceiver();
  if (!Line.HungUp.load()) IdleWatch(Line.ReadFd, POLLIN, ReadFromMainLine);
}

void LineCatchUp() {
  if (Line.NewsFd < 0 || Line.ReceiverRuns || Line.MainReads.load()) return;
  ReadResult got = ReadAvailable(MainLineBuffer, sizeof MainLineBuffer);
  if (got == ReadResult::Gone || got == ReadResult::NoRoom) MainLineAway();  // the receiver takes over
}

bool StartReceiver(Text& reason) {
  Descriptor news(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  Descriptor stop(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  Descriptor kick(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  Line.Starved.store(false);
  Line.MainReads.store(false);
  // A socket is read without waiting whatever its flags; another line is
  // looked at first, since the other reader may have taken its bytes.
  int type = 0;
  socklen_t typeSize = sizeof type;
  Line.ReadsSocket = getsockopt(Line.ReadFd, SOL_SOCKET, SO_TYPE, &type, &typeSize) == 0;
  if (!news.Open() || !stop.Open() || !kick.Open()) {
    reason = SystemReason(errno);
    return false;
  }
  Line.NewsFd = news.Get();
  Line.StopFd = stop.Get();
  Line.KickFd = kick.Get();
  // A line with output of its own to push (telnet's answers) has its
  // receiver at once; another, when the main line first sleeps unwatched.
  if (Line.HasOutput != nullptr) {
    int error = RunReceiverThread();
    if (error != 0) {
      Line.NewsFd = Line.StopFd = Line.KickFd = -1;
      reason = SystemReason(error);
      return false;
    }
  }
  // The line's own from here on, closed by StopReceiver.
  news.Release();
  stop.Release();
  kick.Release();
  IdleWatch(Line.ReadFd, POLLIN, ReadFromMainLine);
  SetUnwatchedSleepHook(MainLineAway);
  return true;
}

void StopReceiver() {
  IdleUnwatch(Line.ReadFd);
  SetUnwatchedSleepHook(nullptr);
  if (Line.ReceiverRuns) {
    uint64_t one = 1;
    ssize_t ignored = write(Line.StopFd, &one, sizeof one);
    (void)ignored;
    pthread_join(Line.Receiver, nullptr);
    Line.ReceiverRuns = false;
  }
  if (Line.NewsFd >= 0) close(Line.NewsFd);
  if (Line.StopFd >= 0) close(Line.StopFd);
  if (Line.KickFd >= 0) close(Line.KickFd);
  Line.NewsFd = Line.StopFd = Line.KickFd = -1;
}

int WriteSome(int fd, const uint8_t* data, int count) {
  ssize_t w = write(fd, data, static_cast<size_t>(count));
  if (w >= 0) return static_cast<int>(w);
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
  return -1;  // EPIPE, a reset, a hang-up: the carrier is gone
}

void WaitOnLine(bool wantWrite, int timeoutMilliseconds) {
  MainLineAway();  // the receiver's news is what this waits for
  pollfd fds[2];
  nfds_t n = 0;
  fds[n++] = pollfd{Line.NewsFd, POLLIN, 0};
  if (wantWrite) fds[n++] = pollfd{Line.WriteFd, POLLOUT, 0};
  if (poll(fds, n, timeoutMilliseconds) > 0 && (fds[0].revents & POLLIN) != 0) DrainNews();
}

