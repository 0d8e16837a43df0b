// The tables' system roles and personas, their two dumps and the reliable-
// multicast leader blacklist.
#include <cstring>

#include "hal_context.h"
#include "hal_internal.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "hal_callees.h"
#include "slm_links.h"
#include "wlan_log.h"

using hal_table::bss_in_table;
using hal_table::bss_valid;
using hal_table::g_bss;
using hal_table::g_sta;
using hal_table::sta_valid;

namespace {
constexpr uint8_t kGlobalRoleMultiBss = 6;
}  // namespace

uint8_t halGetSystemRoleForSta(tHalMacContext* pMac, uint8_t staIdx) {
  if (staIdx == 255 || !sta_valid(pMac, staIdx)) return pMac->hal.systemRole;
  return halGetBssSystemRole(pMac, g_sta[staIdx].bssIdx);
}

uint8_t halGetPersonaForSta(tHalMacContext* pMac, uint8_t staIdx) {
  if (staIdx == 255 || !sta_valid(pMac, staIdx)) return 255;
  return halGetBssPersona(pMac, g_sta[staIdx].bssIdx);
}

uint32_t halTable_GetOtherBssRole(tHalMacContext* pMac, uint8_t bssIdx, uint8_t* role) {
  for (uint32_t i = 0; i < HAL_NUM_BSSID; ++i)
    if (i != bssIdx && bss_valid(pMac, i)) {
      *role = g_bss[i].systemRole;
      return 0;
    }
  return 16;
}

void halSetPersonaMaskBit(tHalMacContext* pMac, uint8_t persona) {
  if (persona < 8) pMac->hal.personaMask |= static_cast<uint8_t>(1u << persona);
}
uint8_t halGetPersonaMask(tHalMacContext* pMac) { return pMac->hal.personaMask; }
void halClearPersonaMaskBit(tHalMacContext* pMac, uint8_t persona) {
  if (persona < 8) pMac->hal.personaMask &= static_cast<uint8_t>(~(1u << persona));
}

void halSetBssRoleAndPersona(tHalMacContext* pMac, uint8_t role, uint8_t bssIdx, uint8_t persona) {
  if (!bss_in_table(pMac, bssIdx)) return;
  g_bss[bssIdx].systemRole = role;
  g_bss[bssIdx].halBssPersona = persona;
  halSetPersonaMaskBit(pMac, persona);
}

void halSetGlobalSystemRole(tHalMacContext* pMac, uint8_t role, uint8_t) {
  uint8_t active = 0;
  halTable_GetNumActiveBss(pMac, &active, nullptr);
  if (active == 0) {
    pMac->hal.systemRole = 3;
  } else if (active == 1) {
    if (role != 0) {
      pMac->hal.systemRole = role;
    } else {
      HAL_LOG(pMac, 2, "Maximum BSS Table size - %d", pMac->hal.bssTableSize);
      const uint8_t first = halTable_GetFirstValidBssIdx(pMac);
      pMac->hal.systemRole = bss_valid(pMac, first) ? g_bss[first].systemRole : kGlobalRoleMultiBss;
    }
  } else {
    pMac->hal.systemRole = kGlobalRoleMultiBss;
  }
  HAL_LOG(pMac, 2, "Set global system role - %d", pMac->hal.systemRole);
}

void halTableDbg_dumpStaTable(tHalMacContext* pMac) {
  halLog(pMac, 3, "Idx MAC-Address       Dpu Bss\n");
  halLog(pMac, 3, "--- ----------------- --- ---\n");
  for (uint32_t i = 0; i < HAL_NUM_STA; ++i) {
    if (!sta_valid(pMac, i)) continue;
    const tHalStaEntry& s = g_sta[i];
    halLog(pMac, 3, "%3d %02x:%02x:%02x:%02x:%02x:%02x %3d %3d %02x:%02x:%02x:%02x:%02x:%02x\n", i, s.mac[0],
           s.mac[1], s.mac[2], s.mac[3], s.mac[4], s.mac[5], s.dpuIdx, s.bssIdx, s.bssid[0], s.bssid[1], s.bssid[2],
           s.bssid[3], s.bssid[4], s.bssid[5]);
  }
}

