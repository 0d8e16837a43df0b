/*
 * Holds transmit power limits in dBm, global ones in the HAL context and per-BSS ones in a block
 * of the BSS entry, and turns them into the power indices that frames are sent with.
 * wlanTxPwrMgr_IdentifyPrevailingConstraint reduces the limits to one prevailing value, caches it
 * in the block and switches the radio's fixed-gain override to match.
 * wlanTxPwrMgr_ApplyConstraintsToBSS runs that first, then carries the value to the BSS flags,
 * control responses, station descriptors, beacon template and software templates, in an order that
 * matters. Power queries combine the same prevailing value with the rate-to-power table. After a
 * regulatory change the limit and that table are renewed before the apply, which reads both.
 */
#include "wlan_txpwr_mgr.h"

#include <algorithm>
#include <cstring>

#include "hal_channel.h"
#include "hal_context.h"
#include "hal_core.h"
#include "hal_internal.h"
#include "hal_life.h"
#include "hal_mem_map.h"
#include "hal_msg.h"
#include "hal_phy.h"
#include "hal_rate_table.h"
#include "hal_slm_if.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "hal_tpe.h"
#include "phy_tx_power.h"
#include "rf_channel.h"
#include "slm_links.h"
#include "wlan_pal.h"

// The beacon rate of a BSS (the hardware units' beacon code answers it).
uint32_t halGetBeaconRateIndex(tHalMacContext* pMac, uint8_t bssIdx);

namespace {

// The resets fill the slots with 0xff bytes, which read as -1 in an int8_t, so the marker has to
// be that value for a cleared slot to count as unset. The setters refuse it as a limit.
constexpr int8_t kNone = TXPWR_NOT_SET;
// Also the largest value of the five-bit power fields written below, in bits 27 to 31 of the BSS
// flags and bits 15 to 19 of the beacon's second word.
constexpr uint8_t kMaxPowerIdx = 31;
constexpr uint32_t kBeaconSize = HAL_TPE_BEACON_BYTES;
// The subtypes include the frame type: 802.11 control type 1 with subtype 10 (PS-Poll) gives 1 *
// 16 + 10 = 26, and with subtype 12 (CTS) gives 28.
constexpr uint32_t kTypeCtrl = 1, kSubPsPoll = 26, kSubCts = 28;

// The range checks come first because the table lookup takes a uint8_t: an index of 256 would
// otherwise be narrowed to 0 and answer for the wrong BSS. halTable_IsBssValid returns 0 for a
// valid entry.
bool valid_bss(tHalMacContext* pMac, uint32_t bssIdx) {
  return bssIdx < pMac->hal.bssTableSize && bssIdx < HAL_NUM_BSSID &&
         halTable_IsBssValid(pMac, static_cast<uint8_t>(bssIdx)) == 0;
}
// Does no check of its own, so the index must already be in range. The pointer leads into the BSS
// entry itself, and writes through it change the stored constraints.
int8_t* bss_block(uint32_t bssIdx) { return halBssTableGetBssInfo(static_cast<uint8_t>(bssIdx))->txPwrBlock; }
int8_t* globals(tHalMacContext* pMac) { return pMac->hal.txPwrGlobal; }

void failure(tHalMacContext* pMac, int line, const char* function) {
  halLog(pMac, 2, "ERROR - Failure at Line (%d) in Function %s() !", line, function);
}

// The power index of a dBm value; no value set leaves the index uncapped.
uint8_t enc(tHalMacContext* pMac, int8_t dBm) {
  // Without this test the marker would be encoded as a real -1 dBm and pull the power down.
  if (dBm == kNone) return kMaxPowerIdx;
  // The encoder takes hundredths of a dBm, so 12 dBm is passed as 1200. Its status is not looked
  // at; an index it leaves unwritten stays 0, the lowest.
  uint8_t idx = 0;
  halPhyPowerIdxEnc(pMac, 100 * static_cast<int32_t>(dBm), &idx);
  return idx;
}

// The PHY rate and virtual-rate flag of a HAL rate.
uint32_t phy_rate_of(tHalMacContext* pMac, uint32_t halRate) {
  // Out-of-range rates stop here before the two-step conversion from HAL rate to TPE rate to PHY
  // rate. GetTxPwrForRate turns the result into status 5, conversion_rate into a default rate.
  if (halRate >= HAL_RATE_INVALID) return PHY_RATE_NONE;
  return halRate_TpeRate2PhyRate(pMac, halRate_HalRate2TpeRate(halRate));
}
// The bound is tested before the table is indexed, so a rate past the table counts as not virtual.
bool is_virtual(uint32_t halRate) { return halRate < HAL_RATE_ROWS && (gHalRateTable[halRate].property & HAL_RATE_MIRVEK); }

uint32_t band_class(uint32_t channel) { return halUtil_ClassifyChannel(channel); }
// Follows the PHY's current channel, not the channel of a particular BSS. Class 1 is the one that
// MAX_TX_PWR_2G applies to.
uint32_t default_rate(tHalMacContext* pMac) { return band_class(pMac->hphy.curChannel) == 1 ? 0 : 8; }

// Word 1 of the BSS's PS-Poll or CTS software template in the link manager's template
// memory; false when the BSS has none.
bool sw_template_word1(uint8_t bssIdx, uint32_t subtype, uint32_t* word) {
  // The provider itself may be absent, so it is tested before the call. Address 0 stands for no
  // template, and word 1 lies four bytes into it.
  const uint32_t at = slmPsPollCtsTemplates ? slmPsPollCtsTemplates(bssIdx, subtype == kSubCts ? 1 : 0) : 0;
  return at && halReadDeviceMemory(at + 4, word, 4) == 0;
}

// A constraint that is set and not above the current value wins (ties to the later one).
bool wins(int8_t c, int8_t current) { return c != kNone && (current == kNone || c <= current); }

// Covers all HAL_NUM_BSSID blocks, including entries that are not valid at the moment, and touches
// nothing but the stored bytes.
void clear_bss_blocks(tHalMacContext* pMac) {
  for (uint32_t b = 0; b < HAL_NUM_BSSID; ++b) std::memset(bss_block(b), 0xff, TXPWR_BSS_BLOCK);
  (void)pMac;
}

}  // namespace

// Marks the global and per-BSS slots as unset; a zeroed slot would instead read as a 0 dBm limit.
// It also serves as the full reset at run time, so it must stay repeatable. Powers already applied
// to the hardware remain until the next apply.
void wlanTxPwrMgr_Init(void) {
  tHalMacContext* pMac = halGetMacContext();
  std::memset(globals(pMac), 0xff, TXPWR_GLOBAL_CONSTRAINTS);
  clear_bss_blocks(pMac);
  halLog(pMac, 4, "wlanTxPwrMgr_Init: Successfully Initialized Wlan TxPwrMgr !");
}

// --- Global constraints --------------------------------------------------------------

