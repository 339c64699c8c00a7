/*
 * Holds the single DoorState record and saturates wide numbers to its narrower fields: 40000
 * becomes 32767, not -25536.
 */
#include "setup/doorstate.h"

DoorRecord DoorState;

int16_t ClampToInt16(long long value) {
  if (value > INT16_MAX) return INT16_MAX;
  if (value < INT16_MIN) return INT16_MIN;
  return static_cast<int16_t>(value);
}

int32_t ClampToInt32(long long value) {
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}
