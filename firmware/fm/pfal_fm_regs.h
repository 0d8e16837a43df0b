// Short forms of the serial-bus register access for the chip layer's sequences,
// which ignore the bus results: a failed read gives 0.
#pragma once

#include <cstdint>

#include "pfal_fm_ssbi.h"

namespace pfal_fm {

inline void wr(uint16_t reg, uint8_t value) { (void)PFAL_FM_SSBI_Write(reg, value); }
inline uint8_t rd(uint16_t reg) {
  uint8_t v = 0;
  (void)PFAL_FM_SSBI_Read(reg, &v);
  return v;
}
inline void set_bits(uint16_t reg, uint8_t mask) { (void)PFAL_FM_SSBI_SetBits(reg, mask); }
inline void clear_bits(uint16_t reg, uint8_t mask) { (void)PFAL_FM_SSBI_ClearBits(reg, mask); }
inline void put_bits(uint16_t reg, uint8_t mask, bool on) {
  if (on) set_bits(reg, mask);
  else clear_bits(reg, mask);
}

}  // namespace pfal_fm
