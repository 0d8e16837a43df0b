// The station and BSS tables' life cycle with the module walk.
#include "hal_table.h"

#include <cstring>

#include "hal_context.h"
#include "hal_mem_map.h"
#include "hal_slm_if.h"
#include "pending_stubs.h"

namespace {

// The fields of a station record the HAL core reads; the station and BSS code
// completes them.
struct StaEntry {
  uint8_t mac[6];
  uint8_t bssid[6];
  uint16_t assocId;
  uint8_t flags;
  uint8_t bssIdx;  // 2: none
  uint8_t staIdx;
  uint8_t staType;
  uint8_t iface;
  uint8_t selfRefCount;
};
struct BssEntry {
  uint8_t bssid[6];
  uint8_t bssIdx;
  uint8_t flags;
  uint32_t operFlags;
  uint8_t systemRole;
  uint8_t persona;
  uint32_t linkState;
};

StaEntry g_sta[HAL_NUM_STA];
BssEntry g_bss[HAL_NUM_BSSID];
uint8_t g_power_table[192];

}  // namespace

uint32_t halTable_Open(tHalMacContext* pMac, void* openParms) {
  const auto* p = static_cast<const uint16_t*>(openParms);  // maxStation, maxBssId
  pMac->hal.bssTable = g_bss;
  pMac->hal.staTable = g_sta;
  std::memset(static_cast<void*>(g_bss), 0, sizeof(BssEntry) * (p[1] < HAL_NUM_BSSID ? p[1] : HAL_NUM_BSSID));
  std::memset(static_cast<void*>(g_sta), 0, sizeof(StaEntry) * (p[0] < HAL_NUM_STA ? p[0] : HAL_NUM_STA));
  for (StaEntry& s : g_sta) s.bssIdx = 2;
  wlanTxPwrMgr_Init();
  std::memset(g_power_table, 0, sizeof g_power_table);
  pMac->hal.staTableSize = p[0];
  pMac->hal.bssTableSize = p[1];
  pMac->hal.tableWord = 0;
  return 0;
}

uint32_t halTable_Start(tHalMacContext* pMac, void*) {
  pMac->hal.staTableSize = static_cast<uint16_t>(halMemMap_Get(pMac, MEMMAP_MAX_STA));
  pMac->hal.bssTableSize = static_cast<uint16_t>(halMemMap_Get(pMac, MEMMAP_MAX_BSS));
  pMac->hal.tableWord = 0;
  return 0;
}

uint32_t halTable_Stop(tHalMacContext* pMac, void*) {
  std::memset(static_cast<void*>(g_bss), 0, sizeof(BssEntry) * pMac->hal.bssTableSize);
  std::memset(static_cast<void*>(g_sta), 0, sizeof g_sta);
  return 0;
}

uint32_t halTable_Close(tHalMacContext* pMac, void*) {
  pMac->hal.bssTable = nullptr;
  pMac->hal.staTable = nullptr;
  return 0;
}
