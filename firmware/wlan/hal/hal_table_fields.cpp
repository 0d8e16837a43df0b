// The station and BSS tables' field accessors and direct record lookups. Every
// accessor checks the index against the table size first; most then test the
// entry's valid bit. A failed check changes nothing.
#include <cstring>

#include "err.h"
#include "hal_context.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "wlan_log.h"

using hal_table::bss_in_table;
using hal_table::bss_valid;
using hal_table::g_bss;
using hal_table::g_sta;
using hal_table::sta_in_table;
using hal_table::sta_valid;

namespace {

enum class Test { Index, Valid };

// Runs `f` on the station record when the index (and, for Test::Valid, the valid
// bit) passes; `fail` otherwise.
template <class F>
uint32_t on_sta(tHalMacContext* pMac, uint8_t staIdx, Test test, uint32_t fail, F f) {
  if (test == Test::Valid ? !sta_valid(pMac, staIdx) : !sta_in_table(pMac, staIdx)) return fail;
  f(g_sta[staIdx]);
  return 0;
}
template <class F>
uint32_t on_bss(tHalMacContext* pMac, uint8_t bssIdx, Test test, uint32_t fail, F f) {
  if (test == Test::Valid ? !bss_valid(pMac, bssIdx) : !bss_in_table(pMac, bssIdx)) return fail;
  f(g_bss[bssIdx]);
  return 0;
}
constexpr uint32_t kBadSta = 7, kBadBss = 16, kBadSignature = 18;

}  // namespace

tHalStaEntry* halGetStaTableGetStaInfo(uint8_t staIdx) {
  if (staIdx >= HAL_NUM_STA)
    ERR_FATAL_FILE("halTable", "halGetStaTableGetStaInfo: Invalid STA Index %d", staIdx, 0, 0);
  return &g_sta[staIdx];
}

tHalBssEntry* halBssTableGetBssInfo(uint8_t bssIdx) {
  if (bssIdx >= HAL_NUM_BSSID)
    ERR_FATAL_FILE("halTable", "halBssTableGetBssInfo: Invalid BSSIndex %d", bssIdx, 0, 0);
  return &g_bss[bssIdx];
}

uint32_t halBss_IsSetUp(tHalMacContext*, uint8_t bssIdx) {
  if (bssIdx >= HAL_NUM_BSSID) return 0;
  for (uint8_t b : g_bss[bssIdx].members)
    if (b) return 1;
  return 0;
}

// --- Station fields -------------------------------------------------------------------
uint32_t halTable_GetStaEntryPtr(tHalMacContext* pMac, uint8_t staIdx, tHalStaEntry** entry) {
  return on_sta(pMac, staIdx, Test::Valid, kBadSta, [&](tHalStaEntry& e) { *entry = &e; });
}
uint32_t halTable_GetStaMac(tHalMacContext* pMac, uint8_t staIdx, uint8_t* mac) {
  return on_sta(pMac, staIdx, Test::Index, kBadSta, [&](tHalStaEntry& e) { std::memcpy(mac, e.mac, 6); });
}
uint32_t halTable_GetStaBssid(tHalMacContext* pMac, uint8_t staIdx, uint8_t* bssid) {
  return on_sta(pMac, staIdx, Test::Index, kBadSta, [&](tHalStaEntry& e) { std::memcpy(bssid, e.bssid, 6); });
}
uint32_t halTable_GetStaType(tHalMacContext* pMac, uint8_t staIdx, uint8_t* type) {
  return on_sta(pMac, staIdx, Test::Valid, kBadSta, [&](tHalStaEntry& e) { *type = e.staType; });
}
uint32_t halTable_SetStaType(tHalMacContext* pMac, uint8_t staIdx, uint8_t type) {
  return on_sta(pMac, staIdx, Test::Valid, kBadSta, [&](tHalStaEntry& e) {
    e.staType = type;
    if (type == 1 || type == 4) e.flags |= 0x80;
  });
}
uint32_t halTable_SetStaIface(tHalMacContext* pMac, uint8_t staIdx, uint8_t iface) {
  return on_sta(pMac, staIdx, Test::Valid, kBadSta, [&](tHalStaEntry& e) { e.iface = iface; });
}

