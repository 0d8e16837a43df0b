// The medium-access timing unit. The HAL builds the timing set of a BSS from its
// mode's defaults (with the BSS's EDCA values when it has them), sends the set of
// the BSS with the largest slot on the channel to the link manager, and programs
// the SIFS itself; the link manager programs the DIFS and contention windows.
#include "hal_mtu.h"

#include <cstring>

#include "hal_context.h"
#include "hal_core.h"
#include "hal_fw.h"
#include "hal_internal.h"
#include "hal_intr_regs.h"
#include "hal_mem_map.h"
#include "hal_slm_if.h"
#include "hal_table.h"
#include "hwunits_callees.h"
#include "wlan_pal.h"
#include "wlan_util_io.h"

namespace {

// The default timing sets by mode; the SIFS dump command may change their SIFS.
tHalMtuParams kDefaults[4] = {
    {{43, 43, 34, 34, 34, 34, 79, 43}, {4, 4, 2, 4, 2, 3, 4, 4}, {10, 10, 3, 10, 3, 4, 10, 10}, 90, 25, 9, 40, 16, 119, 9, 2},
    {{70, 70, 50, 50, 50, 50, 150, 70}, {5, 5, 3, 5, 3, 4, 5, 5}, {10, 10, 4, 10, 4, 5, 10, 10}, 364, 30, 20, 40, 10, 119, 20, 0},
    {{70, 70, 50, 50, 50, 50, 150, 70}, {5, 5, 2, 4, 3, 4, 5, 5}, {10, 10, 3, 10, 4, 5, 10, 10}, 90, 30, 20, 40, 10, 119, 20, 2},
    {{37, 37, 28, 28, 28, 28, 73, 37}, {4, 4, 2, 4, 2, 3, 4, 4}, {10, 10, 3, 10, 3, 4, 10, 10}, 90, 19, 9, 40, 10, 119, 20, 2},
};
// Operating-flags bit of the BSS entry: short slot.
constexpr uint32_t HAL_BSS_OPER_SHORT_SLOT = 1u << 6;

const char* const kSwitchNames[4] = {"11a", "11b", "mixed11g", "pure11g"};
const char* const kPrintNames[4] = {"11A", "11B", "11G Mixed", "11G PURE"};

uint32_t cw_word(uint32_t minExp, uint32_t maxExp) {
  return (((1u << minExp) - 1) & 0xffff) | ((1u << maxExp) - 1) << 16;
}

bool bss_valid(tHalMacContext* pMac, uint32_t bss) {
  return bss < HAL_NUM_BSSID && halTable_IsBssValid(pMac, static_cast<uint8_t>(bss)) == 0;
}

tHalBssUnitInfo bss_info(tHalMacContext* pMac, uint32_t bss) {
  tHalBssUnitInfo info{};
  halTable_GetBssUnitInfo(pMac, static_cast<uint8_t>(bss), &info);
  return info;
}

// The BSS's channel and channel-bonding state from its table entry (0 for a BSS not in use).
struct BssChannel {
  uint16_t channel = 0, cbState = 0;
};
BssChannel bss_channel(tHalMacContext* pMac, uint32_t bss) {
  BssChannel c;
  halTable_GetBssTimingPair(pMac, static_cast<uint8_t>(bss), &c.channel, &c.cbState);
  return c;
}

uint32_t intr_cback(void* context, uint32_t source) {
  return halMTU_DefInterruptHandler(static_cast<tHalMacContext*>(context), source);
}

// A BSS with EDCA parameters times its access categories from them: the windows
// from the exponents and DIFS = AIFSN x slot + SIFS.
void apply_edca(tHalMacContext* pMac, tHalMtuParams& set) {
  for (uint32_t ac = 0; ac < 4; ++ac) {
    const uint32_t b = __halMTU_ac2BkoffIndex(pMac, ac);
    const tHalEdcaRecord& e = pMac->hal.edca[ac];
    set.cwMin[b] = e.cw >> 4;
    set.cwMax[b] = e.cw & 0xf;
    set.difs[b] = static_cast<uint8_t>((e.aciAifsn >> 4) * set.slot + set.sifs);
  }
}

}  // namespace

const tHalMtuParams* halMTU_GetDefaultParams(void) { return kDefaults; }
void halMTU_SetDefaultSifs(uint32_t mode, uint8_t sifs) {
  if (mode < 4) kDefaults[mode].sifs = sifs;
}

