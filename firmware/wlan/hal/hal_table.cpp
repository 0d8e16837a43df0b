// The station and BSS tables' life cycle with the module walk.
#include "hal_table.h"

#include <cstring>

#include "err.h"
#include "hal_context.h"
#include "hal_mem_map.h"
#include "hal_slm_if.h"
#include "hal_table_entries.h"
#include "hal_start_event.h"
#include "hal_stats.h"
#include "hal_callees.h"
#include "wlan_log.h"
#include "wlan_txpwr_mgr.h"

namespace hal_table {
tHalStaEntry g_sta[HAL_NUM_STA];
tHalBssEntry g_bss[HAL_NUM_BSSID];
}  // namespace hal_table

using hal_table::bss_in_table;
using hal_table::bss_valid;
using hal_table::g_bss;
using hal_table::g_sta;
using hal_table::sta_in_table;
using hal_table::sta_valid;

namespace {
uint8_t g_power_table[192];
}  // namespace

uint32_t halTable_Open(tHalMacContext* pMac, void* openParms) {
  const auto* p = static_cast<const uint16_t*>(openParms);  // maxStation, maxBssId
  pMac->hal.bssTable = g_bss;
  pMac->hal.staTable = g_sta;
  std::memset(static_cast<void*>(g_bss), 0, sizeof(tHalBssEntry) * (p[1] < HAL_NUM_BSSID ? p[1] : HAL_NUM_BSSID));
  std::memset(static_cast<void*>(g_sta), 0, sizeof(tHalStaEntry) * (p[0] < HAL_NUM_STA ? p[0] : HAL_NUM_STA));
  for (tHalStaEntry& s : g_sta) s.bssIdx = 2;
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
  std::memset(static_cast<void*>(g_bss), 0, sizeof(tHalBssEntry) * pMac->hal.bssTableSize);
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
uint32_t sta_count(const tHalMacContext* pMac) {
  return pMac->hal.staTableSize < HAL_NUM_STA ? pMac->hal.staTableSize : HAL_NUM_STA;
}
uint32_t bss_count(const tHalMacContext* pMac) {
  return pMac->hal.bssTableSize < HAL_NUM_BSSID ? pMac->hal.bssTableSize : HAL_NUM_BSSID;
}
bool is_virtual(uint32_t staIdx) { return staIdx >= 16 && staIdx <= 40; }
bool is_peer_type(uint8_t type) { return type == 1 || type == 4; }
void set_member(uint8_t bssIdx, uint32_t staIdx, bool on) {
  uint8_t& byte = g_bss[bssIdx].members[staIdx / 8];
  const uint8_t bit = static_cast<uint8_t>(1u << (staIdx % 8));
  byte = static_cast<uint8_t>(on ? byte | bit : byte & ~bit);
}
}  // namespace

void hal_table::set_member_bit(uint8_t bssIdx, uint32_t staIdx, bool on) { set_member(bssIdx, staIdx, on); }

uint32_t halTable_FindStaidByAddr(tHalMacContext* pMac, const uint8_t* mac, uint8_t* staIdx) {
  for (uint32_t i = 0; i < sta_count(pMac); ++i)
    if ((g_sta[i].flags & 1) && same(g_sta[i].mac, mac)) return *staIdx = static_cast<uint8_t>(i), 0;
  *staIdx = 255;
  return 7;
}

uint32_t halTable_FindStaByAddrAndBssid(tHalMacContext* pMac, const uint8_t* bssid, const uint8_t* mac,
                                        uint8_t* staIdx) {
  for (uint32_t i = 0; i < sta_count(pMac); ++i)
    if ((g_sta[i].flags & 1) && same(g_sta[i].mac, mac) && same(g_sta[i].bssid, bssid))
      return *staIdx = static_cast<uint8_t>(i), 0;
  return 14;
}

uint32_t halTable_FindStaByAddrAndType(tHalMacContext* pMac, const uint8_t* mac, uint8_t* staIdx, uint8_t type) {
  for (uint32_t i = 0; i < sta_count(pMac); ++i)
    if ((g_sta[i].flags & 1) && same(g_sta[i].mac, mac) && g_sta[i].staType == type)
      return *staIdx = static_cast<uint8_t>(i), 0;
  return 14;
}

