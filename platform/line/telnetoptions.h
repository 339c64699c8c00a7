// The options the door negotiates on a telnet line: it echoes, suppresses
// go-ahead and accepts binary.
#pragma once
#include <cstddef>  // libtelnet.h needs size_t
#include <cstdint>
#include <libtelnet.h>

extern const telnet_telopt_t DoorTelnetOptions[];
bool DoorNegotiates(uint8_t option);