uint32_t halMTU_Start(tHalMacContext* pMac, void*) {
  uint32_t old = 0;
  if (halReadRegister(pMac, HAL_MTU_PULSE, &old) != 0 || halWriteRegister(pMac, HAL_MTU_PULSE, old | 0x20) != 0 ||
      halWriteRegister(pMac, HAL_MTU_PULSE, old) != 0)
    return 5;
  halMTU_updateTimingParams(pMac, MTU_MODE_11G_PURE, HAL_MTU_NO_BSS);
  WLAN_Util_RegUpdateBits(HAL_MTU_VALID_BSSID, 0x1fu << 16, 0xffff0000u);
  WLAN_Util_RegUpdateBits(HAL_MTU_CFG_157C, 0x76u << 8, 0xff00);
  WLAN_Util_RegSetBits(HAL_MTU_CONTROL, 7);
  WLAN_Util_RegSetBits(HAL_MTU_BKOFF_CTRL, 0xff000000u);
  WLAN_Util_RegUpdateBits(HAL_MTU_CFG_1410, 0x11u << 16, 0x3fu << 16);
  WLAN_Util_RegUpdateBits(HAL_MTU_CFG_1570, 0x12c000, ~0xfe0003ffu);
  halMTU_SetBkoffField(pMac, 0, 1);
  for (uint32_t s = 43; s <= 45; ++s) halRegisterIntrCback(pMac, s, 1, 1, intr_cback);
  return 0;
}

uint32_t halMTU_Stop(tHalMacContext* pMac, void*) {
  for (uint32_t s = 43; s <= 45; ++s) halDeRegisterIntrCback(pMac, s, 1);
  return 0;
}

uint32_t __halMTU_ac2BkoffIndex(tHalMacContext* pMac, uint32_t ac) {
  static constexpr uint32_t kMap[4] = {MTU_BKID_AC_BE, MTU_BKID_AC_BK, MTU_BKID_AC_VI, MTU_BKID_AC_VO};
  if (ac < 4) return kMap[ac];
  HAL_LOG(pMac, 3, "Invalid ac (%d)\n", ac);
  return MTU_BKID_AC_VO;
}

uint32_t halMTU_getMode(tHalMacContext* pMac, uint32_t bssIdx) {
  HAL_LOG(pMac, 4, "mtumode bssidx%u\n", bssIdx);
  if (bssIdx >= pMac->hal.bssTableSize || !bss_valid(pMac, bssIdx)) {
    HAL_LOG(pMac, 2, "invalid bssid. return pure11g\n");
    return MTU_MODE_11G_PURE;
  }
  const tHalBssUnitInfo info = bss_info(pMac, bssIdx);
  if (info.band == 2) return MTU_MODE_11A;
  if (info.nwType == 1) return MTU_MODE_11B;
  uint32_t operFlags = 0;
  halTable_GetBssOperFlagsWord(pMac, static_cast<uint8_t>(bssIdx), &operFlags);
  if (operFlags & HAL_BSS_OPER_SHORT_SLOT) return MTU_MODE_11G_PURE;
  return MTU_MODE_11G_MIXED;
}

uint32_t halMsg_mergeMTUTimingParamMultipleSession(tHalMacContext* pMac, uint16_t channel) {
  uint32_t best = HAL_MTU_NO_BSS;
  if (pMac->hal.bssTableSize != 0) {
    uint8_t bestSlot = 0;
    for (uint32_t i = 0; i < pMac->hal.bssTableSize && i < HAL_NUM_BSSID; ++i) {
      if (!bss_valid(pMac, i) || bss_channel(pMac, i).channel != channel) continue;
      if (pMac->hal.mtu.bss[i].slot > bestSlot) {
        bestSlot = pMac->hal.mtu.bss[i].slot;
        best = i;
      }
    }
  }
  HAL_LOG(pMac, 4, "mergeMTU bssid %u\n", best);
  return best;
}

void halMTU_setDifsRegisters(tHalMacContext* pMac, tHalMtuParams set, uint32_t* out) {
  uint32_t w[2] = {};
  for (uint32_t b = 0; b < 8; ++b) w[b / 4] |= static_cast<uint32_t>(set.difs[b]) << (8 * (b % 4));
  if (out) {
    out[0] = w[0];
    out[1] = w[1];
  }
  HAL_LOG(pMac, 4, "RWLAN_MTU_DIFS_LIMIT_0TO3_REG reg has new value = %x\n", w[0]);
  HAL_LOG(pMac, 4, "RWLAN_MTU_DIFS_LIMIT_4TO7_REG reg has new value = %x\n", w[1]);
}

