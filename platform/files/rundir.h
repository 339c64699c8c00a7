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