uint32_t wlanTxPwrMgr_SetConstraintGlobal(tHalMacContext* pMac, uint32_t type, int8_t dBm) {
  // Storing the marker would silently unset the constraint, so clearing is left to the reset
  // functions.
  if (dBm == kNone) {
    halLog(pMac, 2, "SetConstraintGlobal ERROR - Invalid txPwrVal %d dBM!", dBm);
    return 6;
  }
  if (type >= TXPWR_GLOBAL_CONSTRAINTS) {
    halLog(pMac, 2, "SetConstraintGlobal: ERROR - Invalid Constraint %d !", type);
    return 6;
  }
  // Only the slot changes here. The value is taken up by the next run of
  // wlanTxPwrMgr_IdentifyPrevailingConstraint, whether from an apply or from a power query.
  globals(pMac)[type] = dBm;
  halLog(pMac, 4, "SetConstraintGlobal: Successfully set Global constraint %d to %d dBM !", type, dBm);
  return 0;
}

// An unset constraint is no error: the result is then TXPWR_NOT_SET with status 0, which the
// caller has to compare for.
uint32_t wlanTxPwrMgr_GetConstraintGlobal(tHalMacContext* pMac, uint32_t type, int8_t* dBm) {
  if (!dBm) {
    halLog(pMac, 2, "GetConstraintGlobal ERROR - pTxPwrVal is NULL !");
    return 6;
  }
  if (type >= TXPWR_GLOBAL_CONSTRAINTS) {
    halLog(pMac, 2, "GetConstraintGlobal: ERROR - Invalid Constraint %d !", type);
    return 6;
  }
  *dBm = globals(pMac)[type];
  halLog(pMac, 4, "GetConstraintGlobal: Successfully got Global constraint %d as %d dBM !", type, *dBm);
  return 0;
}

// Resetting a constraint that is already unset succeeds too. As with setting, the effect waits for
// the next identification.
uint32_t wlanTxPwrMgr_ResetConstraintGlobal(tHalMacContext* pMac, uint32_t type) {
  if (type >= TXPWR_GLOBAL_CONSTRAINTS) {
    halLog(pMac, 2, "ResetConstraintGlobal: ERROR - Invalid Constraint %d !", type);
    return 6;
  }
  globals(pMac)[type] = kNone;
  halLog(pMac, 4, "ResetConstraintGlobal: Successfully Reset Global constraint %d !", type);
  return 0;
}

uint32_t wlanTxPwrMgr_ResetAllConstraintsGlobal(tHalMacContext* pMac) {
  std::memset(globals(pMac), 0xff, TXPWR_GLOBAL_CONSTRAINTS);
  halLog(pMac, 4, "ResetAllConstraintsGlobal: Successfully Reset ALL Global constraints !");
  return 0;
}

// --- Per-BSS constraints -------------------------------------------------------------

uint32_t wlanTxPwrMgr_SetConstraintPerBss(tHalMacContext* pMac, uint32_t type, uint8_t bssIdx, int8_t dBm) {
  // Validity is settled before bss_block() is used, since that helper would index the table with
  // whatever it is given.
  if (!valid_bss(pMac, bssIdx)) {
    halLog(pMac, 2, "SetConstraintPerBSS: ERROR - Invalid BSS Index %d !", bssIdx);
    return 16;
  }
  if (dBm == kNone) {
    halLog(pMac, 2, "SetConstraintPerBSS: ERROR - Invalid txPwrVal %d dBM!", dBm);
    return 6;
  }
  halLog(pMac, 4, "SetConstraintPerBSS: Valid BSS Index %d !", bssIdx);
  // The per-BSS types form one contiguous run, and the slot is the distance from
  // OVERRIDE_TX_PWR_BSS, which therefore sits in slot 0. A new type has to stay inside this run
  // and within the block's constraint slots.
  if (type < OVERRIDE_TX_PWR_BSS || type > REG_DOMAIN_TX_PWR_BSS) {
    halLog(pMac, 2, "SetConstraintPerBSS: ERROR - Invalid Constraint %d !", type);
    return 6;
  }
  int8_t* blk = bss_block(bssIdx);
  blk[type - OVERRIDE_TX_PWR_BSS] = dBm;
  halLog(pMac, 4, "SetConstraintPerBSS: Successfully set Local constraint %d to %d dBM !", type, dBm);
  // While slot 0 is set, the identification ignores the BSS's other slots, so a fresh limit would
  // have no effect if the override were left in place.
  if (type != OVERRIDE_TX_PWR_BSS && blk[0] != kNone) {
    blk[0] = kNone;
    halLog(pMac, 4, "SetConstraintPerBSS: Successfully Reset the OVERRIDE constraint !");
  }
  // At least the slot just written is set, so a failure here comes from switching the radio's
  // override. The new constraint stays stored even though 5 is returned.
  if (wlanTxPwrMgr_IdentifyPrevailingConstraint(pMac, bssIdx, nullptr) != 0) {
    failure(pMac, __LINE__, "wlanTxPwrMgr_SetConstraintPerBss");
    return 5;
  }
  return 0;
}

// Reads one raw slot, which may be unset and need not be the limit in force.
// wlanTxPwrMgr_GetMaxTxPwrCap answers the latter.
uint32_t wlanTxPwrMgr_GetConstraintPerBss(tHalMacContext* pMac, uint32_t type, uint8_t bssIdx, int8_t* dBm) {
  if (!dBm) {
    halLog(pMac, 2, "GetConstraintPerBSS: ERROR - pTxPwrVal is NULL !");
    return 6;
  }
  if (!valid_bss(pMac, bssIdx)) {
    halLog(pMac, 2, "GetConstraintPerBSS: ERROR - Invalid BSS Index %d !", bssIdx);
    return 16;
  }
  if (type < OVERRIDE_TX_PWR_BSS || type > REG_DOMAIN_TX_PWR_BSS) {
    halLog(pMac, 2, "GetConstraintPerBSS: ERROR - Invalid Constraint %d !", type);
    return 6;
  }
  *dBm = bss_block(bssIdx)[type - OVERRIDE_TX_PWR_BSS];
  halLog(pMac, 4, "GetConstraintPerBSS: Successfully got Local constraint %d as %d dBM !", type, *dBm);
  return 0;
}

// Unlike the setter, this does not identify again, so the cached prevailing pair keeps its old
// value until the next identification.
uint32_t wlanTxPwrMgr_ResetConstraintPerBss(tHalMacContext* pMac, uint32_t type, uint8_t bssIdx) {
  if (!valid_bss(pMac, bssIdx)) {
    halLog(pMac, 2, "ResetConstraintPerBSS: ERROR - Invalid BSS Index %d !", bssIdx);
    return 16;
  }
  if (type < OVERRIDE_TX_PWR_BSS || type > REG_DOMAIN_TX_PWR_BSS) {
    halLog(pMac, 2, "ResetConstraintPerBSS: ERROR - Invalid Constraint %d !", type);
    return 6;
  }
  bss_block(bssIdx)[type - OVERRIDE_TX_PWR_BSS] = kNone;
  halLog(pMac, 4, "ResetConstraintPerBSS: Successfully Reset BSS constraint %d !", type);
  return 0;
}