void halMTU_updateTimingParams(tHalMacContext* pMac, uint32_t mode, uint32_t bssIdx) {
  HAL_LOG(pMac, 4, "update MTU %u\n", bssIdx);
  const tHalMtuParams& defaults = kDefaults[mode < 4 ? mode : MTU_MODE_11G_PURE];
  tHalMtuParams set = defaults;
  uint8_t cbState = 0, channel = 0;
  if (bssIdx != HAL_MTU_NO_BSS) {
    if (bssIdx >= HAL_NUM_BSSID) return;
    tHalMtuParams& own = pMac->hal.mtu.bss[bssIdx];
    own = defaults;
    const tHalBssUnitInfo info = bss_info(pMac, bssIdx);
    if (info.edcaValid) apply_edca(pMac, own);
    const uint32_t chosen = halMsg_mergeMTUTimingParamMultipleSession(pMac, bss_channel(pMac, bssIdx).channel);
    if (chosen == HAL_MTU_NO_BSS) {
      HAL_LOG(pMac, 2, "Something fishy!!! bail out\n");
      return;
    }
    set = pMac->hal.mtu.bss[chosen];
    const BssChannel c = bss_channel(pMac, chosen);
    cbState = static_cast<uint8_t>(c.cbState);
    channel = static_cast<uint8_t>(c.channel);
  }
  uint32_t difs[2];
  halMTU_setDifsRegisters(pMac, set, difs);
  const uint32_t sifs = mode == MTU_MODE_11A ? (set.sifs - 2u) * 120 : set.sifs * 120u;
  WLAN_Util_RegWrite(HAL_MTU_SIFS, sifs);
  uint8_t request[68] = {};
  request[0] = 2;
  request[1] = 1;
  request[2] = cbState;
  request[3] = channel;
  for (uint32_t b = 0; b < 8; ++b) hal_bytes::st32(request + 4 + 4 * b, cw_word(set.cwMin[b], set.cwMax[b]));
  hal_bytes::st32(request + 36, difs[0]);
  hal_bytes::st32(request + 40, difs[1]);
  hal_bytes::st32(request + 60, static_cast<uint32_t>(set.eifs) << 16 | static_cast<uint32_t>(set.pifs) << 8 | set.slot);
  hal_bytes::st32(request + 64, static_cast<uint32_t>(set.ccaMissLimit) << 24 |
                                    static_cast<uint32_t>(set.oneUsLimit) << 8 | set.beaconSlotLimit);
  const uint32_t from = pMac->hal.mtu.mode < 4 ? pMac->hal.mtu.mode : MTU_MODE_11G_PURE;
  HAL_LOG(pMac, 4, "MTU timing param switched from Mode %s to %s\n", kSwitchNames[from],
          kSwitchNames[mode < 4 ? mode : MTU_MODE_11G_PURE]);
  pMac->hal.mtu.mode = mode;
  if (halFW_UpdateEDCAparams(pMac, request) != 0) HAL_LOG(pMac, 2, "halFW_UpdateEDCAparams() failed \n");
}

void halMTU_update11gSlotTimingParams(tHalMacContext* pMac, uint32_t mode, uint32_t bssIdx) {
  HAL_LOG(pMac, 2, "mtu11gslottp\n");
  halMTU_updateTimingParams(pMac, mode, bssIdx);
}

void halMTU_Update11gSlot(tHalMacContext* pMac, uint32_t shortSlot, uint32_t bssIdx) {
  halMTU_update11gSlotTimingParams(pMac, shortSlot ? MTU_MODE_11G_PURE : MTU_MODE_11G_MIXED, bssIdx);
}

void halMTU_updateCW(tHalMacContext* pMac, uint32_t ac, uint8_t minExp, uint8_t maxExp, uint8_t* word,
                     uint32_t bssIdx) {
  (void)halMTU_getMode(pMac, bssIdx);
  const uint32_t b = __halMTU_ac2BkoffIndex(pMac, ac);
  if (bssIdx != HAL_MTU_NO_BSS && bssIdx < HAL_NUM_BSSID && b < 8) {
    pMac->hal.mtu.bss[bssIdx].cwMin[b] = minExp;
    pMac->hal.mtu.bss[bssIdx].cwMax[b] = maxExp;
  }
  const uint32_t w = cw_word(minExp, maxExp);
  HAL_LOG(pMac, 4, "CWMin[%d]=%d,  CWMax[%d]=%d\n", b, (1u << minExp) - 1, b, (1u << maxExp) - 1);
  if (word) hal_bytes::st32(word, w);
  HAL_LOG(pMac, 4, "RWLAN_MTU_SW_CW_MIN_CW_MAX_0_REG for backoff %d reg has new value = %x\n", b, w);
}

