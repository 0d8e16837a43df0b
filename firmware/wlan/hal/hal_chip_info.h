// The chip-information record as WLAN reads it: the chip's version code, its RF
// transceiver identifier and its crystal type, each a plain read of what the start-up
// and the power manager recorded.
#pragma once

#include <cstdint>

// 1..4 for versions "1.0", "1.1", "2.0", "3.0"; 0 on a chip the record does not know.
uint8_t ChipInfo_GetChipVersion(void);
// The RF transceiver's 16-bit identifier, read from the transceiver at start.
uint16_t ChipInfo_GetRfChipId(void);
// 1 = 19.2 MHz, 2 = 38.4 MHz, 3 = 48 MHz.
uint8_t ChipInfo_GetXoType(void);
// The u16 word of subsystem slot `index` (the module status of the start-up's chip
// record; WLAN writes slot 3).
void ChipInfo_SetSubsysWord(uint32_t index, uint32_t value);