uint32_t wlanTxPwrMgr_ResetAllConstraintsPerBSS(tHalMacContext* pMac, uint8_t bssIdx) {
  if (!valid_bss(pMac, bssIdx)) {
    halLog(pMac, 2, "ResetAllConstraintsPerBSS: ERROR - Invalid BSS Index %d !", bssIdx);
    return 16;
  }
  clear_bss_blocks(pMac);
  halLog(pMac, 4, "ResetAllConstraintsPerBSS: Successfully Reset ALL BSS constraints !");
  return 0;
}

uint32_t wlanTxPwrMgr_ResetAllConstraints(tHalMacContext* pMac) {
  halLog(pMac, 4, "ResetAllConstraints: Trying to Reset ALL constraints !");
  wlanTxPwrMgr_Init();
  return 0;
}

// --- The prevailing constraint -------------------------------------------------------

uint32_t wlanTxPwrMgr_IdentifyPrevailingConstraint(tHalMacContext* pMac, uint8_t bssIdx, tTxPwrPrevailing* out) {
  int8_t value = kNone, source = -1;
  // Stays 5 until some constraint wins. With none set, the function thus reports 5 and leaves the
  // radio's override as it is; callers that only need the value ignore this status.
  uint32_t status = 5;
  uint32_t channel = pMac->hphy.curChannel, band = band_class(channel);
  const bool valid = valid_bss(pMac, bssIdx);
  if (valid) {
    halLog(pMac, 4, "IdentifyPrevailingConstraint: Valid BSS Index %d !", bssIdx);
    const int8_t* blk = bss_block(bssIdx);
    // A set override hides the BSS's other slots even when they are lower, but the global limits
    // still compete with it below. With override 18, another BSS limit of 10 and a global limit of
    // 14, the result is 14.
    if (blk[0] != kNone) {
      value = blk[0];
      source = OVERRIDE_TX_PWR_BSS;
      status = 0;
      halLog(pMac, 4, "IdentifyPrevailingConstraint: New BSS Constraint Source - OVERRIDE_TX_PWR_BSS, Value %d dBM !",
             value);
    } else {
      // Runs upwards, and equal values pass to the later slot. Limits of 15, 12 and 12 in
      // successive slots therefore end with 12 from the third.
      for (int8_t i = 0; i < static_cast<int8_t>(TXPWR_BSS_CONSTRAINTS); ++i) {
        if (!wins(blk[i], value)) continue;
        value = blk[i];
        source = i;
        status = 0;
        halLog(pMac, 4, "IdentifyPrevailingConstraint: New BSS Constraint Source %d, Value %d dBM !", source, value);
      }
    }
  } else {
    halLog(pMac, 3, "IdentifyPrevailingConstraint: ERROR - Invalid BSS Index %d !", bssIdx);
  }
  const int8_t* g = globals(pMac);
  for (int8_t t = 0; t < static_cast<int8_t>(TXPWR_GLOBAL_CONSTRAINTS); ++t) {
    if (g[t] == kNone) continue;
    // A valid BSS is judged by its own operating channel, not by the one the radio is on. With the
    // BSS on 36 and the radio on 6, the 5 GHz maximum applies and the 2.4 GHz one does not.
    if (valid) {
      uint16_t ch = 0, cb = 0;
      halTable_GetBssTimingPair(pMac, bssIdx, &ch, &cb);
      channel = ch;
      halLog(pMac, 4, "IdentifyPrevailingConstraint: pBssTbl[bssIdx].currentOperatingChannel is %d!", ch);
      band = band_class(channel);
    } else {
      halLog(pMac, 4, "IdentifyPrevailingConstraint: ERROR - pBssTbl is NULL ! Will use HAL/PHY defaults...");
    }
    // The band test has to come before the comparison, otherwise a low maximum of one band would
    // also cap a BSS in the other.
    if ((t == MAX_TX_PWR_2G && band != 1) || (t == MAX_TX_PWR_5G && band != 2)) {
      halLog(pMac, 4, "IdentifyPrevailingConstraint: This constraint %d doesn't apply to this [band,channel] = [%d,%d]. "
             "Skipping !", t, band, channel);
      continue;
    }
    if (!wins(g[t], value)) continue;
    value = g[t];
    source = t;
    status = 0;
    halLog(pMac, 4, "IdentifyPrevailingConstraint: New Global Constraint Source %d, Value %d dBM !", source, value);
  }
  // Stored before the status is examined, so that "no constraint" is cached as well. Callers read
  // this slot right after the call without checking the status, and would otherwise pick up an
  // outdated cap.
  if (valid) {
    int8_t* blk = bss_block(bssIdx);
    blk[TXPWR_PREVAILING_VALUE] = value;
    blk[TXPWR_PREVAILING_SOURCE] = source;
  }
  if (out) *out = {value, source};
  // With no valid BSS there is no block to cache the result in, so the caller must supply out.
  // Without it the call ends in 6 before the radio's override is touched, even if a global limit
  // was found.
  if (!valid && !out) {
    halLog(pMac, 2, "IdentifyPrevailingConstraint: ERROR - Invalid parameter !");
    status = 6;
  }
  if (status != 0) {
    halLog(pMac, 2, "IdentifyPrevailingConstraint: ERROR - Invalid constraints / input !");
    return status;
  }
  // Below the power loop's range the radio takes a fixed gain instead.
  if (value < 8) {
    // 7 dBm enables the override and 8 dBm disables it. The call names no BSS, so the setting
    // follows the latest identification. Power queries identify too, which means that asking for a
    // power can also switch the override.
    halLog(pMac, 4, "IdentifyPrevailingConstraint:OVERRIDE Tx POWER Enable [%d dBm]", value);
    return phyEnableOverrideTxPower(pMac, value);
  }
  halLog(pMac, 4, "IdentifyPrevailingConstraint:OVERRIDE Tx POWER Disable [%d dBm]", value);
  return phyDisableOverrideTxPower(pMac);
}

// --- Applying ------------------------------------------------------------------------

uint32_t wlanTxPwrMgr_UpdateRABSSInfo(tHalMacContext* pMac, uint8_t bssIdx, int8_t dBm) {
  if (!valid_bss(pMac, bssIdx)) {
    halLog(pMac, 2, "UpdateRABSSInfo: ERROR - Invalid BSS Index %d !", bssIdx);
    return 13;
  }
  const uint8_t idx = enc(pMac, dBm);
  uint32_t flags = 0;
  if (halTable_GetBssOperFlagsWord(pMac, bssIdx, &flags) != 0) return 13;
  // Replaces bits 27 to 31 and keeps the lower 27 bits as read. Index 20 becomes 0xa0000000.
  // wlanTxPwrMgr_UpdateCtrlRspPwr reads this field back, so the apply runs this step before that
  // one.
  flags = (flags & ~(0x1fu << 27)) | static_cast<uint32_t>(idx & 0x1f) << 27;
  if (halTable_SetBssOperFlags(pMac, flags, bssIdx) != 0) return 13;
  halLog(pMac, 4, "UpdateRABSSInfo: BSSIDX = %d, Power(dBm) = %d, powerIdxEnc Pwr Index = %d", bssIdx, dBm, idx);
  return 0;
}