void halMTU_updateAIFS(tHalMacContext* pMac, const tHalEdcaRecord* edca, uint8_t* difs, uint32_t bssIdx) {
  const uint32_t mode = halMTU_getMode(pMac, bssIdx);
  const bool valid = bss_valid(pMac, bssIdx);
  tHalMtuParams fallback = kDefaults[mode];
  tHalMtuParams& set = valid ? pMac->hal.mtu.bss[bssIdx] : fallback;
  for (uint32_t ac = 0; ac < 4; ++ac) {
    const uint32_t b = __halMTU_ac2BkoffIndex(pMac, ac);
    const uint32_t aifsn = edca[ac].aciAifsn >> 4;
    HAL_LOG(pMac, 4, "AIFS[%d] = %d , sifs = %d, slot = %d\n", b, aifsn, set.sifs, set.slot);
    if (valid && b < 8) {
      set.difs[b] = static_cast<uint8_t>(aifsn * set.slot + set.sifs);
      HAL_LOG(pMac, 4, "difs = %d\n", set.difs[b]);
    }
  }
  uint32_t words[2];
  halMTU_setDifsRegisters(pMac, set, words);
  if (difs) {
    hal_bytes::st32(difs, words[0]);
    hal_bytes::st32(difs + 4, words[1]);
  }
}

uint32_t halMTU_GetAcAifsn(tHalMacContext*, uint32_t mode, uint8_t* aifsn) {
  if (mode >= 4 || !aifsn) return 5;
  *aifsn = kDefaults[mode].aifsn;
  return 0;
}

uint32_t halMTU_printMTUParams(tHalMacContext* pMac, uint32_t mode) {
  const tHalMtuParams& p = kDefaults[mode < 4 ? mode : MTU_MODE_11G_PURE];
  HAL_LOG(pMac, 3, "**** %s: Local Parameters **** \n", kPrintNames[mode < 4 ? mode : MTU_MODE_11G_PURE]);
  HAL_LOG(pMac, 3, "DIFS:  %4d  %4d  %4d  %4d  %4d  %4d  %4d  %4d \n", p.difs[0], p.difs[1], p.difs[2], p.difs[3],
          p.difs[4], p.difs[5], p.difs[6], p.difs[7]);
  HAL_LOG(pMac, 3, "cwMin: %4d  %4d  %4d  %4d  %4d  %4d  %4d  %4d \n", p.cwMin[0], p.cwMin[1], p.cwMin[2], p.cwMin[3],
          p.cwMin[4], p.cwMin[5], p.cwMin[6], p.cwMin[7]);
  HAL_LOG(pMac, 3, "cwMax: %4d  %4d  %4d  %4d  %4d  %4d  %4d  %4d \n", p.cwMax[0], p.cwMax[1], p.cwMax[2], p.cwMax[3],
          p.cwMax[4], p.cwMax[5], p.cwMax[6], p.cwMax[7]);
  HAL_LOG(pMac, 3, "EIFS: %d,   PIFS: %d,   SLOT: %d \n", p.eifs, p.pifs, p.slot);
  HAL_LOG(pMac, 3, "CCA miss limit: %d  SIFS: %d  1us_limit: %d  Beacon Slot Limit %d \n", p.ccaMissLimit, p.sifs,
          p.oneUsLimit, p.beaconSlotLimit);
  return 0;
}

void halMTU_EnableBackoff(tHalMacContext*, uint32_t backoff, uint8_t difs, uint32_t word) {
  if (backoff >= 8) return;
  WLAN_Util_RegSetBits(HAL_MTU_BKOFF_CTRL, 1u << backoff);
  if (difs != 0) {
    const uint32_t reg = backoff < 4 ? HAL_MTU_DIFS_0TO3 : HAL_MTU_DIFS_4TO7;
    const uint32_t shift = 8 * (backoff % 4);
    WLAN_Util_RegUpdateBits(reg, static_cast<uint32_t>(difs) << shift, 0xffu << shift);
  }
  WLAN_Util_RegWrite(HAL_MTU_BKOFF_WORD + 4 * backoff, word);
}

