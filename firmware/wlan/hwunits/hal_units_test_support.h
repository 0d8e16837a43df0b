// Test support for the hardware units: a valid peer station set up through the
// HAL's station table with the entry fields the units read.
#pragma once

#include <cstdint>

#include "hal_table.h"

namespace units_test {

// Makes `sta` a valid peer of BSS `bss` with UMA index `uma` and unicast DPU
// index `dpu` (255: none); the broadcast DPU indices are 0.
inline uint32_t add_peer(tHalMacContext* pMac, uint8_t sta, uint8_t bss, uint8_t uma, uint8_t dpu) {
  const uint8_t mac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, sta}, bssid[6] = {0x02, 0xaa, 0, 0, 0, bss};
  uint32_t r = halTable_AddPeerSta(pMac, sta, mac, bssid);
  if (r == 0) r = halTable_SetStaBssIdx(pMac, sta, bss);
  if (r == 0) r = halTable_SetStaUmaIdx(pMac, sta, uma);
  if (r == 0) r = halTable_SetStaDpuIdx(pMac, sta, dpu);
  return r;
}

}  // namespace units_test
