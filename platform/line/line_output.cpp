// A line that only carries output, to standard output: the board written out
// for a bulletin or a script goes through the driver exactly as a caller's
// screen does, and lands in a file or a pipe. Nothing is read from it, and
// no call runs it (its code is cold, laid out apart).
#include <cerrno>
#include <cstdlib>
#include <poll.h>
#include <unistd.h>

#include "platform/line/line.h"

namespace {
// Takes everything, waiting as a file or a pipe needs: a byte the driver
// gave up on would be a hole in the file. -1 once the output cannot be
// written (a full disk, a closed pipe).
[[gnu::cold]] int OutputWrite(const uint8_t* data, int count) {
  int done = 0;
  while (done < count) {
    ssize_t n = write(STDOUT_FILENO, data + done, static_cast<size_t>(count - done));
    if (n > 0) {
      done += static_cast<int>(n);
    } else if (n < 0 && errno == EAGAIN) {
      pollfd p{STDOUT_FILENO, POLLOUT, 0};
      poll(&p, 1, -1);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return -1;
    }
  }
  return done;
}

// Write never leaves anything, so there is never anything to wait for.
[[gnu::cold]] void OutputWait(bool, int) {}
[[gnu::cold]] bool OutputCarrier() { return true; }
[[gnu::cold]] void OutputClose() {}

[[gnu::cold]] bool OpenOutputLine(const LineChoice&, const Text&, const LineEvents&, LineDevice& device, Text&) {
  device = LineDevice{};
  device.Write = OutputWrite;
  device.Wait = OutputWait;
  device.Carrier = OutputCarrier;
  device.Close = OutputClose;
  return true;
}
}  // namespace

void UseStandardOutputLine() {
  unsetenv("SAGEPOST_LINE");
  unsetenv("SAGEPOST_CHARSET");
  SetLineOpener(OpenOutputLine);
}