void halMTU_DisableBackoff(tHalMacContext*, uint32_t backoff, uint32_t value) {
  if (backoff >= 32 || WLAN_Util_RegRead(HAL_MTU_BKOFF_CTRL) == 0) return;
  WLAN_Util_RegClearBits(HAL_MTU_BKOFF_CTRL, 1u << backoff);
  if (value != 0) WLAN_Util_RegWrite(backoff < 4 ? HAL_MTU_DIFS_0TO3 : HAL_MTU_DIFS_4TO7, value);
}

uint32_t halMTU_GetBkoffMaskBits(tHalMacContext*) { return WLAN_Util_RegRead(HAL_MTU_BKOFF_CTRL) >> 8 & 0xff; }
void halMTU_SetBkoffMaskBits(tHalMacContext*, uint32_t mask) {
  WLAN_Util_RegSetBits(HAL_MTU_BKOFF_CTRL, (mask & 0xff) << 8);
}
void halMTU_ClearBkoffMaskBits(tHalMacContext*, uint32_t mask) {
  WLAN_Util_RegClearBits(HAL_MTU_BKOFF_CTRL, (mask & 0xff) << 8);
}
void halMTU_ReleaseBkoffHold(tHalMacContext* pMac, uint32_t mask) { halMTU_ClearBkoffMaskBits(pMac, mask); }

void halMTU_SetBkoffField(tHalMacContext*, uint32_t, uint32_t value) {
  uint32_t word = 0;
  for (uint32_t b = 0; b < 8; ++b) word |= (value & 7) << (3 * b);
  WLAN_Util_RegWrite(HAL_MTU_BKOFF_FIELD, word);
}

void halMTU_SetRetryLimits(tHalMacContext*, uint32_t shortLimit, uint32_t longLimit) {
  const uint32_t byte = (longLimit * 16 + shortLimit) & 0xff;
  const uint32_t word = byte * 0x01010101u;
  WLAN_Util_RegWrite(HAL_MTU_RETRY_0, word);
  WLAN_Util_RegWrite(HAL_MTU_RETRY_1, word);
}

uint32_t halMTU_UpdateValidBssid(tHalMacContext* pMac, uint32_t beaconIndex, uint32_t valid) {
  // The index is checked against the memory map's BSS count itself, so index 2 of
  // two BSSs is accepted (the register has room for it).
  if (beaconIndex > halMemMap_Get(pMac, MEMMAP_MAX_BSS)) {
    HAL_LOG(pMac, 3, "Invalid beaconIndex specified\n");
    return 5;
  }
  if (valid == 1)
    WLAN_Util_RegSetBits(HAL_MTU_VALID_BSSID, 1u << beaconIndex);
  else
    WLAN_Util_RegClearBits(HAL_MTU_VALID_BSSID, 1u << beaconIndex);
  return 0;
}

uint32_t halMTU_GetValidBssidCount(tHalMacContext*, uint8_t* count) {
  *count = static_cast<uint8_t>(__builtin_popcount(WLAN_Util_RegRead(HAL_MTU_VALID_BSSID) & 0xffff));
  return 0;
}

void halMTU_SetBeaconInterval(tHalMacContext*, uint16_t interval) {
  WLAN_Util_RegUpdateBits(HAL_MTU_BEACON_CTRL, interval, 0xffff);
}

void halMTU_SetMultiBssBeaconValue(tHalMacContext*, uint32_t value) {
  WLAN_Util_RegSetBits(HAL_MTU_BEACON_CTRL, (value & 0xff) << 16);
}

void halMTU_SetBeaconCount(tHalMacContext*, uint32_t count) {
  uint32_t v = (WLAN_Util_RegRead(HAL_MTU_BEACON_CTRL) & ~0x0f000000u) | (count & 0xf) << 24;
  const bool single = count == 0 || (count == 1 && (WLAN_Util_RegRead(HAL_MTU_VALID_BSSID) & 1));
  v = single ? v & ~(1u << 29) : v | 1u << 29;
  WLAN_Util_RegWrite(HAL_MTU_BEACON_CTRL, v);
}

