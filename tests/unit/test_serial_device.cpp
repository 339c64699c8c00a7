// The serial device kind of line on a real pseudo-terminal: the modes the
// door sets, the rates the divisor arithmetic gives, bytes both ways through
// the receiver, and the hang-up of a line without modem lines.
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "door_fixture.h"
#include "platform/runtime/idle.h"
#include "serial/port.h"

namespace {

// A rate without a Bxxx constant reads back as the kernel's BOTHER.
constexpr speed_t OtherRate = CBAUDEX;

class SerialDevice : public DoorTest {
 protected:
  int Master = -1, Slave = -1;
  void SetUp() override {
    DoorTest::SetUp();
    char name[256];
    ASSERT_EQ(openpty(&Master, &Slave, name, nullptr, nullptr), 0);
    setenv("SAGEPOST_LINE", "com", 1);
    setenv("SAGEPOST_COM1", name, 1);
    Text problem;
    ASSERT_TRUE(OpenPort(LineChoiceFromEnvironment(), 1, 0, problem)) << problem.View();
    ASSERT_TRUE(PortOpen());
  }
  void TearDown() override {
    ClosePort();
    unsetenv("SAGEPOST_COM1");
    unsetenv("SAGEPOST_LINE");
    if (Master >= 0) close(Master);
    close(Slave);
    DoorTest::TearDown();
  }
  termios Modes() const {
    termios t{};
    tcgetattr(Slave, &t);
    return t;
  }
  speed_t Rate() const {
    termios t = Modes();
    return cfgetospeed(&t);
  }
  // Waits (the receiver wakes the idle wait) until the test holds.
  template <typename F>
  static bool Eventually(F done) {
    for (int i = 0; i < 50 && !done(); ++i) IdleWait(100);
    return done();
  }
};

TEST_F(SerialDevice, RawEightBitsNoParityOneStopWithRtsCtsAndDtrKept) {
  termios t = Modes();
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(t.c_iflag & (ICRNL | ISTRIP | IXOFF), 0u);
  EXPECT_EQ(t.c_iflag & (IXON | IXANY), static_cast<tcflag_t>(IXON | IXANY))
      << "the kernel stops the transmitter at an XOFF and any byte starts it again";
  EXPECT_EQ(t.c_cc[VSTOP], 0x13);
  EXPECT_EQ(t.c_cc[VSTART], 0x11);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
  EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | CSTOPB), static_cast<tcflag_t>(CS8));
  EXPECT_NE(t.c_cflag & CRTSCTS, 0u);
  EXPECT_EQ(t.c_cflag & HUPCL, 0u) << "closing must leave DTR raised";
}

TEST_F(SerialDevice, RunsAtTheRateTheDivisorGives) {
  struct Case {
    int32_t Speed;
    speed_t Rate;
  };
  const Case cases[] = {{2400, B2400}, {9600, B9600}, {19200, B19200}, {33600, B38400}, {57600, B57600},
                        {115200, B115200}, {14400, OtherRate}, {28800, OtherRate}};
  for (const Case& c : cases) {
    SetLineParameters(9600, 8, 0, 1);
    SetLineParameters(c.Speed, 8, 0, 1);
    EXPECT_EQ(Rate(), c.Rate) << c.Speed;
  }
  SetLineParameters(0, 7, 1, 2);
  EXPECT_EQ(Rate(), OtherRate) << "speed 0 leaves the rate";
  // A pseudo-terminal keeps eight bits without parity whatever it is told;
  // the stop bits show the format reached the device.
  EXPECT_NE(Modes().c_cflag & CSTOPB, 0u);
}

TEST_F(SerialDevice, BytesGoBothWaysInOrderAndAHangUpTakesTheCarrier) {
  SendString("\x1B[0;1;37;40mHello\r\n");
  FlushOutput();
  std::string got;
  char buf[256];
  for (int i = 0; i < 50 && got.size() < 18; ++i) {
    ssize_t n = read(Master, buf, sizeof buf);
    if (n > 0) got.append(buf, static_cast<size_t>(n));
  }
  EXPECT_EQ(got, "\x1B[0;1;37;40mHello\r\n");

  ASSERT_EQ(write(Master, "ab\r\n\x13z", 6), 6);
  std::string typed;
  EXPECT_TRUE(Eventually([&] {
    while (ByteWaiting()) typed += static_cast<char>(ReadByte());
    return typed.size() >= 5;
  }));
  EXPECT_EQ(typed, "ab\r\nz") << "a serial caller's bytes as they come; the XOFF went to flow control";

  EXPECT_TRUE(CarrierPresent());
  close(Master);
  Master = -1;
  EXPECT_TRUE(Eventually([] { return !CarrierPresent(); }));
}

}  // namespace