uint32_t halTable_FindBssidByAddr(tHalMacContext* pMac, const uint8_t* bssid, uint8_t* bssIdx) {
  for (uint32_t i = 0; i < bss_count(pMac); ++i)
    if ((g_bss[i].flags & 1) && same(g_bss[i].bssid, bssid)) return *bssIdx = static_cast<uint8_t>(i), 0;
  *bssIdx = 2;
  return 13;
}

uint32_t halTable_FindStaInBss(tHalMacContext* pMac, uint8_t bssIdx, uint8_t* staIdx) {
  for (uint32_t i = 0; i < sta_count(pMac); ++i)
    if ((g_sta[i].flags & 1) && g_sta[i].bssIdx == bssIdx && is_peer_type(g_sta[i].staType))
      return *staIdx = static_cast<uint8_t>(i), 0;
  return 5;
}

uint32_t halTable_FindAddrByBssid(tHalMacContext* pMac, uint8_t bssIdx, uint8_t* out) {
  if (!bss_valid(pMac, bssIdx)) {
    halLog(pMac, 3, "Invalid BSS index [%d] specified\n", bssIdx);
    return 13;
  }
  std::memcpy(out, g_bss[bssIdx].bssid, 6);
  return 0;
}

uint8_t halTable_GetFirstValidBssIdx(tHalMacContext* pMac) {
  uint32_t i = 0;
  while (i < bss_count(pMac) && !(g_bss[i].flags & 1)) ++i;
  return static_cast<uint8_t>(i < bss_count(pMac) ? i : pMac->hal.bssTableSize);
}

uint32_t halTable_GetBssIndexForSta(tHalMacContext* pMac, uint8_t* bssIdx, uint8_t staIdx) {
  if (!sta_valid(pMac, staIdx)) return 7;
  *bssIdx = staIdx == 0 ? 0 : g_sta[staIdx].bssIdx;
  halLog(pMac, 4, " BssIdx = %d for Sta = %d\n", *bssIdx, staIdx);
  return 0;
}

uint32_t halTable_GetNumActiveBss(tHalMacContext* pMac, uint8_t* count, uint8_t* list) {
  uint8_t n = 0;
  for (uint32_t i = 0; i < bss_count(pMac); ++i)
    if (g_bss[i].flags & 1) {
      if (list) list[n] = static_cast<uint8_t>(i);
      ++n;
    }
  *count = n;
  return 0;
}

uint32_t halTable_GetNumConnectedBss(tHalMacContext* pMac, uint8_t* count, uint8_t* list) {
  uint8_t n = 0;
  for (uint32_t i = 0; i < bss_count(pMac); ++i)
    if ((g_bss[i].flags & 1) && g_bss[i].systemRole != 1 && g_bss[i].halBssPersona != 3) {
      if (list) list[n] = static_cast<uint8_t>(i);
      ++n;
    }
  *count = n;
  return 0;
}

uint32_t halIsBssTableEmpty(tHalMacContext* pMac) {
  for (uint32_t i = 0; i < bss_count(pMac); ++i)
    if (g_bss[i].flags & 1) {
      halLog(pMac, 3, "BSS Table is not Empty. \n");
      return 5;
    }
  return 0;
}

uint32_t halTable_GetOtherBssWithRxpMode(tHalMacContext* pMac, uint8_t* list, uint8_t bssIdx) {
  uint32_t n = 0;
  for (uint32_t i = 0; i < bss_count(pMac); ++i)
    if (i != bssIdx && (g_bss[i].flags & 1) && g_bss[i].rxpMode != 0) list[n++] = static_cast<uint8_t>(i);
  return n;
}

uint32_t halTable_GetBssValueForBand(tHalMacContext* pMac, uint32_t, uint32_t* value) {
  uint32_t best = 0;
  bool any = false;
  for (uint32_t i = 0; i < bss_count(pMac); ++i)
    if (g_bss[i].flags & 1) {
      any = true;
      const uint32_t power = g_bss[i].operFlags >> 27;
      if (power > best) best = power;
    }
  *value = best;
  return any ? 0 : 16;
}

uint32_t halTable_BssHasMembers(tHalMacContext* pMac, uint8_t bssIdx) {
  if (!bss_in_table(pMac, bssIdx)) return 16;
  for (uint8_t b : g_bss[bssIdx].members)
    if (b) return 1;
  return 0;
}

