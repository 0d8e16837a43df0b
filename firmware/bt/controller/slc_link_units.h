// The link jobs' units: microseconds to clock ticks (312.5 us, by 312) and to slots
// (625 us, by 625), as the multiply-and-shift the link jobs use. The product is
// taken in 64 bits: in 32 bits it overflows above about 80 ms.
#pragma once

#include <cstdint>

inline uint32_t SLC_UsToTicks(uint32_t us) { return static_cast<uint32_t>((uint64_t{us} * 0xD20D) >> 24); }
inline uint32_t SLC_UsToSlots(uint32_t us) { return static_cast<uint32_t>((uint64_t{us} * 0xD1B7) >> 25); }