void halTableDbg_dumpBssTable(tHalMacContext* pMac) {
  halLog(pMac, 3, "Maximum BSS Table size - %d\n", pMac->hal.bssTableSize);
  for (uint32_t i = 0; i < HAL_NUM_BSSID; ++i) {
    if (!bss_valid(pMac, i)) continue;
    const tHalBssEntry& b = g_bss[i];
    const uint8_t* m = b.members;
    const uint32_t f = b.operFlags;
    halLog(pMac, 3, "-------------------------\n");
    halLog(pMac, 3, "%s BSS %d: %02x:%02x:%02x:%02x:%02x:%02x self %d bcast %d BI %d DTIM %d\n", b.ibss ? "IBSS" : "",
           i, b.bssid[0], b.bssid[1], b.bssid[2], b.bssid[3], b.bssid[4], b.bssid[5], b.selfStaIdx, b.bcastStaIdx,
           b.beaconInterval, b.dtimPeriod);
    halLog(pMac, 3, "\tSTAidx: %d, STA bmap: %x %x %x %x %x %x %x %x\n", b.peerStaIdx, m[0], m[1], m[2], m[3], m[4],
           m[5], m[6], m[7]);
    halLog(pMac, 3, "\tShortPreamble: %d, 11gCoexist:%d  11bCoexist:%d  \n", f & 1, f >> 1 & 1, f >> 2 & 1);
    halLog(pMac, 3, "\tNonGfPresent: %d RIFS:%d HT20Coexist:%d \n", f >> 4 & 1, f >> 5 & 1, f >> 3 & 1);
    halLog(pMac, 3, "\tEncType: %d [O/W40/W104/T/A]\n", b.encType);
  }
}

// --- Reliable-multicast leader blacklist ----------------------------------------------
uint32_t halLbp_InsertBlackListLeader(tHalMacContext* pMac) {
  tHalLbpLeaderSession& s = pMac->hal.lbp;
  for (uint32_t i = 0; i < s.numBlistLeader && i < HAL_NUM_MAX_LEADERS; ++i)
    if (s.blackList[i].staIdx == s.leaderStaIdx) {
      HAL_LOG(pMac, 2, "Already Blacklisted leader staid %d !!!!", s.leaderStaIdx);
      return 2;
    }
  if (s.numBlistLeader >= HAL_NUM_MAX_LEADERS) {
    HAL_LOG(pMac, 2,
            "Cannot Blacklist leader with sta idx %d as numBlistLeader has reached HAL_NUM_MAX_LEADERS !!!!",
            s.leaderStaIdx);
    return 11;
  }
  HAL_LOG(pMac, 2, "balcklist leaderStaIdx %d", s.leaderStaIdx);
  tHalLbpBlackListEntry& e = s.blackList[s.numBlistLeader];
  e.avgRssi = halSlm_GetStaAvgRssi(s.leaderStaIdx);
  e.staIdx = s.leaderStaIdx;
  ++s.numBlistLeader;
  return 0;
}

uint32_t halLbp_DeleteBlackListLeader(tHalMacContext* pMac, uint8_t staIdx) {
  if (!sta_valid(pMac, staIdx)) {
    HAL_LOG(pMac, 2, "pMcastSession is NULL or Sta is not valid!!!!");
    return 5;
  }
  tHalLbpLeaderSession& s = pMac->hal.lbp;
  const uint32_t n = s.numBlistLeader < HAL_NUM_MAX_LEADERS ? s.numBlistLeader : HAL_NUM_MAX_LEADERS;
  for (uint32_t i = 0; i < n; ++i) {
    if (s.blackList[i].staIdx != staIdx) continue;
    for (uint32_t j = i; j + 1 < n; ++j) s.blackList[j] = s.blackList[j + 1];
    s.blackList[n - 1] = tHalLbpBlackListEntry{};
    --s.numBlistLeader;
    break;
  }
  return 0;
}

void halLbp_ClearBlackList(tHalMacContext* pMac) {
  std::memset(static_cast<void*>(pMac->hal.lbp.blackList), 0, sizeof pMac->hal.lbp.blackList);
  pMac->hal.lbp.numBlistLeader = 0;
}

uint8_t halLbp_GetMinBadPeriod(void) { return halGetMacContext()->hal.lbp.minBadPeriod; }