uint32_t halTable_GetCountOfSelfSta(tHalMacContext* pMac) {
  uint32_t n = 0;
  for (uint32_t i = 0; i < sta_count(pMac); ++i)
    if ((g_sta[i].flags & 1) && g_sta[i].staType == 0) ++n;
  halLog(pMac, 4, "Number of Self STA Entries %d\n", n);
  return n;
}

uint32_t halTable_GetCountOfFreeHwSta(tHalMacContext* pMac) {
  uint32_t n = 0;
  for (uint32_t i = 0; i <= 11; ++i)
    if (!(g_sta[i].flags & 1)) ++n;
  halLog(pMac, 4, "Number of Free HW STA Entries %d\n", n);
  return n;
}

uint32_t halTable_GetCountOfVsta(tHalMacContext* pMac) {
  uint32_t n = 0;
  for (uint32_t i = 16; i < sta_count(pMac); ++i)
    if ((g_sta[i].flags & 1) && !(g_sta[i].flags & 4)) ++n;
  return n;
}

void halTable_GetBssTdlsPeerInfo(uint8_t bssIdx, uint8_t* flags, uint32_t* count) {
  if (bssIdx >= HAL_NUM_BSSID) {
    halLog(halGetMacContext(), 1, "idx %d is Out of Bounds\n", bssIdx);
    ERR_FATAL_FILE("halTable", "idx %d is Out of Bounds", bssIdx, 0, 0);
  }
  if (!count) {
    halLog(halGetMacContext(), 1, "total_tdls_peers is NULL \n");
    ERR_FATAL_FILE("halTable", "total_tdls_peers is NULL", 0, 0, 0);
  }
  if (flags) std::memset(flags, 0, HAL_NUM_STA);
  uint32_t n = 0;
  for (uint32_t i = 0; i < HAL_NUM_STA; ++i)
    if ((g_sta[i].flags & 1) && g_sta[i].staType == 4 && g_sta[i].bssIdx == bssIdx) {
      ++n;
      if (flags) flags[i] = 1;
    }
  *count = n;
}

uint32_t halTable_GetBssIndex(tHalMacContext* pMac, const uint8_t* bssid, uint8_t* bssIdx) {
  for (uint32_t i = 0; i < bss_count(pMac) && !pMac->hal.dupCheckOff; ++i)
    if ((g_bss[i].flags & 1) && same(g_bss[i].bssid, bssid)) return *bssIdx = static_cast<uint8_t>(i), 15;
  for (uint32_t i = 0; i < bss_count(pMac); ++i) {
    if (g_bss[i].flags & 1) continue;
    tHalBssEntry& b = g_bss[i];
    b = tHalBssEntry{};
    b.flags = 1;
    std::memcpy(b.bssid, bssid, 6);
    b.bssIdx = static_cast<uint8_t>(i);
    std::memset(b.keyIds, 255, 4);
    b.bcastDpuIdx = b.mgmtDpuIdx = 255;
    b.timing[0] = 3000;
    b.timing[1] = 10000;
    b.flagWord = 1;
    *bssIdx = static_cast<uint8_t>(i);
    return 0;
  }
  if (pMac->hal.bssTableSize == 0) halLog(pMac, 2, "BSSID TABLE is full. \n");
  return 17;
}

uint32_t halTable_ClearBss(tHalMacContext* pMac, uint8_t bssIdx) {
  if (!bss_in_table(pMac, bssIdx)) return 16;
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
  g_bss[bssIdx] = tHalBssEntry{};
  return result;
}

uint8_t halGetSelfStaIdFromIface(tHalMacContext* pMac, uint8_t iface) {
  uint8_t r = 255;
  for (uint32_t i = 0; i < sta_count(pMac) && r == 255; ++i)
    if ((g_sta[i].flags & 1) && g_sta[i].staType == 0 && g_sta[i].iface == iface) r = static_cast<uint8_t>(i);
  halLog(pMac, 4, "halGetSelfStaIdFromIface() returns STA ID %d\n", r);
  return r;
}

uint32_t halTable_GetBssLinkState(tHalMacContext* pMac, uint8_t bssIdx, uint32_t* state) {
  if (!bss_in_table(pMac, bssIdx)) return 16;
  *state = g_bss[bssIdx].linkState;
  return 0;
}