#define HAL_STA_BYTE_ACCESSORS(Name, field)                                                        \
  uint32_t halTable_GetSta##Name(tHalMacContext* pMac, uint8_t staIdx, uint8_t* value) {          \
    return on_sta(pMac, staIdx, Test::Valid, kBadSta, [&](tHalStaEntry& e) { *value = e.field; }); \
  }                                                                                                \
  uint32_t halTable_SetSta##Name(tHalMacContext* pMac, uint8_t staIdx, uint8_t value) {           \
    return on_sta(pMac, staIdx, Test::Valid, kBadSta, [&](tHalStaEntry& e) { e.field = value; });  \
  }
HAL_STA_BYTE_ACCESSORS(DpuIdx, dpuIdx)
HAL_STA_BYTE_ACCESSORS(BcastDpuIdx, bcastDpuIdx)
HAL_STA_BYTE_ACCESSORS(BcastMgmtDpuIdx, bcastMgmtDpuIdx)
HAL_STA_BYTE_ACCESSORS(UmaIdx, umaIdx)
HAL_STA_BYTE_ACCESSORS(AddByte, addByte)
HAL_STA_BYTE_ACCESSORS(Idx2, staIdx2)
#undef HAL_STA_BYTE_ACCESSORS

uint32_t halTable_GetStaAssocId(tHalMacContext* pMac, uint8_t staIdx, uint16_t* aid) {
  return on_sta(pMac, staIdx, Test::Valid, kBadSta, [&](tHalStaEntry& e) { *aid = e.assocId; });
}
uint32_t halTable_SetStaAssocId(tHalMacContext* pMac, uint8_t staIdx, uint16_t aid) {
  return on_sta(pMac, staIdx, Test::Valid, kBadSta, [&](tHalStaEntry& e) { e.assocId = aid; });
}
uint32_t halTable_GetStaSignature(tHalMacContext* pMac, uint8_t staIdx, uint8_t* nibble) {
  return on_sta(pMac, staIdx, Test::Valid, kBadSignature,
                [&](tHalStaEntry& e) { *nibble = static_cast<uint8_t>(e.signature >> 4); });
}
uint32_t halTable_SetStaSignature(tHalMacContext* pMac, uint8_t staIdx, uint8_t nibble) {
  return on_sta(pMac, staIdx, Test::Valid, kBadSignature, [&](tHalStaEntry& e) {
    e.signature = static_cast<uint8_t>((e.signature & 0x0F) | (nibble & 0x0F) << 4);
  });
}
uint32_t halTable_SetStaAuthState(tHalMacContext* pMac, uint8_t staIdx, uint8_t on) {
  uint8_t nibble = 0;
  if (halTable_GetStaSignature(pMac, staIdx, &nibble) != 0) {
    halLog(pMac, 3, "halTable_GetStaSignature() invoked for non-existant STAID %d.\n", staIdx);
    return kBadSignature;
  }
  nibble = static_cast<uint8_t>(on ? nibble | 4 : nibble & ~4);
  if (halTable_SetStaSignature(pMac, staIdx, nibble) != 0) {
    halLog(pMac, 3, "halTable_SetStaSignature() invoked for non-existant STAID %d.\n", staIdx);
    return kBadSignature;
  }
  return 0;
}
uint32_t halTable_GetStaParamWord(tHalMacContext* pMac, uint8_t staIdx, uint32_t* value) {
  return on_sta(pMac, staIdx, Test::Valid, kBadSta, [&](tHalStaEntry& e) { *value = e.paramWord; });
}
uint32_t halTable_SetStaParamWord(tHalMacContext* pMac, uint8_t staIdx, uint32_t value) {
  return on_sta(pMac, staIdx, Test::Valid, kBadSta, [&](tHalStaEntry& e) { e.paramWord = value; });
}
uint32_t halTable_GetStaOpMode(tHalMacContext* pMac, uint8_t staIdx, uint8_t* mode) {
  return on_sta(pMac, staIdx, Test::Valid, kBadSta, [&](tHalStaEntry& e) { *mode = e.opMode; });
}
uint32_t halTable_SetStaQos(tHalMacContext* pMac, uint8_t staIdx, uint8_t on) {
  return on_sta(pMac, staIdx, Test::Valid, kBadSta, [&](tHalStaEntry& e) {
    e.flags = static_cast<uint8_t>(on ? e.flags | 0x10 : e.flags & ~0x10);
  });
}
uint32_t halTable_SetStaHtCap(tHalMacContext* pMac, uint8_t staIdx, uint8_t htCapable, uint8_t extFlag) {
  return on_sta(pMac, staIdx, Test::Valid, kBadSta, [&](tHalStaEntry& e) {
    e.flags = static_cast<uint8_t>(htCapable ? e.flags | 0x04 : e.flags & ~0x04);
    e.htExtFlags = static_cast<uint8_t>(extFlag ? e.htExtFlags | 0x40 : e.htExtFlags & ~0x40);
  });
}
uint32_t halTable_SetStaCapBits(tHalMacContext* pMac, uint8_t staIdx, uint8_t addFlags) {
  return on_sta(pMac, staIdx, Test::Valid, kBadSta,
                [&](tHalStaEntry& e) { e.capability = static_cast<uint8_t>((e.capability & ~3) | (addFlags & 3)); });
}
uint32_t halTable_SetStaBssIdx(tHalMacContext* pMac, uint8_t staIdx, uint8_t bssIdx) {
  return on_sta(pMac, staIdx, Test::Valid, kBadSta, [&](tHalStaEntry& e) { e.bssIdx = bssIdx; });
}
uint32_t halTable_SetStaEncType(tHalMacContext* pMac, uint8_t staIdx, uint32_t encType) {
  return on_sta(pMac, staIdx, Test::Index, kBadSta, [&](tHalStaEntry& e) { e.encType = encType; });
}
uint32_t halTable_GetStaRateInfo(tHalMacContext* pMac, uint8_t staIdx, void* out) {
  return on_sta(pMac, staIdx, Test::Index, kBadSta,
                [&](tHalStaEntry& e) { std::memcpy(out, e.rateInfo, sizeof e.rateInfo); });
}
void* halTable_GetStaRateInfoPtr(tHalMacContext* pMac, uint8_t staIdx) {
  return sta_in_table(pMac, staIdx) ? g_sta[staIdx].rateInfo : nullptr;
}
uint32_t halTable_SetStaRateInfo(tHalMacContext* pMac, uint8_t staIdx, const void* in) {
  return on_sta(pMac, staIdx, Test::Index, kBadSta, [&](tHalStaEntry& e) {
    std::memcpy(e.rateInfo, in, sizeof e.rateInfo);
    e.staIdx = staIdx;
  });
}
uint32_t halTable_SetStaRaByte(tHalMacContext* pMac, uint8_t staIdx, uint8_t value) {
  return on_sta(pMac, staIdx, Test::Valid, kBadSta, [&](tHalStaEntry& e) { e.raByte = value; });
}
uint32_t halTable_UpdateSelfStaRefCount(tHalMacContext* pMac, uint8_t staIdx, uint8_t up) {
  if (!sta_in_table(pMac, staIdx)) return 0;
  uint8_t& c = g_sta[staIdx].selfRefCount;
  if (up)
    ++c;
  else if (c)
    --c;
  return c;
}
uint32_t halTable_SetStaBaSessionIdx(tHalMacContext* pMac, uint8_t staIdx, uint8_t tid, uint16_t value) {
  if (tid >= 8) return 5;
  return on_sta(pMac, staIdx, Test::Valid, kBadSta, [&](tHalStaEntry& e) { e.baSession[tid] = value; });
}
uint32_t halTable_SetStaBaRecord(tHalMacContext* pMac, uint8_t staIdx, uint8_t tid, const uint32_t* words) {
  if (!sta_valid(pMac, staIdx)) return kBadSta;
  if (tid >= 8) return 5;
  std::memcpy(g_sta[staIdx].baRecord[tid], words, sizeof g_sta[staIdx].baRecord[tid]);
  return 0;
}
uint32_t halTable_SetStaBcastRateFlag(tHalMacContext* pMac, uint8_t staIdx, uint8_t on) {
  return on_sta(pMac, staIdx, Test::Index, kBadSta, [&](tHalStaEntry& e) {
    e.capability = static_cast<uint8_t>(on ? e.capability | 0x08 : e.capability & ~0x08);
  });
}

