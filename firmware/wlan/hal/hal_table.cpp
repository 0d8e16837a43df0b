// The station and BSS tables' life cycle with the module walk.
#include "hal_table.h"

#include <cstring>

#include "hal_context.h"
#include "hal_mem_map.h"
#include "hal_slm_if.h"
#include "hal_start_event.h"
#include "pending_stubs.h"
#include "wlan_log.h"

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
  uint8_t signature;  // bits 4-5: generation count
  uint8_t capability; // bit 3: broadcast-rate flag
  uint8_t dpuIdx[4];
  uint16_t baSession[8];
  uint32_t paramWord;
};
struct BssEntry {
  uint8_t bssid[6];
  uint8_t bssIdx;
  uint8_t flags;
  uint8_t keyIds[4];
  uint32_t operFlags;
  uint8_t systemRole;
  uint8_t persona;
  uint32_t linkState;
  uint16_t beaconInterval;
  uint8_t rxpMode;
  uint8_t operCounted;  // its protection counter holds this BSS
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

namespace {
bool same(const uint8_t* a, const uint8_t* b) { return std::memcmp(a, b, 6) == 0; }
}  // namespace

uint32_t halTable_FindStaidByAddr(tHalMacContext* pMac, const uint8_t* mac, uint8_t* staIdx) {
  for (uint32_t i = 0; i < pMac->hal.staTableSize && i < HAL_NUM_STA; ++i)
    if ((g_sta[i].flags & 1) && same(g_sta[i].mac, mac)) return *staIdx = static_cast<uint8_t>(i), 0;
  *staIdx = 255;
  return 7;
}

uint32_t halTable_FindBssidByAddr(tHalMacContext* pMac, const uint8_t* bssid, uint8_t* bssIdx) {
  for (uint32_t i = 0; i < pMac->hal.bssTableSize && i < HAL_NUM_BSSID; ++i)
    if ((g_bss[i].flags & 1) && same(g_bss[i].bssid, bssid)) return *bssIdx = static_cast<uint8_t>(i), 0;
  *bssIdx = 2;
  return 13;
}

uint32_t halTable_GetBssIndex(tHalMacContext* pMac, const uint8_t* bssid, uint8_t* bssIdx) {
  for (uint32_t i = 0; i < pMac->hal.bssTableSize && i < HAL_NUM_BSSID; ++i)
    if ((g_bss[i].flags & 1) && same(g_bss[i].bssid, bssid)) return *bssIdx = static_cast<uint8_t>(i), 15;
  for (uint32_t i = 0; i < pMac->hal.bssTableSize && i < HAL_NUM_BSSID; ++i) {
    if (g_bss[i].flags & 1) continue;
    g_bss[i] = BssEntry{};
    g_bss[i].flags = 1;
    std::memcpy(g_bss[i].bssid, bssid, 6);
    g_bss[i].bssIdx = static_cast<uint8_t>(i);
    std::memset(g_bss[i].keyIds, 255, 4);
    *bssIdx = static_cast<uint8_t>(i);
    return 0;
  }
  if (pMac->hal.bssTableSize == 0) halLog(pMac, 2, "BSSID TABLE is full. \n");
  return 17;
}

uint32_t halTable_ClearBss(tHalMacContext* pMac, uint8_t bssIdx) {
  if (bssIdx >= pMac->hal.bssTableSize || bssIdx >= HAL_NUM_BSSID) return 16;
  uint32_t result = 0;
  for (uint8_t id : g_bss[bssIdx].keyIds) {
    if (id == 255) continue;
    uint32_t r = halDpu_ReleaseKeyId(pMac, id);
    if (r != 0) {
      halLog(pMac, 3, "Unable to release the DPU descriptor for BSS %d!\n", bssIdx);
      result = r;
    }
  }
  // Each BSS counts once, in the protection counter its bit 5 selects.
  uint8_t& counter = pMac->hal.protectionCount[(g_bss[bssIdx].operFlags & (1u << 5)) ? 1 : 0];
  if (g_bss[bssIdx].operCounted && counter) --counter;
  g_bss[bssIdx] = BssEntry{};
  return result;
}

uint8_t halGetSelfStaIdFromIface(tHalMacContext* pMac, uint8_t iface) {
  uint8_t r = 255;
  for (uint32_t i = 0; i < pMac->hal.staTableSize && i < HAL_NUM_STA && r == 255; ++i)
    if ((g_sta[i].flags & 1) && g_sta[i].staType == 0 && g_sta[i].iface == iface) r = static_cast<uint8_t>(i);
  halLog(pMac, 4, "halGetSelfStaIdFromIface() returns STA ID %d\n", r);
  return r;
}

uint32_t halTable_IsBssValid(tHalMacContext* pMac, uint8_t bssIdx) {
  return bssIdx < pMac->hal.bssTableSize && bssIdx < HAL_NUM_BSSID && (g_bss[bssIdx].flags & 1) ? 0 : 16;
}

uint32_t halTable_GetBssLinkState(tHalMacContext* pMac, uint8_t bssIdx, uint32_t* state) {
  if (bssIdx >= pMac->hal.bssTableSize || bssIdx >= HAL_NUM_BSSID) return 16;
  *state = g_bss[bssIdx].linkState;
  return 0;
}

void halMsg_storeBssLinkState(tHalMacContext* pMac, uint32_t linkState, uint8_t bssIdx) {
  if (bssIdx < pMac->hal.bssTableSize && bssIdx < HAL_NUM_BSSID) g_bss[bssIdx].linkState = linkState;
}

uint32_t halTable_AddSelfSta(tHalMacContext* pMac, uint8_t staIdx, const uint8_t* mac, uint8_t iface) {
  if (staIdx >= pMac->hal.staTableSize || staIdx >= HAL_NUM_STA) return 7;
  g_sta[staIdx] = StaEntry{};
  std::memcpy(g_sta[staIdx].mac, mac, 6);
  g_sta[staIdx].flags = 1;
  g_sta[staIdx].staIdx = staIdx;
  g_sta[staIdx].staType = 0;
  g_sta[staIdx].bssIdx = 2;
  g_sta[staIdx].iface = iface;
  return 0;
}

uint32_t halTable_GetBssBeaconInterval(tHalMacContext* pMac, uint8_t bssIdx, uint16_t* bi) {
  if (halTable_IsBssValid(pMac, bssIdx) != 0) return 7;
  *bi = g_bss[bssIdx].beaconInterval;
  return 0;
}

uint32_t halTable_SetBeaconIntervalForBss(tHalMacContext* pMac, uint8_t bssIdx, uint16_t bi) {
  if (halTable_IsBssValid(pMac, bssIdx) != 0) return 7;
  if (bi == 0) {
    halLog(pMac, 2, "Host Sends Zero Beacon interval for Bss %d, Ignore", bssIdx);
    return 5;
  }
  g_bss[bssIdx].beaconInterval = bi;
  return 0;
}

uint32_t halTable_GetStaMac(tHalMacContext* pMac, uint8_t staIdx, uint8_t* mac) {
  if (staIdx >= pMac->hal.staTableSize || staIdx >= HAL_NUM_STA) return 7;
  std::memcpy(mac, g_sta[staIdx].mac, 6);
  return 0;
}

uint32_t halTable_GetStaBssid(tHalMacContext* pMac, uint8_t staIdx, uint8_t* bssid) {
  if (staIdx >= pMac->hal.staTableSize || staIdx >= HAL_NUM_STA) return 7;
  std::memcpy(bssid, g_sta[staIdx].bssid, 6);
  return 0;
}

uint32_t halTable_SetBssRxpMode(tHalMacContext* pMac, uint8_t bssIdx, uint8_t mode) {
  if (bssIdx >= pMac->hal.bssTableSize || bssIdx >= HAL_NUM_BSSID) return 16;
  g_bss[bssIdx].rxpMode = mode;
  return 0;
}

uint32_t halTable_AddPeerSta(tHalMacContext* pMac, uint8_t staIdx, const uint8_t* mac, const uint8_t* bssid) {
  if (halTable_AddSelfSta(pMac, staIdx, mac, 0) != 0) return 7;
  g_sta[staIdx].staType = 1;
  std::memcpy(g_sta[staIdx].bssid, bssid, 6);
  return 0;
}

uint32_t halTable_GetStaId(tHalMacContext* pMac, uint8_t staType, const uint8_t* bssid, const uint8_t* staMac,
                           uint8_t* staIdx, uint8_t) {
  const uint32_t size = pMac->hal.staTableSize < HAL_NUM_STA ? pMac->hal.staTableSize : HAL_NUM_STA;
  const uint32_t first = staType == 3 ? 0 : 1, last = staType == 3 ? 0 : HAL_NUM_STA - 1;
  int chosen = -1;
  for (uint32_t i = first; i <= last && chosen < 0; ++i) {
    StaEntry& e = g_sta[i];
    if (e.flags & 1) {
      if (staType == 0 && same(e.mac, staMac)) {
        halLog(pMac, 2, "This SELF STA mac addr already exist in entry %d. \n", i);
        *staIdx = static_cast<uint8_t>(i);
        return 0;
      }
      if (staType != 0 && same(e.mac, staMac) && same(e.bssid, bssid)) {
        halLog(pMac, 4, "This PEER mac addr already exist in entry %d. It's duplicate. \n", i);
        *staIdx = static_cast<uint8_t>(i);
        return 12;
      }
      continue;
    }
    // 12..15 are reserved; 16..40 need virtual-station support.
    if (i >= 12 && i <= 15) continue;
    if (i >= size) continue;
    if (i >= 16 && !pMac->hal.vstaSupport) continue;
    chosen = static_cast<int>(i);
  }
  halLog(pMac, 4, "Got station index %d \n", chosen);
  if (chosen < 0) {
    halLog(pMac, 2, "Station table full");
    return 11;
  }
  StaEntry& e = g_sta[chosen];
  const uint8_t generation = e.signature & 0x30;
  e = StaEntry{};
  e.signature = generation;
  e.flags = 1;
  std::memcpy(e.bssid, bssid, 6);
  std::memcpy(e.mac, staMac, 6);
  e.staIdx = static_cast<uint8_t>(chosen);
  e.staType = staType;
  if (staType == 1 || staType == 4) e.flags |= 0x80;
  uint8_t bss = 2;
  if (halTable_FindBssidByAddr(pMac, bssid, &bss) != 0) halLog(pMac, 2, "GetBssIndex failed (error %d)!", 13);
  e.bssIdx = bss;
  std::memset(e.dpuIdx, 255, 4);
  e.paramWord = 0x7FFFFFFF;
  for (uint16_t& b : e.baSession) b = 0xFFFF;
  *staIdx = static_cast<uint8_t>(chosen);
  return 0;
}

uint32_t halTable_ClearSta(tHalMacContext* pMac, uint8_t staIdx) {
  if (staIdx >= pMac->hal.staTableSize || staIdx >= HAL_NUM_STA) return 7;
  halThermalMitigationClearSta(pMac, staIdx);
  const uint8_t generation = static_cast<uint8_t>(((g_sta[staIdx].signature >> 4) + 1) & 3);
  g_sta[staIdx] = StaEntry{};
  g_sta[staIdx].signature = static_cast<uint8_t>(generation << 4);
  g_sta[staIdx].bssIdx = 2;
  return 0;
}

uint32_t halTable_SetStaBcastRateFlag(tHalMacContext* pMac, uint8_t staIdx, uint8_t on) {
  if (staIdx >= pMac->hal.staTableSize || staIdx >= HAL_NUM_STA) return 7;
  if (on)
    g_sta[staIdx].capability |= 1u << 3;
  else
    g_sta[staIdx].capability &= static_cast<uint8_t>(~(1u << 3));
  return 0;
}

uint32_t halTable_UpdateSelfStaRefCount(tHalMacContext* pMac, uint8_t staIdx, uint8_t up) {
  if (staIdx >= pMac->hal.staTableSize || staIdx >= HAL_NUM_STA) return 0;
  uint8_t& c = g_sta[staIdx].selfRefCount;
  if (up)
    ++c;
  else if (c)
    --c;
  return c;
}

uint8_t halGetBssSystemRole(tHalMacContext* pMac, uint8_t bssIdx) {
  return bssIdx < pMac->hal.bssTableSize && bssIdx < HAL_NUM_BSSID ? g_bss[bssIdx].systemRole : 0;
}

uint8_t halGetBssPersona(tHalMacContext* pMac, uint8_t bssIdx) {
  return bssIdx < pMac->hal.bssTableSize && bssIdx < HAL_NUM_BSSID ? g_bss[bssIdx].persona : 255;
}

void halSetBssRoleAndPersona(tHalMacContext* pMac, uint8_t role, uint8_t bssIdx, uint8_t persona) {
  if (bssIdx >= pMac->hal.bssTableSize || bssIdx >= HAL_NUM_BSSID) return;
  g_bss[bssIdx].systemRole = role;
  g_bss[bssIdx].persona = persona;
  if (persona < 8) pMac->hal.personaMask |= static_cast<uint8_t>(1u << persona);
}

uint32_t halTable_SetBssOperFlags(tHalMacContext* pMac, uint32_t flags, uint8_t bssIdx) {
  if (halTable_IsBssValid(pMac, bssIdx) != 0) return 16;
  BssEntry& b = g_bss[bssIdx];
  const bool counted = b.operCounted != 0;
  const uint8_t old_counter = (b.operFlags & (1u << 5)) ? 1 : 0;
  if (flags != b.operFlags) {
    b.operFlags = flags;
    halMacRaSendBssParam(pMac, bssIdx);
  }
  // Each BSS counts once, in the counter its bit 5 selects.
  uint8_t* counters = pMac->hal.protectionCount;
  if (counted && counters[old_counter]) --counters[old_counter];
  ++counters[(flags & (1u << 5)) ? 1 : 0];
  b.operCounted = 1;
  return 0;
}