void halMsg_storeBssLinkState(tHalMacContext* pMac, uint32_t linkState, uint8_t bssIdx) {
  if (bss_in_table(pMac, bssIdx)) g_bss[bssIdx].linkState = linkState;
}

uint32_t halTable_AddSelfSta(tHalMacContext* pMac, uint8_t staIdx, const uint8_t* mac, uint8_t iface) {
  if (!sta_in_table(pMac, staIdx)) return 7;
  g_sta[staIdx] = tHalStaEntry{};
  std::memcpy(g_sta[staIdx].mac, mac, 6);
  g_sta[staIdx].flags = 1;
  g_sta[staIdx].staIdx = staIdx;
  g_sta[staIdx].staType = 0;
  g_sta[staIdx].bssIdx = 2;
  g_sta[staIdx].iface = iface;
  return 0;
}

uint32_t halTable_AddPeerSta(tHalMacContext* pMac, uint8_t staIdx, const uint8_t* mac, const uint8_t* bssid) {
  if (halTable_AddSelfSta(pMac, staIdx, mac, 0) != 0) return 7;
  g_sta[staIdx].staType = 1;
  std::memcpy(g_sta[staIdx].bssid, bssid, 6);
  return 0;
}

uint32_t halTable_IsOtherBssInfraFree(tHalMacContext* pMac, uint8_t bssIdx) {
  for (uint32_t i = 0; i < sta_count(pMac); ++i) {
    const tHalStaEntry& s = g_sta[i];
    if ((s.flags & 1) && s.staType == 1 && s.bssIdx != bssIdx && bss_in_table(pMac, s.bssIdx) &&
        g_bss[s.bssIdx].systemRole == 3)
      return 0;
  }
  for (uint32_t i = 0; i < bss_count(pMac); ++i)
    if (i != bssIdx && (g_bss[i].flags & 1)) return g_bss[i].systemRole == 3 ? 1 : 0;
  return 1;
}

namespace {

// Whether free index `i` may take a station of `type` under virtual-station support.
bool eligible_vsta(tHalMacContext* pMac, uint32_t i, uint8_t type, const uint8_t* bssid, uint8_t hwFlag,
                   uint32_t selfStas, uint32_t freeHw) {
  if (pMac->hal.peerPlacement && is_peer_type(type) && !is_virtual(i)) return false;
  if ((i >= 12 && i <= 15) || i >= sta_count(pMac)) return false;
  uint8_t bss = 2;
  const bool bssFound = halTable_FindBssidByAddr(pMac, bssid, &bss) == 0;
  if (type == 1 && hwFlag == 0 && !is_virtual(i) && bssFound && g_bss[bss].systemRole == 1 &&
      g_bss[bss].linkState == 1 && halTable_GetCountOfVsta(pMac) <= 3)
    return false;
  if (selfStas >= 2 && freeHw == 1 && i <= 11 && is_peer_type(type) && bssFound &&
      halTable_IsOtherBssInfraFree(pMac, bss) != 0)
    return false;
  return true;
}

}  // namespace