// --- BSS fields -----------------------------------------------------------------------
uint32_t halTable_IsBssValid(tHalMacContext* pMac, uint8_t bssIdx) { return bss_valid(pMac, bssIdx) ? 0 : kBadBss; }
uint32_t halTable_IsStaValid(tHalMacContext* pMac, uint8_t staIdx) { return sta_valid(pMac, staIdx) ? 0 : kBadSta; }

#define HAL_BSS_BYTE_ACCESSORS(Name, field, getTest, setTest, fail)                           \
  uint32_t halTable_GetBss##Name(tHalMacContext* pMac, uint8_t bssIdx, uint8_t* value) {     \
    return on_bss(pMac, bssIdx, getTest, fail, [&](tHalBssEntry& b) { *value = b.field; }); \
  }                                                                                           \
  uint32_t halTable_SetBss##Name(tHalMacContext* pMac, uint8_t bssIdx, uint8_t value) {      \
    return on_bss(pMac, bssIdx, setTest, fail, [&](tHalBssEntry& b) { b.field = value; });  \
  }
HAL_BSS_BYTE_ACCESSORS(DpuIdx, bcastDpuIdx, Test::Valid, Test::Index, kBadBss)
HAL_BSS_BYTE_ACCESSORS(MgmtDpuIdx, mgmtDpuIdx, Test::Valid, Test::Index, kBadBss)
HAL_BSS_BYTE_ACCESSORS(BcastStaIdx, bcastStaIdx, Test::Index, Test::Index, kBadBss)
HAL_BSS_BYTE_ACCESSORS(DtimPeriod, dtimPeriod, Test::Valid, Test::Index, kBadBss)
HAL_BSS_BYTE_ACCESSORS(RxpMode, rxpMode, Test::Valid, Test::Index, kBadBss)
HAL_BSS_BYTE_ACCESSORS(ExtFlag, rxpExtFlag, Test::Valid, Test::Valid, kBadBss)
HAL_BSS_BYTE_ACCESSORS(CfgByte, cfgByte, Test::Valid, Test::Valid, kBadBss)
#undef HAL_BSS_BYTE_ACCESSORS

