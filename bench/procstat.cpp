#include "procstat.h"

#include <dirent.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

ProcessTimes ReadProcessTimes(pid_t pid) {
  ProcessTimes t;
  std::string base = "/proc/" + std::to_string(pid);
  {
    std::ifstream in(base + "/stat");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Fields after the command name, which is in parentheses and may hold blanks.
    size_t close = all.rfind(')');
    if (close != std::string::npos) {
      std::istringstream f(all.substr(close + 2));
      std::string field;
      uint64_t utime = 0, stime = 0;
      for (int i = 3; f >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) {
          stime = std::stoull(field);
          break;
        }
      }
      t.Ticks = utime + stime;
    }
  }
  DIR* tasks = opendir((base + "/task").c_str());
  if (!tasks) return t;
  while (dirent* e = readdir(tasks)) {
    if (e->d_name[0] == '.') continue;
    ++t.Threads;
    std::string task = base + "/task/" + e->d_name;
    std::ifstream sched(task + "/schedstat");
    uint64_t run = 0;
    if (sched >> run) t.RunNanos += run;
    std::ifstream status(task + "/status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) t.Wakeups += std::stoull(line.substr(24));
  }
  closedir(tasks);
  return t;
}