uint32_t halTable_GetStaId(tHalMacContext* pMac, uint8_t staType, const uint8_t* bssid, const uint8_t* staMac,
                           uint8_t* staIdx, uint8_t hwFlag) {
  halLog(pMac, 4, "bssId=%x:%x:%x:%x:%x:%x staMac=%x:%x:%x:%x:%x:%x\n", bssid[0], bssid[1], bssid[2], bssid[3],
         bssid[4], bssid[5], staMac[0], staMac[1], staMac[2], staMac[3], staMac[4], staMac[5]);
  const uint32_t size = sta_count(pMac);
  const bool vsta = pMac->hal.vstaSupport != 0;
  const uint32_t selfStas = vsta ? halTable_GetCountOfSelfSta(pMac) : 0;
  const uint32_t freeHw = vsta ? halTable_GetCountOfFreeHwSta(pMac) : 0;
  const uint32_t first = staType == 3 ? 0 : 1, last = staType == 3 ? 0 : HAL_NUM_STA - 1;
  int chosen = -1;
  for (uint32_t i = first; i <= last && chosen < 0; ++i) {
    tHalStaEntry& e = g_sta[i];
    if (e.flags & 1) {
      if (pMac->hal.dupCheckOff) continue;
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
    if (vsta ? !eligible_vsta(pMac, i, staType, bssid, hwFlag, selfStas, freeHw)
             : (i >= size || (i >= 12 && i <= 15) || i >= 16)) {
      continue;
    }
    chosen = static_cast<int>(i);
  }
  if (chosen >= 0 && vsta && staType == 1 && is_virtual(static_cast<uint32_t>(chosen))) {
    uint8_t bss = 2;
    if (halTable_FindBssidByAddr(pMac, bssid, &bss) == 0 && g_bss[bss].systemRole == 3)
      halLog(pMac, 1, "Assigning virtual station index %d to peerin STA/Client role, please check this\n", chosen);
  }
  halLog(pMac, 4, "Got station index %d \n", chosen);
  if (chosen < 0) {
    halLog(pMac, 2, "Station table full");
    return 11;
  }
  tHalStaEntry& e = g_sta[chosen];
  const uint8_t generation = e.signature & 0x30;
  e = tHalStaEntry{};
  e.signature = generation;
  e.flags = 1;
  std::memcpy(e.bssid, bssid, 6);
  std::memcpy(e.mac, staMac, 6);
  e.addrWord[0] = static_cast<uint32_t>(staMac[4]) | static_cast<uint32_t>(staMac[5]) << 8;
  e.addrWord[1] = static_cast<uint32_t>(staMac[0]) | static_cast<uint32_t>(staMac[1]) << 8 |
                  static_cast<uint32_t>(staMac[2]) << 16 | static_cast<uint32_t>(staMac[3]) << 24;
  e.staIdx = e.staIdx2 = static_cast<uint8_t>(chosen);
  e.staType = staType;
  if (is_peer_type(staType)) e.flags |= 0x80;
  uint8_t bss = 2;
  const uint32_t r = halTable_FindBssidByAddr(pMac, bssid, &bss);
  if (r != 0) halLog(pMac, 2, "GetBssIndex failed (error %d)!", r);
  e.bssIdx = bss;
  e.dpuIdx = e.bcastDpuIdx = e.bcastMgmtDpuIdx = e.umaIdx = 255;
  e.paramWord = 0x7FFFFFFF;
  for (uint16_t& b : e.baSession) b = 0xFFFF;
  *staIdx = static_cast<uint8_t>(chosen);
  return 0;
}

uint32_t halTable_ClearSta(tHalMacContext* pMac, uint8_t staIdx) {
  if (!sta_in_table(pMac, staIdx)) return 7;
  tHalStaEntry& e = g_sta[staIdx];
  if (is_peer_type(e.staType) && bss_in_table(pMac, e.bssIdx)) set_member(e.bssIdx, staIdx, false);
  halStats_ClearStaShadows(pMac, staIdx);
  halThermalMitigationClearSta(pMac, staIdx);
  const uint8_t generation = static_cast<uint8_t>(((e.signature >> 4) + 1) & 3);
  e = tHalStaEntry{};
  e.signature = static_cast<uint8_t>(generation << 4);
  e.bssIdx = 2;
  return 0;
}

uint32_t halTable_GetBssUnitInfo(tHalMacContext*, uint8_t bssIdx, tHalBssUnitInfo* info) {
  if (bssIdx >= HAL_NUM_BSSID) return 7;
  const tHalBssEntry& e = g_bss[bssIdx];
  *info = {e.rfBand, e.nwType, e.edcaValid, e.operMode, e.tsfSlot, e.rxpModeWord};
  return 0;
}

uint32_t halTable_SetBssUnitInfo(tHalMacContext*, uint8_t bssIdx, const tHalBssUnitInfo* info) {
  if (bssIdx >= HAL_NUM_BSSID) return 7;
  tHalBssEntry& e = g_bss[bssIdx];
  e.rfBand = info->band;
  e.nwType = static_cast<uint8_t>(info->nwType);
  e.edcaValid = info->edcaValid;
  e.operMode = info->operMode;
  e.tsfSlot = info->tsfMode;
  e.rxpModeWord = info->rxpModeWord;
  return 0;
}

uint32_t halTable_SetBssOperFlags(tHalMacContext* pMac, uint32_t flags, uint8_t bssIdx) {
  if (!bss_valid(pMac, bssIdx)) return 16;
  tHalBssEntry& b = g_bss[bssIdx];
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
