// Test support for the hardware units: a valid peer station set up through the
// HAL's station table with the entry fields the units read.
#pragma once

#include <cstdint>

#include "hal_context.h"
#include "hal_table.h"
#include "wlan_test_support.h"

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

// Device accesses that fail inside one address range; the others go to the chip.
struct FailingRange {
  static inline uint32_t lo = 0, hi = 0;
  static inline uint32_t (*read)(uint32_t, void*, uint32_t) = nullptr;
  static inline uint32_t (*write)(uint32_t, const void*, uint32_t) = nullptr;
  static bool hit(uint32_t address) { return address >= lo && address < hi; }
  static uint32_t failing_read(uint32_t a, void* b, uint32_t n) { return hit(a) ? 1 : read(a, b, n); }
  static uint32_t failing_write(uint32_t a, const void* b, uint32_t n) { return hit(a) ? 1 : write(a, b, n); }
};

// Runs `f` in the HAL's task with the reads or the writes of [lo, hi) failing.
template <class F>
void with_failing(wlan_test::Rig& rig, tHalMacContext* pMac, bool reads, uint32_t lo, uint32_t hi, F f) {
  rig.host.component([&] {
    FailingRange::lo = lo;
    FailingRange::hi = hi;
    FailingRange::read = pMac->hal.regAccess.readDevice;
    FailingRange::write = pMac->hal.regAccess.writeDevice;
    if (reads)
      pMac->hal.regAccess.readDevice = FailingRange::failing_read;
    else
      pMac->hal.regAccess.writeDevice = FailingRange::failing_write;
    f();
    pMac->hal.regAccess.readDevice = FailingRange::read;
    pMac->hal.regAccess.writeDevice = FailingRange::write;
  });
}

}  // namespace units_test