uint32_t halTable_GetStaIndexForBss(tHalMacContext* pMac, uint8_t bssIdx, uint8_t* staIdx) {
  return on_bss(pMac, bssIdx, Test::Valid, kBadBss, [&](tHalBssEntry& b) { *staIdx = b.peerStaIdx; });
}
uint32_t halTable_SetStaIndexForBss(tHalMacContext* pMac, uint8_t bssIdx, uint8_t staIdx) {
  if (!bss_valid(pMac, bssIdx)) return kBadBss;
  if (!sta_in_table(pMac, staIdx)) return kBadSta;
  g_bss[bssIdx].peerStaIdx = staIdx;
  return 0;
}
uint32_t halTable_GetBssSelfStaIdxForBss(tHalMacContext* pMac, uint8_t bssIdx, uint8_t* staIdx) {
  return on_bss(pMac, bssIdx, Test::Valid, kBadSta, [&](tHalBssEntry& b) { *staIdx = b.selfStaIdx; });
}
uint32_t halTable_SetBssSelfStaIdx(tHalMacContext* pMac, uint8_t bssIdx, uint8_t staIdx) {
  return on_bss(pMac, bssIdx, Test::Valid, kBadSta, [&](tHalBssEntry& b) { b.selfStaIdx = staIdx; });
}
uint32_t halTable_BssAddSta(tHalMacContext* pMac, uint8_t bssIdx, uint8_t staIdx) {
  if (!bss_in_table(pMac, bssIdx)) return kBadBss;
  if (!sta_in_table(pMac, staIdx)) return kBadSta;
  hal_table::set_member_bit(bssIdx, staIdx, true);
  return 0;
}
uint32_t halTable_BssDelSta(tHalMacContext* pMac, uint8_t bssIdx, uint8_t staIdx) {
  if (!bss_in_table(pMac, bssIdx)) return kBadBss;
  if (!sta_in_table(pMac, staIdx)) return kBadSta;
  hal_table::set_member_bit(bssIdx, staIdx, false);
  return 0;
}
uint32_t halTable_GetBssSsid(tHalMacContext* pMac, uint8_t bssIdx, uint8_t* ssid) {
  return on_bss(pMac, bssIdx, Test::Valid, kBadSta, [&](tHalBssEntry& b) { std::memcpy(ssid, b.ssid, 33); });
}
uint32_t halTable_SetBssSsid(tHalMacContext* pMac, uint8_t bssIdx, const uint8_t* ssid) {
  return on_bss(pMac, bssIdx, Test::Valid, kBadSta, [&](tHalBssEntry& b) {
    std::memcpy(b.ssid, ssid, 33);
  });
}
uint32_t halTable_GetBssBeaconInterval(tHalMacContext* pMac, uint8_t bssIdx, uint16_t* bi) {
  return on_bss(pMac, bssIdx, Test::Valid, kBadSta, [&](tHalBssEntry& b) { *bi = b.beaconInterval; });
}
uint32_t halTable_SetBeaconIntervalForBss(tHalMacContext* pMac, uint8_t bssIdx, uint16_t bi) {
  if (!bss_valid(pMac, bssIdx)) return kBadSta;
  if (bi == 0) {
    halLog(pMac, 2, "Host Sends Zero Beacon interval for Bss %d, Ignore", bssIdx);
    return 5;
  }
  g_bss[bssIdx].beaconInterval = bi;
  return 0;
}
uint32_t halTable_GetBssOperFlags(tHalMacContext* pMac, uint8_t bssIdx, uint8_t* out) {
  return on_bss(pMac, bssIdx, Test::Valid, kBadBss, [&](tHalBssEntry& b) { std::memcpy(out, &b.operFlags, 4); });
}
uint32_t halTable_GetBssOperFlagsWord(tHalMacContext* pMac, uint8_t bssIdx, uint32_t* flags) {
  return on_bss(pMac, bssIdx, Test::Valid, kBadBss, [&](tHalBssEntry& b) { *flags = b.operFlags; });
}
uint32_t halTable_GetBssTimingPair(tHalMacContext* pMac, uint8_t bssIdx, uint16_t* channel, uint16_t* cbState) {
  return on_bss(pMac, bssIdx, Test::Valid, kBadSta, [&](tHalBssEntry& b) {
    *channel = b.channel;
    *cbState = b.cbState;
  });
}
uint32_t halTable_SetBssTimingPair(tHalMacContext* pMac, uint8_t bssIdx, uint16_t channel, uint16_t cbState) {
  return on_bss(pMac, bssIdx, Test::Valid, kBadSta, [&](tHalBssEntry& b) {
    b.channel = channel;
    b.cbState = cbState;
  });
}
// Role and persona reads check the index like their neighbours: 0 and 255 past the table.
uint8_t halGetBssSystemRole(tHalMacContext* pMac, uint8_t bssIdx) {
  return bss_in_table(pMac, bssIdx) ? g_bss[bssIdx].systemRole : 0;
}
uint8_t halGetBssPersona(tHalMacContext* pMac, uint8_t bssIdx) {
  return bss_in_table(pMac, bssIdx) ? g_bss[bssIdx].halBssPersona : 255;
}

// The role the roam scan asks about is the persona (0 an infrastructure station);
// the system role byte says 3 for the same BSS.
uint8_t halTable_GetStaBssRole(tHalMacContext* pMac, uint8_t staIdx) {
  uint8_t bss = 0;
  if (staIdx == 255 || halTable_GetBssIndexForSta(pMac, &bss, staIdx) != 0 || halTable_IsBssValid(pMac, bss) != 0)
    return 255;
  return halGetBssPersona(pMac, bss);
}
