// Test side of synchronous links: the feature bits both devices need for SCO
// (HV1-HV3, CVSD) and eSCO (EV3), and the host's Setup Synchronous Connection.
#pragma once

#include <cstdint>
#include <vector>

namespace sync_test {

inline void sync_features(uint8_t* f) {
  f[1] |= 0x08 | 0x10 | 0x20;
  f[2] |= 0x01;
  f[3] |= 0x80;
}

// Setup Synchronous Connection on `handle`: bandwidths, latency, CVSD voice, effort, types.
inline std::vector<uint8_t> setup_cmd(uint16_t handle, uint32_t bandwidth, uint16_t latency, uint8_t effort,
                                      uint16_t types) {
  std::vector<uint8_t> b = {0x28, 0x04, 17, static_cast<uint8_t>(handle), static_cast<uint8_t>(handle >> 8)};
  for (int k = 0; k < 2; ++k)
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(bandwidth >> (8 * i)));
  b.insert(b.end(), {static_cast<uint8_t>(latency), static_cast<uint8_t>(latency >> 8), 0x60, 0x00, effort,
                     static_cast<uint8_t>(types), static_cast<uint8_t>(types >> 8)});
  return b;
}

}  // namespace sync_test
