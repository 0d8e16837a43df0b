// Register and record access of the image's WLAN code: reads and writes by width,
// bit set and clear, the low word of a 64-bit time, and the BSS record in use.
#pragma once

#include <cstdint>

#include "chip_io.h"
#include "ubsp_wlan.h"

namespace ubsp_wlan_io {

inline uint8_t r8(uint32_t a) { return in_byte(a); }
inline uint16_t r16(uint32_t a) { return in_word(a); }
inline uint32_t r32(uint32_t a) { return in_dword(a); }
inline uint64_t r64(uint32_t a) { return uint64_t{in_dword(a + 4)} << 32 | in_dword(a); }
inline void w8(uint32_t a, uint32_t v) { out_byte(a, static_cast<uint8_t>(v)); }
inline void w16(uint32_t a, uint32_t v) { out_word(a, static_cast<uint16_t>(v)); }
inline void w32(uint32_t a, uint32_t v) { out_dword(a, v); }
inline void w64(uint32_t a, uint64_t v) {
  out_dword(a, static_cast<uint32_t>(v));
  out_dword(a + 4, static_cast<uint32_t>(v >> 32));
}
inline void set_bits(uint32_t a, uint32_t bits) { w32(a, r32(a) | bits); }
inline void clear_bits(uint32_t a, uint32_t bits) { w32(a, r32(a) & ~bits); }
inline uint32_t lo(uint64_t v) { return static_cast<uint32_t>(v); }
inline uint32_t rec() { return ubsp_wlan_record(); }

}  // namespace ubsp_wlan_io
