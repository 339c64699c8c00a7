// What the console tests share: a door with a network caller and no local
// terminal, as a Linux BBS starts it, and the checks that it still serves
// its caller.
#pragma once
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "harness/console.h"
#include "harness/files.h"
#include "harness/remote.h"

using namespace std::string_literals;

inline const std::string RipProbe = "\x1B[!\b \b\b \b\b \b";

// The first line of a listing of doors.
inline const std::string ListingHeader =
    "PID     CALLER                   LINE        MINUTES            DOING  DIRECTORY\n";

// DOOR.SYS for John Caller with 60 minutes, on COM2 or a network line, and node1.cfg.
inline void WriteCallerFiles(const Door& door, bool com = false) {
  WriteCallerDropFile(door, com ? CallerLine::Com : CallerLine::Fd);
}

// A caller on an inherited socket, fd:5; no terminal for the sysop.
inline DoorOptions HeadlessCallerOptions() {
  DoorOptions o = CallerOptions(CallerLine::Fd, Transport::SocketPair);
  o.Local = LocalTerminal::None;
  return o;
}

inline size_t CountOf(const std::string& hay, const std::string& needle) {
  size_t n = 0;
  for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
  return n;
}

// The board's first pass up to the add question (the RIP probe answered by a key).
inline bool AtAddQuestion(Door& door) {
  Screen& c = door.Caller.View;
  if (!WaitUntil(door, [&] { return CountOf(c.Received, RipProbe) >= 1; })) return false;
  Type(door, Side::Caller, "\x7F");
  if (!WaitForText(door, Side::Caller, 22, "Would You like to Add, John Caller")) return false;
  Settle(door);
  return true;
}

// The caller's "y" is answered with the next question.
inline testing::AssertionResult ServesItsCaller(Door& door) {
  Type(door, Side::Caller, "y");
  if (WaitForText(door, Side::Caller, 0, "Do you want to use your Name")) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "the caller is not served\n" << ScreenDump(door.Caller.View);
}

// A row or a log without its trailing blanks and line ends.
inline std::string Trimmed(const std::string& s) {
  size_t end = s.find_last_not_of(" \r\n");
  return end == std::string::npos ? "" : s.substr(0, end + 1);
}

inline bool IsSocket(const std::string& path) {
  struct stat st{};
  return lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// The entries of a directory, "." and ".." left out.
inline std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

// A raw console, attached: its welcome read.
inline int AttachRaw(const Door& door) {
  int fd = ConnectRaw(SocketPathOf(door));
  if (fd < 0 || !WriteRaw(fd, HelloFrame(1, 2))) return -1;
  RawAnswer a = ReadRaw(fd, 5000, 6);
  if (a.Bytes.rfind(FrameBytes(0x81, "\x01\x00"s), 0) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

#ifdef SAGEPOST_BINARY
inline void StartHeadlessCaller(Door& door, DoorOptions o = HeadlessCallerOptions()) {
  WriteCallerFiles(door);
  StartDoor(door, o);
}
#endif