uint32_t wlanTxPwrMgr_UpdateCtrlRspPwr(tHalMacContext* pMac, uint8_t bssIdx, int8_t dBm) {
  // Response powers are set per rate with no BSS index, so the cap also considers the indices
  // stored for the other BSSs. With an encoded cap of 20 and stored indices of 14 and 18, the cap
  // becomes 18, and a rate whose table entry is 16 stays at 16.
  const uint8_t encoded = enc(pMac, dBm);
  uint8_t cap = encoded, maxIdx = 0;
  for (uint32_t b = 0; b < pMac->hal.bssTableSize && b < HAL_NUM_BSSID; ++b) {
    uint32_t flags = 0;
    if (!valid_bss(pMac, b) || halTable_GetBssOperFlagsWord(pMac, static_cast<uint8_t>(b), &flags) != 0) continue;
    // The shift leaves just the five-bit index. When wlanTxPwrMgr_UpdateRABSSInfo has just stored
    // this BSS's index, the maximum cannot lie below the encoded cap, and the cap stays as
    // encoded.
    maxIdx = std::max<uint8_t>(maxIdx, static_cast<uint8_t>(flags >> 27));
  }
  // A maximum of 0 is taken as no index stored, for instance with no valid BSS. Using it would
  // force the responses to index 0.
  if (maxIdx > 0) cap = std::min(cap, maxIdx);
  halLog(pMac, 4, "UpdateCtrlRspPwr: powerIdxEnc maxPowerIdx %d, bssRaInfo maxPowerIdx %d for TxPwr %d dBm !", encoded,
         maxIdx, dBm);
  halLog(pMac, 4, "UpdateCtrlRspPwr: Updating CtrlRspPwr with Index %d !", cap);
  auto one = [&](uint32_t rate) {
    // Starts at 0 so that a lookup that writes nothing gives the lowest index and not a leftover
    // from another rate.
    uint8_t r2p = 0;
    halRate_GetPowerIndex(pMac, bssIdx, rate, &r2p);
    const uint8_t power = std::min(r2p, cap);
    halLog(pMac, 5, "UpdateCtrlRspPwr: Set CtrlRspTxPwr rate = %d power(index) = %d !", rate, power);
    halRate_SetRespPwrIdx(pMac, rate, power, 1);
  };
  // Both ranges include their end: 137 rates here and 16 in the next loop. Rates 137 to 209 are
  // left untouched.
  for (uint32_t r = 0; r <= 136; ++r) one(r);
  for (uint32_t r = 210; r <= 225; ++r) one(r);
  return 0;
}

uint32_t wlanTxPwrMgr_UpdateBDRates(tHalMacContext* pMac, uint8_t bssIdx, int8_t dBm) {
  if (!valid_bss(pMac, bssIdx)) {
    halLog(pMac, 2, "UpdateBDRates: ERROR - Invalid BSS Index %d !", bssIdx);
    return 13;
  }
  // One descriptor entry serves management, data and broadcast frames, so the power is looked up
  // for the smallest of the three rate indices. Indices 8, 10 and 0 give rate 0.
  const uint16_t mgmt = halGetDefaultMgmtRateIndex(pMac), data = halGetNonBcnRateIdx(pMac);
  uint16_t rate = std::min(mgmt, data);
  halLog(pMac, 4, "UpdateBDRates: Mgmt RateIdx %d, Data RateIdx %d !", mgmt, data);
  const uint16_t bcast = halGetNonBcnRateIdx2(pMac);
  rate = std::min(rate, bcast);
  halLog(pMac, 4, "UpdateBDRates: BCast/MCast RateIdx %d, Final RateIdx %d !", bcast, rate);
  uint8_t r2p = 0;
  halRate_GetPowerIndex(pMac, bssIdx, rate, &r2p);
  // With no constraint the encoded cap is 31, so the table's value passes through unchanged.
  const uint8_t capIdx = enc(pMac, dBm), power = std::min(r2p, capIdx);
  halLog(pMac, 4, "UpdateBDRates: R2P PowerIdx %d, powerIdxEnc PowerIdx %d for TxPwr %d dBm !", r2p, capIdx, dBm);
  // 255 serves as "no station" until the lookups fill in an index. Each index is checked for
  // validity before its descriptor is written.
  uint8_t self = 255, peer = 255;
  halTable_GetBssSelfStaIdxForBss(pMac, bssIdx, &self);
  halTable_GetStaIndexForBss(pMac, bssIdx, &peer);
  for (uint8_t sta : {self, peer})
    if (halTable_IsStaValid(pMac, sta) == 0) halTpe_UpdateStaDescForChannel(pMac, sta, HAL_TPE_RATE_BD, power);
  return 0;
}

uint32_t wlanTxPwrMgr_UpdateBeaconTxPwrPerBss(tHalMacContext* pMac, uint8_t bssIdx) {
  halLog(pMac, 4, "UpdateBeaconTxPwrPerBss: BSSIDX = %d ", bssIdx);
  const uint32_t base = halMemMap_Get(pMac, MEMMAP_BEACON_TEMPLATE);
  if (base == 0) {
    // No beacon template area in the memory map (a start that did not lay it out).
    halLog(pMac, 2, "UpdateBeaconTxPwrPerBss: no beacon template area");
    return 5;
  }
  // Templates lie back to back, kBeaconSize bytes apart. The index is not checked here; the apply
  // path has already validated it.
  const uint32_t at = base + bssIdx * kBeaconSize;
  uint8_t h[HAL_TPE_BEACON_HEADER];
  if (halReadDeviceMemory(at, h, sizeof h) != 0) {
    failure(pMac, __LINE__, "wlanTxPwrMgr_UpdateBeaconTxPwrPerBss");
    return 5;
  }
  const uint32_t rate = halRate_ValidateRateIdx(halGetBeaconRateIndex(pMac, bssIdx));
  uint8_t power = 0;
  // No dBm argument is needed because this call identifies the prevailing constraint again and
  // returns the table's index already capped by it.
  wlanTxPwrMgr_GetMaxTxPwrIdxForRate(pMac, bssIdx, rate, &power);
  // The header's second word holds the rate in bits 0 to 8 and the power index in bits 15 to 19;
  // the other bits must survive. Rate 8 with index 12 sets 0x60008.
  uint32_t w = hal_bytes::ld32(h + 4);
  w = (w & ~0x1ffu & ~(0x1fu << 15)) | (rate & 0x1ff) | static_cast<uint32_t>(power & 0x1f) << 15;
  hal_bytes::st32(h + 4, w);
  halLog(pMac, 4, "UpdateBeaconTxPwrPerBss: BSS Idx = %d, Rate Idx = %d, txPwrIdx = %d", bssIdx, rate, power);
  halLog(pMac, 4, "UpdateBeaconTxPwrPerBss: beaconOffset = 0x%08x, beaconSize = %d", at, kBeaconSize);
  if (halWriteDeviceMemory(at, h, sizeof h) != 0) {
    failure(pMac, __LINE__, "wlanTxPwrMgr_UpdateBeaconTxPwrPerBss");
    return 5;
  }
  return 0;
}