void halMTU_DisableBeaconTransmission(void) {
  uint32_t v = 0;
  palReadRegister(HAL_MTU_BEACON_CTRL, &v);
  palWriteRegister(HAL_MTU_BEACON_CTRL, v & ~0x10000000u);
  halLog(halGetMacContext(), 4, "%s: %d: \nMTU Beacon Disable\n", __func__, __LINE__);
}

void halMTU_SetBeaconTransmission(uint32_t enable) {
  uint32_t v = 0;
  palReadRegister(HAL_MTU_BEACON_CTRL, &v);
  palWriteRegister(HAL_MTU_BEACON_CTRL, enable ? v | 0x11000000u : v & ~0x10000000u);
}

void halMTU_SetBssidValidBits(tHalMacContext*, uint32_t value) {
  WLAN_Util_RegUpdateBits(HAL_MTU_VALID_BSSID, (value & 0xffff) << 16, 0xffff0000u);
}

void halMTU_SetBeaconTiming(tHalMacContext*, uint32_t first, uint32_t second) {
  WLAN_Util_RegWrite(HAL_MTU_BEACON_TIMING, first);
  WLAN_Util_RegWrite(HAL_MTU_BEACON_TIMING + 4, second);
  WLAN_Util_RegSetBits(HAL_MTU_CONTROL, 0x10);
}

uint32_t halMTU_GetBeaconTimingHigh(tHalMacContext*, uint16_t* out) {
  *out = static_cast<uint16_t>(WLAN_Util_RegRead(HAL_MTU_BEACON_TIMING) >> 16);
  return 0;
}

void halMTU_SetIbssControl(tHalMacContext*, uint32_t flag) {
  WLAN_Util_RegSetBits(HAL_MTU_CONTROL, flag ? 0x20020u : 0x20u);
}

uint32_t halMTU_GetTsfRegister(uint32_t tsfMode) {
  switch (tsfMode) {
    case 2: return 0xfb0815d8;
    case 3: return 0xfb0815ec;
    case 5: return 0xfb081658;
    default: return 0xfb081418;
  }
}

void halMTU_ReadTsf(tHalMacContext*, uint32_t* low, uint32_t* high, uint32_t tsfMode) {
  const uint32_t reg = halMTU_GetTsfRegister(tsfMode);
  *low = WLAN_Util_RegRead(reg);
  *high = WLAN_Util_RegRead(reg + 4);
}

void halMTU_WriteTsf(tHalMacContext*, uint32_t low, uint32_t high, uint32_t tsfMode) {
  const uint32_t reg = halMTU_GetTsfRegister(tsfMode);
  WLAN_Util_RegWrite(reg, low);
  WLAN_Util_RegWrite(reg + 4, high);
}

uint32_t halMTU_GetBssTsf(tHalMacContext* pMac, uint32_t* tsf, uint8_t bssIdx) {
  halMTU_ReadTsf(pMac, &tsf[0], &tsf[1], bss_info(pMac, bssIdx).tsfMode);
  return 0;
}

void halMTU_ClearTimerBits(tHalMacContext*, uint32_t index) {
  if (index >= 8) return;
  WLAN_Util_RegClearBits(HAL_MTU_TIMER_BITS, 1u << index | 3u << (16 + 2 * index));
}

void halMTU_WritePairA(tHalMacContext*, uint32_t first, uint32_t second) {
  WLAN_Util_RegWrite(HAL_MTU_PAIR_A, first);
  WLAN_Util_RegWrite(HAL_MTU_PAIR_A + 4, second);
}
void halMTU_ReadPairA(tHalMacContext*, uint32_t* first, uint32_t* second) {
  *first = WLAN_Util_RegRead(HAL_MTU_PAIR_A);
  *second = WLAN_Util_RegRead(HAL_MTU_PAIR_A + 4);
}
void halMTU_WritePairB(tHalMacContext*, uint32_t first, uint32_t second) {
  WLAN_Util_RegWrite(HAL_MTU_PAIR_B, first);
  WLAN_Util_RegWrite(HAL_MTU_PAIR_B + 4, second);
}

uint32_t halMTU_DefInterruptHandler(tHalMacContext* pMac, uint32_t source) {
  const uint32_t status = WLAN_Util_RegRead(HAL_MTU_INT_STATUS), enable = WLAN_Util_RegRead(HAL_MTU_INT_ENABLE);
  if (status & enable) HAL_LOG(pMac, 2, "MTU Interrupt Status %x, enable %x\n", status & enable, enable);
  halIntrClear(source);
  return 0;
}
