#include "platform/files/host.h"

#include <cstring>
#include <sys/utsname.h>

HostAnswers QueryHost() {
  // No DOS services answer here: the DOS checks read as absent.
  HostAnswers a;
  utsname u{};
  a.LinuxKernel = uname(&u) == 0 && std::strcmp(u.sysname, "Linux") == 0;
  return a;
}