uint32_t wlanTxPwrMgr_UpdateSwTemplateTxPwr(tHalMacContext* pMac, uint8_t bssIdx) {
  if (!valid_bss(pMac, bssIdx)) {
    halLog(pMac, 2, "UpdateSwTemplateTxPwr: ERROR - Invalid BSS Index %d !", bssIdx);
    return 13;
  }
  // The rate is read back from each template and handed on, so the update does not change it. The
  // getter writes a rate on each of its paths, which keeps the PS-Poll rate from leaking into the
  // CTS update. Statuses of both steps are ignored, so a message that cannot be sent does not fail
  // the apply.
  uint32_t rate = 0;
  halLog(pMac, 4, "UpdateSwTemplateTxPwr PSPOLL: BSSIDX = %d ", bssIdx);
  wlanTxPwrMgr_GetSwTemplateRateIndex(pMac, bssIdx, kTypeCtrl, kSubPsPoll, &rate);
  wlanTxPwrMgr_UpdateSwTemplateTxPwrPerBss(pMac, bssIdx, rate, kTypeCtrl, kSubPsPoll);
  halLog(pMac, 4, "UpdateSwTemplateTxPwr CTS: BSSIDX = %d ", bssIdx);
  wlanTxPwrMgr_GetSwTemplateRateIndex(pMac, bssIdx, kTypeCtrl, kSubCts, &rate);
  wlanTxPwrMgr_UpdateSwTemplateTxPwrPerBss(pMac, bssIdx, rate, kTypeCtrl, kSubCts);
  return 0;
}

uint32_t wlanTxPwrMgr_ApplyConstraintsToBSS(tHalMacContext* pMac, uint8_t bssIdx) {
  static const char* const kFn = "wlanTxPwrMgr_ApplyConstraintsToBSS";
  if (!valid_bss(pMac, bssIdx)) {
    halLog(pMac, 2, "ApplyConstraintToBSS: ERROR - Invalid BSS Index %d !", bssIdx);
    return 16;
  }
  // Before the host's start the beacon templates and descriptors are not laid out in
  // device memory (a BSS entry can exist from a pre-association link state): the
  // constraint is kept and applied by the BSS's configuration after the start.
  if (!halIsStarted(pMac)) {
    halLog(pMac, 2, "ApplyConstraintToBSS: BSS %d before the HAL start", bssIdx);
    return 5;
  }
  // A BSS with no applicable constraint also ends here, since the identification then reports 5.
  // Nothing has been written to the BSS flags or templates by that point.
  if (wlanTxPwrMgr_IdentifyPrevailingConstraint(pMac, bssIdx, nullptr) != 0) {
    failure(pMac, __LINE__, kFn);
    return 5;
  }
  // The identification was given no out pointer, so its result is fetched from the block where it
  // was cached.
  const int8_t p = bss_block(bssIdx)[TXPWR_PREVAILING_VALUE];
  halLog(pMac, 4, "ApplyConstraintToBSS: Trying to Apply constraint %d dBM to BSS %d !", p, bssIdx);
  // The steps stop at the first failure; the earlier ones stay applied.
  if (wlanTxPwrMgr_UpdateRABSSInfo(pMac, bssIdx, p) != 0 || wlanTxPwrMgr_UpdateCtrlRspPwr(pMac, bssIdx, p) != 0 ||
      wlanTxPwrMgr_UpdateBDRates(pMac, bssIdx, p) != 0 || wlanTxPwrMgr_UpdateBeaconTxPwrPerBss(pMac, bssIdx) != 0 ||
      wlanTxPwrMgr_UpdateSwTemplateTxPwr(pMac, bssIdx) != 0) {
    failure(pMac, __LINE__, kFn);
    return 5;
  }
  return 0;
}

uint32_t wlanTxPwrMgr_ApplyConstraintsToAll(tHalMacContext* pMac) {
  halLog(pMac, 4, "ApplyConstraintToAll: Trying to Apply constraints to ALL !");
  // Invalid entries are refused by the callee with 16. Statuses are dropped so that one BSS that
  // fails does not keep the rest from being updated.
  for (uint32_t b = 0; b < pMac->hal.bssTableSize; ++b) wlanTxPwrMgr_ApplyConstraintsToBSS(pMac, static_cast<uint8_t>(b));
  return 0;
}

// --- Power questions -----------------------------------------------------------------

uint32_t wlanTxPwrMgr_GetTxPwrForRate(tHalMacContext* pMac, uint32_t halRate, uint32_t channelIdx, uint8_t* index) {
  // On failure *index is left untouched, so callers preset it and decide themselves what to fall
  // back to.
  const uint32_t phyRate = phy_rate_of(pMac, halRate);
  // Callers pass the result of a channel lookup directly, which may be invalid. The PHY's current
  // channel then takes its place, before the index is used for the limit.
  if (channelIdx == INVALID_RF_CHANNEL || channelIdx >= PHY_RF_CHANNELS) channelIdx = halPhyCtx.curRfChannelIdx;
  if (phyRate == PHY_RATE_NONE) {
    halLog(pMac, 4, "GetTxPwrForRate: Invalid phyrate = %d", phyRate);
    return 5;
  }
  const int8_t limit = halPhyGetRegDomainLimit(pMac, phyRate, channelIdx);
  halLog(pMac, 5, "GetTxPwrForRate: **** rfChannel-%d, PowerLimit-%d, halRateIndex-%d PhyRate-%d ****", channelIdx,
         limit, halRate, phyRate);
  uint8_t idx = 0;
  // Virtual rates go through their own lookup, which takes neither the regulatory limit nor the
  // channel; both affect the ordinary path alone.
  if (is_virtual(halRate)) {
    if (halPhyGetPowerForVirtualRate(pMac, phyRate, halRate, 1, &idx) != 0) {
      halLog(pMac, 2, "GetTxPwrForRate: halPhyGetPowerForVirtualRate(rateIndex %d) failed ", halRate);
      return 5;
    }
  } else if (halPhyGetPowerForRate(pMac, phyRate, 0, limit, &idx, channelIdx) != 0) {
    halLog(pMac, 2, "GetTxPwrForRate: halPhyGetPowerForRate(rateIndex %d) failed \n", halRate);
    return 5;
  }
  halLog(pMac, 5, "GetTxPwrForRate: **** The actual power being set for rateIdx[%d] is - %d ****", halRate, idx);
  *index = idx;
  return 0;
}

