// Test support of the HAL's offload and indication messages: the host messages of one
// type among those the host read, and the debug register dumps (259) by reason and value.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "hal_internal.h"
#include "hal_ps_offload.h"

namespace hal_ps_test {

template <typename Packets>
std::vector<std::vector<uint8_t>> of_type(const Packets& packets, uint16_t type) {
  std::vector<std::vector<uint8_t>> out;
  for (const auto& p : packets)
    if (p.size() >= 8 && hal_bytes::ld16(p.data()) == type) out.emplace_back(p.begin(), p.end());
  return out;
}

// {reason, value} of each debug register dump.
template <typename Packets>
std::vector<std::pair<uint32_t, uint32_t>> debug_infos(const Packets& packets) {
  std::vector<std::pair<uint32_t, uint32_t>> out;
  for (const auto& p : of_type(packets, HAL_PRINT_REG_INFO_IND))
    if (p.size() == 92) out.emplace_back(hal_bytes::ld32(p.data() + 12), hal_bytes::ld32(p.data() + 16));
  return out;
}

}  // namespace hal_ps_test
