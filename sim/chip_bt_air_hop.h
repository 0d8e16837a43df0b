// The air's own hop selection for the connection state, as a remote device's
// baseband computes it: basic hopping over 79 channels and adapted hopping over
// a channel map. Independent of the firmware's kernel, so a device that hops
// differently from its peer misses its packets. Hardware only.
#pragma once

#include <cstdint>

namespace sim::btair {

// The 28 hop address bits of a device address (UAP bits 3-0 above the LAP);
// `bd_addr` is the 48-bit address, LAP in bits 0-23 and UAP in bits 24-31.
uint32_t hop_address(uint64_t bd_addr);

// The channel (0-78) of the slot at piconet clock `clock` (CLK27-0) for the
// piconet of `address`. `map` is null for basic hopping, else 10 bytes with bit c
// of byte c/8 set for a used channel: a slot whose basic channel is unused is
// remapped onto the used channels in ascending order, and the slave's slot uses the
// channel of the master's slot before it. A map without a used channel hops
// over all 79.
uint8_t hop_channel(uint32_t address, uint32_t clock, const uint8_t* map = nullptr);

// The channel of the inquiry and scan states for the piconet-less inputs of
// `address` (the general inquiry access code's for inquiry): phase `x` (5 bits)
// and the half `y1` (1 in the response slot), no clock bits and no segment offset.
uint8_t train_channel(uint32_t address, uint32_t x, uint32_t y1);

}  // namespace sim::btair