uint32_t wlanTxPwrMgr_GetMaxTxPwrIdxForRate(tHalMacContext* pMac, uint8_t bssIdx, uint32_t halRate, uint8_t* index) {
  // An index equal to the table size means no particular BSS. If the first valid entry found in
  // its place is not valid either, the branch with global constraints takes over.
  if (bssIdx == pMac->hal.bssTableSize) bssIdx = halTable_GetFirstValidBssIdx(pMac);
  uint8_t idx = 0;
  int8_t cap = kNone;
  if (valid_bss(pMac, bssIdx)) {
    halLog(pMac, 5, "GetMaxTxPwrIdxForRate: Valid BSS Index %d !", bssIdx);
    const uint32_t rate = halRate_ValidateRateIdx(halRate);
    halRate_GetPowerIndex(pMac, bssIdx, rate, &idx);
    halLog(pMac, 5, "GetMaxTxPwrIdxForRate: From TPE R2P table -- rateIndex %d, txPowerIdx %d !", rate, idx);
    // Refreshes the cache before it is read, since a global limit may have been stored in the
    // meantime. The status can be ignored: with no constraint the cached value is the marker, and
    // the table's index is returned uncapped.
    wlanTxPwrMgr_IdentifyPrevailingConstraint(pMac, bssIdx, nullptr);
    cap = bss_block(bssIdx)[TXPWR_PREVAILING_VALUE];
  } else {
    halLog(pMac, 3, "GetMaxTxPwrIdxForRate: Invalid BSS Index %d ! Use only Global Constraints...", bssIdx);
    // Without a BSS there is no per-BSS power table to read, so the index is computed for the
    // PHY's current channel. A failure leaves it at 0.
    wlanTxPwrMgr_GetTxPwrForRate(pMac, halRate, halPhyCtx.curRfChannelIdx, &idx);
    halLog(pMac, 5, "GetMaxTxPwrIdxForRate: From NV R2P table -- rateIndex %d, txPowerIdx %d !", halRate, idx);
    tTxPwrPrevailing g = {kNone, -1};
    wlanTxPwrMgr_IdentifyPrevailingConstraint(pMac, bssIdx, &g);
    cap = g.value;
  }
  if (cap == kNone) {
    *index = idx;
    return 0;
  }
  const uint8_t capIdx = enc(pMac, cap);
  halLog(pMac, 5, "GetMaxTxPwrIdxForRate: txPwrCap %d dBm, powerIdxEnc PowerIdx %d !", cap, capIdx);
  *index = std::min(idx, capIdx);
  return 0;
}

uint32_t wlanTxPwrMgr_GetMaxTxPwrCap(tHalMacContext* pMac, uint8_t bssIdx, int8_t* dBm) {
  if (!dBm) {
    halLog(pMac, 2, "GetMaxTxPwrCap: ERROR - Invalid parameter !");
    return 6;
  }
  // Both branches can give TXPWR_NOT_SET with status 0, meaning that no limit applies.
  if (valid_bss(pMac, bssIdx)) {
    halLog(pMac, 4, "GetMaxTxPwrCap: Valid BSS Index %d !", bssIdx);
    wlanTxPwrMgr_IdentifyPrevailingConstraint(pMac, bssIdx, nullptr);
    *dBm = bss_block(bssIdx)[TXPWR_PREVAILING_VALUE];
  } else {
    halLog(pMac, 4, "GetMaxTxPwrCap: Invalid BSS Index %d ! Use only Global Constraints...", bssIdx);
    tTxPwrPrevailing g = {kNone, -1};
    wlanTxPwrMgr_IdentifyPrevailingConstraint(pMac, bssIdx, &g);
    *dBm = g.value;
  }
  halLog(pMac, 4, "GetMaxTxPwrCap: txPwrCap %d dBm !", *dBm);
  return 0;
}

namespace {
// The PHY rate to convert a frame kind's power with: the rate's own, or the band's
// lowest rate when the HAL rate has none.
uint32_t conversion_rate(tHalMacContext* pMac, uint32_t halRate, const char* invalidLine) {
  // The fallback is a PHY rate, 7 for channel class 2 and 0 otherwise. The default of 8 used
  // elsewhere is a HAL rate and must not be mixed with it.
  uint32_t phyRate = phy_rate_of(pMac, halRate);
  if (phyRate == PHY_RATE_NONE) {
    halLog(pMac, 2, "%s", invalidLine);
    phyRate = band_class(pMac->hphy.curChannel) == 2 ? 7 : 0;
  }
  return phyRate;
}
}  // namespace

int8_t wlanTxPwrMgr_ReturnTxMgmtPwr(tHalMacContext* pMac, uint8_t bssIdx) {
  // Goes from rate to capped index and from there back to dBm, so the result is the power that the
  // chosen index stands for, which can differ from the dBm limit itself. Failures are reported as
  // TXPWR_NOT_SET because there is no separate status.
  const uint32_t rate = halGetDefaultMgmtRateIndex(pMac);
  halLog(pMac, 4, "ReturnTxMgmtPwr: Mgmt Frames RateIdx %d !", rate);
  uint8_t idx = 0;
  const uint32_t s = wlanTxPwrMgr_GetMaxTxPwrIdxForRate(pMac, bssIdx, rate, &idx);
  if (s != 0) {
    halLog(pMac, 2, "ReturnTxMgmtPwr: ERROR - GetMaxTxPwrIdxForRate() failed for rateindex %d with status %d\n", rate,
           s);
    return kNone;
  }
  halLog(pMac, 4, "ReturnTxMgmtPwr: GetMaxTxPwrIdxForRate(%d) is %d !", rate, idx);
  const uint32_t phyRate =
      conversion_rate(pMac, rate, "ReturnTxMgmtPwr: ERROR - Invalid Phy rate index for Mgmt frames, setting default");
  int8_t dBm = 0;
  const uint32_t g = halPhyGetPowerDbmForRate(pMac, phyRate, idx, &dBm);
  if (g != 0) {
    halLog(pMac, 2, "ReturnTxMgmtPwr: ERROR - Get power from pwrIdx %d for rateindex %d failed with status %d\n", idx,
           rate, g);
    return kNone;
  }
  halLog(pMac, 4, "ReturnTxMgmtPwr: Power from pwrIdx %d for rateIdx %d returned %d dBm\n", idx, rate, dBm);
  return dBm;
}

uint32_t wlanTxPwrMgr_GetCurrentTxPwrDbmForBss(tHalMacContext* pMac, uint8_t bssIdx, int8_t* dBm) {
  if (!dBm) {
    halLog(pMac, 2, "GetCurrentTxPwrDbmForBss: Invalid parameter 'ptxPwrDbm' !");
    return 6;
  }
  // Works like the management query but with the data rate and another index-to-dBm conversion.
  // The index may also be the table size, which stands for no particular BSS.
  const uint32_t rate = halGetNonBcnRateIdx(pMac);
  halLog(pMac, 4, "GetCurrentTxPwrDbmForBss: Data Frames RateIdx %d !", rate);
  uint8_t idx = 0;
  wlanTxPwrMgr_GetMaxTxPwrIdxForRate(pMac, bssIdx, rate, &idx);
  halLog(pMac, 4, "GetCurrentTxPwrDbmForBss: GetMaxTxPwrIdxForRate(%d) is %d !", rate, idx);
  const uint32_t phyRate = conversion_rate(
      pMac, rate, "GetCurrentTxPwrDbmForBss: ERROR - Invalid Phy rate index for Mgmt frames, setting default");
  const uint32_t g = halPhyGetScpcPowerForRate(pMac, phyRate, idx, dBm);
  if (g != 0) {
    halLog(pMac, 2,
           "GetCurrentTxPwrDbmForBss: ERROR - Get power from pwrIdx %d for rateindex %d failed with status %d\n", idx,
           rate, g);
    return g;
  }
  halLog(pMac, 4, "GetCurrentTxPwrDbmForBss: halPhyGetTxDBm(pwrIdx %d, rateIdx %d) returned Power as %d dBm\n", idx,
         rate, *dBm);
  return 0;
}

