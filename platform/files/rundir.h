// The run directory, where every running door keeps its console socket:
// SAGEPOST_RUN_DIR if set, else $XDG_RUNTIME_DIR/sagepost, else
// /tmp/sagepost-UID. Only a real directory that its owner alone may enter is
// used: a symbolic link, one of another user, or one open to group or others
// is refused.
#pragma once
#include <cstddef>

#include "platform/files/files.h"

struct RunDirectory {
  char Path[PathCapacity] = "";  // absolute
};

// The path by the rule above, made absolute against the current directory.
// False when it does not fit.
bool RunDirectoryPath(RunDirectory& dir);
// The same rule for given values (nullptr or empty: unset).
bool RunDirectoryPathFrom(const char* runDir, const char* xdgRuntimeDir, unsigned uid, const char* cwd,
                          RunDirectory& dir);

// Where a sysop's --nodes and --attach look: SAGEPOST_RUN_DIR alone when it
// is set, else the $XDG_RUNTIME_DIR one and the /tmp one of the same user,
// since a door that a BBS starts often has no XDG_RUNTIME_DIR while the
// sysop's login has one. How many (1 or 2); 0 when a path does not fit.
constexpr int MaxRunDirectories = 2;
int RunDirectoriesToLookIn(RunDirectory (&dirs)[MaxRunDirectories]);
int RunDirectoriesToLookInFrom(const char* runDir, const char* xdgRuntimeDir, unsigned uid, const char* cwd,
                               RunDirectory (&dirs)[MaxRunDirectories]);

enum class RunDirectoryProblem {
  None,
  Missing,
  NotDirectory,
  SymbolicLink,
  NotOwned,
  OpenToOthers,
  CannotCreate,  // with the system's error
};

// Checks the directory, making it with mode 0700 first when create is set
// and it is missing. anyOwner: a directory of another user is good too (root
// looking at another user's doors). error: the system's error number, if any.
RunDirectoryProblem CheckRunDirectory(const RunDirectory& dir, bool create, bool anyOwner, int& error);
// "is a symbolic link", "is open to group or others", ...
const char* RunDirectoryProblemText(RunDirectoryProblem problem);

// sagepost-PID.sock in the directory; false when the path is too long for a
// socket's address.
bool ConsoleSocketPath(const RunDirectory& dir, long pid, char* out, size_t capacity);
// The PID of a name of the form sagepost-PID.sock, else 0.
long PidOfSocketName(const char* name);

// The /tmp run directories of other users, which a sysop who finds no door
// of his own is told of: each /tmp/sagepost-UID that is a directory owned by
// that UID, not this user's. How many were found (at most room are kept).
struct OtherRunDirectory {
  char Path[64];
  unsigned Owner;
};
int OtherUsersRunDirectories(OtherRunDirectory* found, int room);

// Removes what doors killed outright left behind: each sagepost-PID.sock of
// the directory that is a socket of this user, whose process does not run,
// and that refuses a connection. Anything else stays. How many went.
int RemoveDeadDoorSockets(const RunDirectory& dir);
