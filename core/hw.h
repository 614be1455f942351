// The four hardware operations the measuring core uses. Every register access of the kit goes
// through them; which provider implements them is chosen when the kit is configured.
#pragma once

#include <cstdint>

uint8_t ReadPortByte(uint16_t port);
void WritePortByte(uint16_t port, uint8_t value);
void DisableInterrupts();
void EnableInterrupts();
