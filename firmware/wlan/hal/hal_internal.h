// Helpers private to the HAL folder: the HAL logger's line form ("%s: %d: "
// with the function and line) and little-endian field access of message bodies,
// which are not aligned.
#pragma once

#include <cstdint>

#include "wlan_log.h"

#define HAL_LOG(pMac, level, fmt, ...) halLog((pMac), (level), "%s: %d: " fmt, __func__, __LINE__, ##__VA_ARGS__)

namespace hal_bytes {
inline uint16_t ld16(const void* p) {
  const auto* b = static_cast<const uint8_t*>(p);
  return static_cast<uint16_t>(b[0] | b[1] << 8);
}
inline uint32_t ld32(const void* p) {
  const auto* b = static_cast<const uint8_t*>(p);
  return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
         static_cast<uint32_t>(b[3]) << 24;
}
inline void st16(void* p, uint16_t v) {
  auto* b = static_cast<uint8_t*>(p);
  b[0] = static_cast<uint8_t>(v);
  b[1] = static_cast<uint8_t>(v >> 8);
}
inline void st32(void* p, uint32_t v) {
  auto* b = static_cast<uint8_t*>(p);
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
}
}  // namespace hal_bytes