uint32_t wlanTxPwrMgr_GetCurrentTxPwrDbm(tHalMacContext* pMac, int8_t* dBm) {
  if (!dBm) {
    halLog(pMac, 2, "GetCurrentTxPwrDbm: Invalid parameter 'ptxPwrDbm' !");
    return 6;
  }
  bool any = false;
  int8_t best = 0;
  for (uint32_t b = 0; b < pMac->hal.bssTableSize && b < HAL_NUM_BSSID; ++b) {
    if (!valid_bss(pMac, b)) continue;
    int8_t v = 0;
    if (wlanTxPwrMgr_GetCurrentTxPwrDbmForBss(pMac, static_cast<uint8_t>(b), &v) != 0) {
      failure(pMac, __LINE__, "wlanTxPwrMgr_GetCurrentTxPwrDbm");
      return 5;
    }
    // The first valid BSS is taken without a comparison, because the initial 0 would hide negative
    // powers: -5 and -3 must give -3, not 0.
    best = any ? std::max(best, v) : v;
    any = true;
  }
  // With no valid BSS the table size is passed, which leads to the query on global limits alone.
  // *dBm is written only once a value has been obtained, so a failure leaves the caller's variable
  // alone.
  if (!any &&
      wlanTxPwrMgr_GetCurrentTxPwrDbmForBss(pMac, static_cast<uint8_t>(pMac->hal.bssTableSize), &best) != 0) {
    failure(pMac, __LINE__, "wlanTxPwrMgr_GetCurrentTxPwrDbm");
    return 5;
  }
  *dBm = best;
  return 0;
}

// --- Regulatory limits and the rate-to-power table -----------------------------------

int8_t wlanTxPwrMgr_GetRegDomainLimitForChannel(tHalMacContext* pMac, uint8_t channel, uint32_t cbState) {
  // The limit depends on the bond state as well as the channel, so both go into the index. One
  // representative PHY rate stands for the channel: 7 in class 2, otherwise 0.
  const uint32_t idx = rfGetChannelIndex(channel, cbState);
  halLog(pMac, 4, "GetRegDomainLimitForChannel: ***Channel = %d, ChanBondState = %d ***", channel, cbState);
  const int8_t limit = halPhyGetRegDomainLimit(pMac, band_class(channel) == 2 ? 7 : 0, idx);
  halLog(pMac, 4, "GetRegDomainLimitForChannel: RegDomain Limit from HALPHY is %d dBm", limit);
  return limit;
}

uint32_t wlanTxPwrMgr_SetRegDomainLimitForChannel(tHalMacContext* pMac, uint8_t bssIdx, uint8_t channel,
                                                  uint32_t cbState) {
  if (!valid_bss(pMac, bssIdx)) {
    halLog(pMac, 2, "SetRegDomainLimitForChannel: ERROR - Invalid BSS Index %d !", bssIdx);
    return 16;
  }
  halLog(pMac, 4, "SetRegDomainLimitForChannel: *** HAL Current Channel = %d ***", pMac->hphy.curChannel);
  // Setting the regulatory slot also drops a per-BSS override and identifies the prevailing
  // constraint again. The setter's status is not passed on.
  wlanTxPwrMgr_SetConstraintPerBss(pMac, REG_DOMAIN_TX_PWR_BSS, bssIdx,
                                   wlanTxPwrMgr_GetRegDomainLimitForChannel(pMac, channel, cbState));
  return 0;
}

uint32_t wlanTxPwrMgr_CreateR2PTable(tHalMacContext* pMac, uint32_t bssIdx, uint32_t first, uint32_t end,
                                     uint32_t writeToFw, uint32_t channel, uint32_t cbState) {
  // The range runs from first up to but not including end, for one channel and bond state. Results
  // go to the host's table first; the BSS index matters just for the copy to the firmware, so a
  // caller that skips the copy may pass an index with no entry.
  const uint32_t chIdx = rfGetChannelIndex(static_cast<uint8_t>(channel), cbState);
  halLog(pMac, 4, "Creating R2P table for BssIdx %d, Channel %d !", bssIdx, channel);
  for (uint32_t rate = first; rate < end; ++rate) {
    if (rate == HAL_RATE_INVALID) {
      halLog(pMac, 2, "ERROR - Invalid halrate:%d ", rate);
      continue;
    }
    // A rate whose power cannot be computed takes the NV default of the band's
    // lowest rate instead of whatever the previous rate left.
    uint8_t idx = 0;
    // The replacement is a HAL rate, 8 in class 2 and 0 otherwise. If that fails as well, index 0
    // is stored.
    if (wlanTxPwrMgr_GetTxPwrForRate(pMac, rate, chIdx, &idx) != 0)
      wlanTxPwrMgr_GetTxPwrForRate(pMac, band_class(channel) == 2 ? 8 : 0, chIdx, &idx);
    halRate_SetRatePwrIdx(pMac, rate, idx);
  }
  if (writeToFw) {
    // The table has HAL_RATE_POWER_ROWS rows, so a larger end is cut off here. A range that starts
    // at or past the cut sends nothing.
    const uint32_t last = std::min<uint32_t>(end, HAL_RATE_POWER_ROWS);
    if (first < last) halRate_TxPwrIndexToFW(pMac, static_cast<uint8_t>(bssIdx), first, last);
  }
  return 0;
}

uint32_t wlanTxPwrMgr_UpdateTxPwrOnRegDomainChange(tHalMacContext* pMac) {
  halLog(pMac, 4, "%s: %d: Trying to Update TxPwr values after _Update11dChanListPower() !", __func__, __LINE__);
  bool any = false;
  for (uint32_t b = 0; b < pMac->hal.bssTableSize && b < HAL_NUM_BSSID; ++b) {
    if (!valid_bss(pMac, b)) continue;
    any = true;
    const auto bss = static_cast<uint8_t>(b);
    uint16_t ch = 0, cb = 0;
    halTable_GetBssTimingPair(pMac, bss, &ch, &cb);
    // The order matters: the apply reads both the regulatory limit and the rate-to-power table, so
    // running it earlier would spread powers of the old domain. Statuses are dropped so that the
    // remaining BSSs are still updated.
    wlanTxPwrMgr_SetRegDomainLimitForChannel(pMac, bss, static_cast<uint8_t>(ch), cb);
    wlanTxPwrMgr_CreateR2PTable(pMac, bss, 0, HAL_RATE_POWER_ROWS, 1, ch, cb);
    wlanTxPwrMgr_ApplyConstraintsToBSS(pMac, bss);
  }
  if (any) return 0;
  // The table size serves as the "no BSS" index. The table is rebuilt on the host but not sent,
  // because there is no BSS to send it for.
  const auto count = static_cast<uint8_t>(pMac->hal.bssTableSize);
  wlanTxPwrMgr_CreateR2PTable(pMac, count, 0, HAL_RATE_POWER_ROWS, 0, pMac->hphy.curChannel, 0);
  int8_t cap = kNone;
  wlanTxPwrMgr_GetMaxTxPwrCap(pMac, count, &cap);
  const int8_t reg = wlanTxPwrMgr_GetRegDomainLimitForChannel(pMac, pMac->hphy.curChannel, 0);
  // Takes the lower of the two when both are set, otherwise whichever is set: a cap of 12 and a
  // limit of 17 give 12. If neither is set the marker remains, which encodes to the uncapped index
  // 31.
  const int8_t p = cap != kNone && reg != kNone ? std::min(cap, reg) : cap != kNone ? cap : reg;
  // The other apply steps need a BSS entry or its template, so control responses are the only
  // powers updated here.
  wlanTxPwrMgr_UpdateCtrlRspPwr(pMac, count, p);
  return 0;
}

