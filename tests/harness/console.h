// Sysop consoles of a running door: `sagepost --nodes` and `sagepost
// --attach` as further runs of the binary in the door's run directory, and a
// raw peer on the door's console socket for what no sagepost would send.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "harness/door.h"

// The door's socket, sagepost-PID.sock in its run directory.
std::string SocketPathOf(const Door& door);

// A console run in the door's run directory: args after the program name,
// the console's terminal a pty of 80x25 on its standard input and output.
DoorOptions ConsoleOptions(const Door& door, const std::vector<std::string>& args);

struct CommandOutput {
  int Exit = -1;
  std::string Out, Err;
};
// Runs the binary with args (standard output a pipe) to its end, reading
// the door's output meanwhile. extra: further options (environment, user).
CommandOutput RunConsoleBinary(const std::string& binary, Door& door, const std::vector<std::string>& args,
                               const DoorOptions& extra);
// Runs the binary with args as the run of door itself (not yet started), in
// its working directory, headless, to its end: a command as cron runs it.
CommandOutput RunCommandBinary(const std::string& binary, Door& door, const std::vector<std::string>& args,
                               const DoorOptions& extra);
#ifdef SAGEPOST_BINARY
inline CommandOutput RunCommand(Door& door, const std::vector<std::string>& args,
                                const DoorOptions& extra = DoorOptions{}) {
  return RunCommandBinary(SAGEPOST_BINARY, door, args, extra);
}
inline CommandOutput RunConsoleCommand(Door& door, const std::vector<std::string>& args,
                                       const DoorOptions& extra = DoorOptions{}) {
  return RunConsoleBinary(SAGEPOST_BINARY, door, args, extra);
}
#endif

// A raw peer: a connection to the socket, made as the given user (-1: as
// the test) while keeping the right to pass the run directory's permissions,
// so that the door's own check of its peer is what decides. -1 on failure.
int ConnectRaw(const std::string& socketPath, int asUser = -1);
// A frame as the wire carries it.
std::string FrameBytes(uint8_t type, const std::string& body);
std::string HelloFrame(uint16_t version, uint8_t purpose);
// Writes what the socket takes; false when the door has closed it.
bool WriteRaw(int fd, const std::string& bytes);
struct RawAnswer {
  std::string Bytes;
  bool Closed = false;  // the door closed the connection
};
// Reads until the door closes the connection, nothing comes for quietMs, or
// (when given) want bytes have come.
RawAnswer ReadRaw(int fd, int quietMs = 1000, size_t want = 0);
