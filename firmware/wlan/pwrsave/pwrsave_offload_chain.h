// Test tool of the offload tests, fuzz target and benchmark: a received frame of any
// length laid down as the receive hardware does, its first 52 MPDU bytes in a BD
// from offset 76 and the rest in a PDU chain (124 data bytes each, the next index at
// 124), every word byte-reversed. Not pushed to a queue.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "chip_wlan.h"
#include "chip_wlan_air.h"

namespace offload_chain {

// The BD (0 when none was free); `units` collects the BD and its PDUs. At most
// `maxPdus` PDUs are used: a longer frame keeps its real length fields.
inline uint32_t lay_down(sim::BmuModel& bmu, sim::RxInjector& rx, const std::vector<uint8_t>& frame,
                         const sim::RxFields& fields, std::vector<uint32_t>* units = nullptr, uint32_t maxPdus = 16) {
  const uint32_t bd = rx.take_free_bd();
  if (!bd) return 0;
  rx.write(bd, frame, fields);
  if (units) units->push_back(bd);
  uint32_t head = 0, tail = 0, count = 0;
  for (size_t at = sim::kRxBdFrameBytes; at < frame.size() && count < maxPdus; at += 124) {
    const uint32_t p = rx.take_free_bd();
    if (!p) break;
    if (units) units->push_back(p);
    std::vector<uint8_t> chunk(frame.begin() + static_cast<long>(at),
                               frame.begin() + static_cast<long>(std::min(at + 124, frame.size())));
    chunk.resize(124, 0);
    const std::vector<uint8_t> stored = sim::air_to_bd_order(chunk);
    uint8_t* d = bmu.bd_bytes(p);
    std::memcpy(d, stored.data(), 124);
    std::memset(d + 124, 0, 4);
    if (tail) std::memcpy(bmu.bd_bytes(tail) + 124, &p, 4);
    if (!head) head = p;
    tail = p;
    ++count;
  }
  uint8_t* b = bmu.bd_bytes(bd);
  const uint32_t w2 = head << 16 | tail;
  std::memcpy(b + 8, &w2, 4);
  b[12] = static_cast<uint8_t>((b[12] & 0x80) | count);
  return bd;
}

}  // namespace offload_chain