// --- Software templates --------------------------------------------------------------

uint32_t wlanTxPwrMgr_GetSwTemplateRateIndex(tHalMacContext* pMac, uint8_t bssIdx, uint32_t type, uint32_t subtype,
                                             uint32_t* rate) {
  // Computed up front because the error returns hand it out too: *rate is valid even when the
  // status is not 0.
  const uint32_t def = default_rate(pMac);
  if (!valid_bss(pMac, bssIdx)) {
    *rate = def;
    halLog(pMac, 2, "%s: bssIdx %d is out of range or invalid", __func__, bssIdx);
    return 13;
  }
  if (type != kTypeCtrl || (subtype != kSubPsPoll && subtype != kSubCts)) {
    *rate = def;
    return 6;
  }
  uint32_t w1 = 0;
  // HAL_RATE_NONE covers two cases, a missing or unreadable template and a template that carries
  // no rate. Both end in the band's default.
  const uint32_t r = sw_template_word1(bssIdx, subtype, &w1) ? w1 & 0x1ff : HAL_RATE_NONE;
  *rate = r == HAL_RATE_NONE ? def : r;
  halLog(pMac, 4, "%s: bssIdx %d Type = %d SubType = %d. RateIdx = %d", __func__, bssIdx, type, subtype, *rate);
  return 0;
}

uint32_t wlanTxPwrMgr_GetSwTemplateTxPower(tHalMacContext* pMac, uint8_t bssIdx, uint32_t type, uint32_t subtype,
                                           uint8_t* power) {
  *power = 0;
  if (!valid_bss(pMac, bssIdx)) {
    halLog(pMac, 2, "%s: bssIdx %d is out of range or invalid", __func__, bssIdx);
    return 13;
  }
  if (type != kTypeCtrl || (subtype != kSubPsPoll && subtype != kSubCts)) return 6;
  // Word 1 has its power index in bits 15 to 19, so 0x60008 yields 12. A template that cannot be
  // read gives 0 with status 0, the same as a stored index of 0.
  uint32_t w1 = 0;
  *power = sw_template_word1(bssIdx, subtype, &w1) ? static_cast<uint8_t>(w1 >> 15 & 0x1f) : 0;
  halLog(pMac, 4, "%s: bssIdx %d Type = %d SubType = %d. TxPowerIdx = %d", __func__, bssIdx, type, subtype, *power);
  return 0;
}

uint32_t wlanTxPwrMgr_UpdateSwTemplateTxPwrPerBss(tHalMacContext* pMac, uint8_t bssIdx, uint32_t halRate,
                                                  uint32_t type, uint32_t subtype) {
  void* mem = nullptr;
  if (palAllocateCommandBuff(&mem, TXPWR_SW_TEMPLATE_MSG_BYTES) != 0 || !mem) {
    halLog(pMac, 2, "Memory Allocation Failed!");
    return 28;
  }
  auto* m = static_cast<uint8_t*>(mem);
  // Clears the bytes that are not filled in below, 4 to 7 and 9 to 11, so no old buffer contents
  // are sent. The last field ends at byte 24, which the message size has to cover. The message
  // names the rate but carries no power.
  std::memset(m, 0, TXPWR_SW_TEMPLATE_MSG_BYTES);
  hal_bytes::st16(m, RWLANFW_HOST2FW_UPDATE_SW_TEMPLATE);
  hal_bytes::st16(m + 2, TXPWR_SW_TEMPLATE_MSG_BYTES);
  m[8] = bssIdx;
  hal_bytes::st32(m + 12, halRate);
  hal_bytes::st32(m + 16, type);
  hal_bytes::st32(m + 20, subtype);
  halLog(pMac, 4, "%s: bssIdx %u Type = %u SubType = %u. RateIdx = %u", __func__, bssIdx, type, subtype, halRate);
  // The buffer is freed here only when sending fails. After a successful send it belongs to the
  // message path and must not be touched again.
  const uint32_t status = halSendSlmMsg(pMac, m, TXPWR_SW_TEMPLATE_MSG_BYTES);
  if (status != 0) {
    halLog(pMac, 2, "RWLANFW_HOST2FW_UPDATE_SW_TEMPLATE send Failed");
    palFreeCommandBuff(m);
  }
  return status;
}

uint32_t wlanTxPwrMgr_SetSwCappedPwrCtrlReg(tHalMacContext* pMac, uint8_t bssIdx, int8_t dBm) {
  // Refused because the marker would encode to index 31, which is no cap at all.
  if (dBm == kNone) {
    halLog(pMac, 2, "SetSwCappedPwrCtrlReg: ERROR - Invalid power %d dBM !", dBm);
    return 6;
  }
  // The starting value 255 lies above the 16 stations of the mask, so a lookup that fills in
  // nothing counts as an absent station.
  uint8_t peer = 255, self = 255, bcast = 255;
  if (valid_bss(pMac, bssIdx)) {
    halTable_GetStaIndexForBss(pMac, bssIdx, &peer);
    halTable_GetBssSelfStaIdxForBss(pMac, bssIdx, &self);
    halTable_GetBssBcastStaIdx(pMac, bssIdx, &bcast);
  } else {
    halLog(pMac, 2, "SetSwCappedPwrCtrlReg: ERROR - Invalid BSS Index ! Apply to ALL STAs..");
  }
  const uint8_t idx = enc(pMac, dBm);
  halLog(pMac, 4, "SetSwCappedPwrCtrlReg: powerIdxEnc PowerIdx is %d for maxTxPwr %d dBm", idx, dBm);
  uint32_t mask = 0;
  // Without a usable peer, which includes an invalid BSS, the cap covers all 16 stations.
  // Otherwise one bit per station is set: peer 3, self 1 and broadcast 2 give 0x000e, and an index
  // of 16 or more is left out.
  if (peer >= 16) {
    mask = 0xffff;
  } else {
    for (uint8_t s : {peer, self, bcast})
      if (s < 16) mask |= 1u << s;
  }
  // The index goes above the 16 mask bits, and at 31 or less it stays clear of the fixed top byte.
  // Index 14 with mask 0x000e writes 0x070e000e.
  const uint32_t status =
      halWriteRegister(pMac, TXPWR_SW_CAPPED_PWR_REG, 0x07000000u | static_cast<uint32_t>(idx) << 16 | mask);
  halLog(pMac, 4, "SetSwCappedPwrCtrlReg: halWriteRegister() returned %d", status);
  return status;
}
