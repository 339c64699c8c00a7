// The send budget: a byte waits for the line at most 2160 observed changes of
// the tick counter (about two minutes) before it is dropped; the next byte
// starts with a fresh budget.
#pragma once
#include <cstdint>

constexpr int SendBudgetTicks = 2160;

struct SendBudget {
  uint16_t LastTick = 0;
  int Left = SendBudgetTicks;
};

inline SendBudget StartSendBudget(uint32_t tick) {
  return SendBudget{static_cast<uint16_t>(tick), SendBudgetTicks};
}

// Counts a change of the tick counter against the budget; true once spent.
inline bool SpendSendBudget(SendBudget& b, uint32_t tick) {
  uint16_t now = static_cast<uint16_t>(tick);
  if (now != b.LastTick) {
    b.LastTick = now;
    --b.Left;
  }
  return b.Left <= 0;
}
