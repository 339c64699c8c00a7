// The UART arithmetic of the driver: the COM port table with its interrupt
// line, the divisor latch value for a speed, the line control and FIFO control
// values. Pure values; the line itself is driven elsewhere.
#pragma once
#include <cstdint>

// Where a COM port lives and how its interrupt is routed.
struct PortAddress {
  uint16_t Base = 0;
  uint8_t Irq = 0;
  uint8_t Vector = 0;
  uint8_t MaskBit = 0;          // the IRQ's bit in its controller's mask register
  uint16_t ControllerBase = 0;  // 0x20 first 8259, 0xA0 second
  bool SecondController = false;
};

// Port 1-4 with the standard IRQ (nonstandardIrq 0) or with IRQ 1-15.
// Anything else gives an all-zero address.
constexpr PortAddress PortAddressFor(int port, int nonstandardIrq) {
  constexpr uint16_t bases[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
  constexpr uint8_t irqs[4] = {4, 3, 4, 3};
  PortAddress a;
  if (port < 1 || port > 4 || nonstandardIrq < 0 || nonstandardIrq > 15) return a;
  a.Base = bases[port - 1];
  a.Irq = nonstandardIrq == 0 ? irqs[port - 1] : static_cast<uint8_t>(nonstandardIrq);
  if (a.Irq > 7) {
    a.Vector = static_cast<uint8_t>(a.Irq + 0x68);
    a.MaskBit = static_cast<uint8_t>(1u << (a.Irq - 8));
    a.ControllerBase = 0xA0;
    a.SecondController = true;
  } else {
    a.Vector = static_cast<uint8_t>(a.Irq + 0x08);
    a.MaskBit = static_cast<uint8_t>(1u << a.Irq);
    a.ControllerBase = 0x20;
  }
  return a;
}

constexpr int32_t UartClock = 115200;

// The divisor latch for a speed: 115200 div speed, 16 bits kept, so speeds
// that do not divide evenly are truncated (33600 gives 3). Speed 0 leaves
// the divisor alone: the result is then 0.
constexpr uint16_t DivisorFor(int32_t speed) {
  if (speed == 0) return 0;
  return static_cast<uint16_t>(UartClock / speed);
}

// The rate the line really runs at for a divisor; 0 for divisor 0.
constexpr int32_t RateForDivisor(uint16_t divisor) {
  return divisor == 0 ? 0 : UartClock / divisor;
}

// The line control value: data bits - 5, 0x04 for two stop bits, 0x18 even
// or 0x08 odd parity. -1 when an argument is out of range (the register is
// then left alone).
constexpr int LineControlFor(int dataBits, int parity, int stopBits) {
  if (dataBits < 5 || dataBits > 8 || parity < 0 || parity > 2 || stopBits < 1 || stopBits > 2)
    return -1;
  int v = dataBits - 5;
  if (stopBits == 2) v |= 0x04;
  if (parity == 1) v |= 0x18;
  if (parity == 2) v |= 0x08;
  return v;
}

// The FIFO control value for a receive trigger level; any other level
// turns the FIFOs off.
constexpr uint8_t FifoControlFor(int level) {
  switch (level) {
    case 1: return 0x01;
    case 4: return 0x41;
    case 8: return 0x81;
    case 14: return 0xC1;
    default: return 0x00;
  }
}
