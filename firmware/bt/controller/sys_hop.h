// The BR/EDR hop selection kernel: the channel of a slot from the 28 address bits
// of the piconet (UAP bits 3-0 above the LAP) and the clock. One kernel (add, XOR,
// the five-bit butterfly permutation, add modulo the channel count) serves every
// state through its inputs; the connection state's inputs (basic and adapted
// hopping over a link's channel map) and the scan states' are built here, the
// page, inquiry and response states give the kernel their own.
#pragma once

#include <cstdint>

struct SYS_HopInputs {
  uint8_t x;   // 5 bits: the phase within a segment of 32
  uint8_t y1;  // 1 bit: swaps the permutation's control (the slave half-slot)
  uint8_t y2;  // 0 or 32
  uint8_t a;   // 5 bits
  uint8_t b;   // 4 bits
  uint8_t c;   // 5 bits
  uint16_t d;  // 9 bits
  uint8_t e;   // 7 bits
  uint8_t f;   // 0..78, the segment offset
};

// The five-bit butterfly permutation under 14 control bits.
uint8_t SYS_HopPerm5(uint8_t z, uint16_t control);
// The kernel's index before the register bank: (PERM5 + E + F + Y2) mod n.
uint8_t SYS_HopIndex(const SYS_HopInputs& in, uint32_t n);
// Index 0..78 to channel: the even channels first, then the odd ones.
uint8_t SYS_HopBank(uint8_t index);

// The 28 address bits of a piconet (UAP bits 3-0, LAP).
uint32_t SYS_HopAddress(const uint8_t bd_addr[6]);
// Connection state inputs for the clock (CLK27-0) with the segment offset over n channels.
SYS_HopInputs SYS_HopConnectionInputs(uint32_t address, uint32_t clock, uint32_t n);
// The connection state's channel: basic hopping when `map` is null, else adapted
// hopping over the used channels of the 79-bit map (bit c of byte c/8), in which
// the slave answers on the channel of the master's slot before. A map with no used
// channel hops over all 79.
uint8_t SYS_HopConnectionChannel(uint32_t address, uint32_t clock, const uint8_t* map);
// Page scan (n = 0) and inquiry scan (n: the scan's counter) listen on
// X = (CLKN16-12 + n) mod 32 with the address bits alone.
uint8_t SYS_HopScanChannel(uint32_t address, uint32_t native_clock, uint32_t n);
