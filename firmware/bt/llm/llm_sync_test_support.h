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

// Enhanced Setup Synchronous Connection on `handle`: 8000 bytes/s of CVSD over the air from
// 16-bit linear PCM over HCI, latency, types, effort.
inline std::vector<uint8_t> enhanced_setup_cmd(uint16_t handle, uint16_t latency, uint16_t types, uint8_t effort) {
  std::vector<uint8_t> b = {0x3D, 0x04, 59, static_cast<uint8_t>(handle), static_cast<uint8_t>(handle >> 8)};
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  u32(8000), u32(8000);
  b.insert(b.end(), {0x02, 0, 0, 0, 0, 0x02, 0, 0, 0, 0});  // air coding: CVSD both ways
  b.insert(b.end(), {60, 0, 60, 0});                       // codec frame sizes
  u32(16000), u32(16000);
  b.insert(b.end(), {0x04, 0, 0, 0, 0, 0x04, 0, 0, 0, 0});  // host coding: linear PCM
  b.insert(b.end(), {16, 0, 16, 0, 2, 2, 0, 0, 0, 0, 0, 0});
  b.insert(b.end(), {static_cast<uint8_t>(latency), static_cast<uint8_t>(latency >> 8), static_cast<uint8_t>(types),
                     static_cast<uint8_t>(types >> 8), effort});
  return b;
}

}  // namespace sync_test
