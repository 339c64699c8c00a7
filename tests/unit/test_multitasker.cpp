// Which host the door finds, from the hosts' answers to their checks.
#include <gtest/gtest.h>

#include "serial/multitasker.h"

namespace {

TEST(Multitasker, FirstHostThatAnswersDecides) {
  struct Case {
    const char* Host;
    HostAnswers Answers;
    int16_t Code;
  };
  const Case cases[] = {
      {"plain DOS 6.22", {0xFF, 0x00, 6, 22, false}, HostCode::None},
      {"Windows 3.1 enhanced", {0xFF, 0x03, 6, 22, false}, HostCode::WindowsEnhanced},
      {"older Windows/386 (01h)", {0xFF, 0x01, 5, 0, false}, HostCode::None},
      {"older Windows/386 (FFh)", {0xFF, 0xFF, 5, 0, false}, HostCode::None},
      {"multiplex 80h", {0xFF, 0x80, 5, 0, false}, HostCode::None},
      {"DESQview and Windows", {0x02, 0x03, 6, 22, false}, HostCode::Desqview},
      {"OS/2 2.0", {0xFF, 0x00, 20, 0, false}, HostCode::Os2v20},
      {"OS/2 2.1", {0xFF, 0x00, 20, 10, false}, HostCode::Os2v21},
      {"OS/2 2.3", {0xFF, 0x00, 20, 30, false}, HostCode::Os2v21},
      {"OS/2 1.x", {0xFF, 0x00, 10, 0, false}, HostCode::None},
      {"Linux", {0xFF, 0x00, 0, 0, true}, HostCode::Linux},
  };
  for (const Case& c : cases) EXPECT_EQ(DecideMultitasker(c.Answers), c.Code) << c.Host;
}

TEST(Multitasker, ThisMachineIsALinuxHost) { EXPECT_EQ(DetectMultitasker(), HostCode::Linux); }

}  // namespace
