// The host's answers to the multitasker installation checks.
#pragma once
#include <cstdint>

struct HostAnswers {
  uint8_t DesqviewAl = 0xFF;   // AL after the DESQview set-date check
  uint8_t MultiplexAl = 0x00;  // AL after the Windows multiplex check
  uint8_t DosMajor = 0, DosMinor = 0;
  bool LinuxKernel = false;
};

HostAnswers QueryHost();
