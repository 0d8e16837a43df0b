// The reference DTIM TBTT kept from the beacons (left adjustments, re-base, DTIM
// realignment), the beacon information-element change filter, and the beacon-miss
// test of the NULL-PM1 guard.
#include <cstring>

#include "cli_log.h"
#include "hal_ps.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "pwrsave_bmps_tsf.h"
#include "pwrsave_bss.h"
#include "pwrsave_engine.h"
#include "pwrsave_ntbtt.h"
#include "slm_common.h"
#include "slm_callees.h"

namespace {

// Each beacon timestamp becomes a DTIM TBTT, which is carried forward to the BSS's current TSF and
// compared there with the stored reference. An earlier beacon pulls the reference left, while a
// later one replaces it only if the early-wake history shows enough margin. This state sits in the
// BSS's PwrSaveBssPsInfo, where a reference of 0 means none has been taken yet. The element filter
// keeps its learned bytes in the same structure and answers 16 when one changes. The timeout
// handler ends in either link loss or a power-down request.
constexpr uint32_t kLog = 4;
constexpr uint32_t kCtrlLeftAdj = 1u << 19;
constexpr uint32_t kFlagRefTbtt = 0x2;  // tHalFwConfig flags bit 1
constexpr uint32_t kBcnToHost = 16;

// Must pass before the per-BSS state is looked up by bssIdx; a null BSS simply fails.
bool valid(const tHalBssEntry* bss) { return bss && bss->bssIdx < SLM_NUM_BSS && (bss->flags & 1); }
uint32_t dtim_period(const PwrSaveBssPsInfo& p) { return (p.uBssPsFlags >> 19) & 0xFF; }

}  // namespace

// Returns 1 only when a late beacon re-bases the reference; a first beacon, a left adjustment and
// a refusal all give 0.
uint32_t PwrSaveBmps_AdjustRefTbtt(tHalBssEntry* bss, uint64_t bcnTimestamp, uint32_t dtimCount) {
  cliLogPrintf(kLog, 2, "/RTBTT dtc=%d", dtimCount);
  if (!valid(bss)) return 0;
  PwrSaveBssPsInfo& p = *PwrSave_GetBssPsInfo(bss->bssIdx);
  const uint32_t period = dtim_period(p);
  const uint64_t offset = bss->bcnTsOffsetUs;
  const uint32_t BI = bss->beaconInterval;
  if (!(gHalFwConfig.flags & kFlagRefTbtt) || bcnTimestamp < offset || BI == 0 || period == 0) {
    cliLogPrintf(kLog, 2, "NO REF TBTT ADJUSTMENT");
    return 0;
  }
  const uint32_t D = period * BI;  // TU
  const uint64_t Dus = uint64_t{D} * 1024, BIus = uint64_t{BI} * 1024;
  const uint64_t tol = uint64_t{p.uMaxBcnAirUs} + bss->psParams.defaultWord + offset;
  uint64_t ts = bcnTimestamp - offset;
  if (period > 1 && dtimCount > 0 && dtimCount < period) ts -= (period - dtimCount) * BIus;
  uint32_t result = 0;
  if (p.ullRefTbtt == 0) {
    uint32_t r = 0;
    p.ullBcnDtimTbtt = ts;
    p.ullRefTbtt = PwrSave_GetNextTbtt(ts, 0, D, &r);
    cliLogPrintf(kLog, 2, "InitTBTT %x", static_cast<uint32_t>(p.ullRefTbtt));
  } else {
    const uint64_t tsf = PwrSave_GetBssTsf(bss);
    uint32_t r = 0;
    uint64_t A = PwrSave_GetNextTbtt(ts, tsf, D, &r);
    const uint64_t B = PwrSave_GetNextTbtt(p.ullRefTbtt, tsf, D, &r);
    // A beacon this late is read as an early one of the next DTIM: with a 102,400 us DTIM
    // interval, 90,000 us late becomes 12,400 us early.
    if (B < A && A - B > BIus * 3 / 4) A -= Dus;
    if (A < B) {
      const uint64_t d = B - A;
      uint64_t a = d;
      // Beyond half an interval only whole beacon intervals are accepted, give or take an eighth.
      // With period 3, d = 203,800 gives n = 1 and rem = 101,400, which is over 7/8, so a rounds
      // up to 204,800.
      if (d > BIus / 2) {
        const uint64_t n = d / BIus;
        if (n >= period) {
          cliLogPrintf(kLog, 2, "LARGE BCNINTR: %x %x %x %x %x", static_cast<uint32_t>(A), static_cast<uint32_t>(B),
                       static_cast<uint32_t>(tsf), static_cast<uint32_t>(n), static_cast<uint32_t>(p.ullRefTbtt));
          return 0;
        }
        const uint64_t rem = d - n * BIus;
        if (!(rem < BIus / 8 || rem > BIus * 7 / 8)) {
          cliLogPrintf(kLog, 2, "ERR IN COMP: %x %x %x %x %x", static_cast<uint32_t>(A), static_cast<uint32_t>(B),
                       static_cast<uint32_t>(tsf), static_cast<uint32_t>(n), static_cast<uint32_t>(p.ullRefTbtt));
          return 0;
        }
        a = n * BIus + (BIus - rem < BIus / 8 ? BIus : 0);
        cliLogPrintf(kLog, 3, "DTIM REALIGN: %x %x %x %x %x", static_cast<uint32_t>(A), static_cast<uint32_t>(B),
                     static_cast<uint32_t>(tsf), static_cast<uint32_t>(n), static_cast<uint32_t>(a));
      }
      p.ullBcnDtimTbtt = A;
      // Adding one DTIM interval first keeps the unsigned subtraction from wrapping and the
      // reference from reaching 0, which would read as unset. With Dus = 307,200, reference 5,000
      // and a = 102,400 end at 209,800.
      if (p.ullRefTbtt <= a) p.ullRefTbtt += Dus;
      p.ullRefTbtt -= a;
      if (p.ullLastDtimTbtt <= a) p.ullLastDtimTbtt += Dus;
      p.ullLastDtimTbtt -= a;
      p.uLastLeftAdjUs = static_cast<uint32_t>(a);
      p.uBssPsCtrl &= ~kCtrlLeftAdj;
      p.uLeftAdjust = 0;
      cliLogPrintf(kLog, 2, "LeftAdj %d", static_cast<uint32_t>(a));
    } else {
      cliLogPrintf(kLog, 4, "Right");
      p.ullBcnDtimTbtt = B;
      uint32_t mn = 0;
      // The mn >= tol test has to come first, because mn - tol is unsigned. With tol = 1,000 and a
      // beacon 20,000 us late, a smallest early time of 21,000 re-bases and 20,999 does not.
      if (PwrSaveBmps_EarlyWakeStats(nullptr, &mn, nullptr, nullptr, bss) && mn >= tol && mn - tol >= A - B) {
        const uint64_t m = ts % Dus;
        // A remainder of 0 is stored as a full DTIM interval, the same phase, since 0 would make
        // the next beacon look like the first.
        p.ullRefTbtt = m ? m : Dus;
        p.ullLastDtimTbtt = ts;
        p.uLastLeftAdjUs = 0;
        // The samples were measured against the old reference, so they must not justify another
        // re-base.
        std::memset(p.earlyWakeHist, 0, sizeof p.earlyWakeHist);
        cliLogPrintf(kLog, 2, "EHist %d", mn);
        cliLogPrintf(kLog, 2, "EHist %d", static_cast<uint32_t>(tol));
        cliLogPrintf(kLog, 2, "Erase Hist: %d", mn);
        result = 1;
      }
    }
  }
  cliLogPrintf(kLog, 4, "RefTbtt %x", static_cast<uint32_t>(p.ullRefTbtt));
  return result;
}

uint8_t PwrSave_ProcessBcnTim(uint8_t bssIdx, uint32_t tsfLo, uint32_t tsfHi, uint8_t dtimCount) {
  tHalBssEntry* bss = halBssTableGetBssInfo(bssIdx);
  return static_cast<uint8_t>(PwrSaveBmps_AdjustRefTbtt(bss, uint64_t{tsfHi} << 32 | tsfLo, dtimCount));
}

uint32_t PwrSave_BcnIeFilterCheck(const uint8_t* element, tHalBssEntry* bss, uint8_t* presence) {
  return PwrSaveBmps_CheckIeChange(element, bss, presence);
}

// The first entry with the element's id decides the answer, except that a presence-only entry for
// id 0 is passed over. seenMap may be null; otherwise it needs 32 bytes, one bit per id, so id 42
// sets bit 2 of byte 5.
uint32_t PwrSaveBmps_CheckIeChange(const uint8_t* element, tHalBssEntry* bss, uint8_t* seenMap) {
  if (!element || !valid(bss)) return 0;
  PwrSaveBssPsInfo& p = *PwrSave_GetBssPsInfo(bss->bssIdx);
  const uint8_t id = element[0], len = element[1];
  const uint8_t* data = element + 2;
  // The count is clamped because it is configured separately from the array and may exceed it.
  const uint32_t count = p.uBcnIeFilterCount < PWRSAVE_IE_FILTER_ENTRIES ? p.uBcnIeFilterCount : PWRSAVE_IE_FILTER_ENTRIES;
  for (uint32_t i = 0; i < count; ++i) {
    PwrSaveIeFilterEntry& e = p.aBcnIeFilter[i];
    if (e.id != id) continue;
    if (e.checks == 0) {
      if (id == 0) continue;  // presence of element 0 is not watched
      if (seenMap) seenMap[id / 8] = static_cast<uint8_t>(seenMap[id / 8] | 1u << (id % 8));
      return 0;
    }
    const uint32_t n = e.checks < 4 ? e.checks : 4;
    for (uint32_t j = 0; j < n; ++j) {
      // Offsets count from the data after the two header bytes; one past the element's length ends
      // the check as unchanged, leaving later checks untouched.
      if (e.offset[j] >= len) return 0;
      const uint8_t v = static_cast<uint8_t>(data[e.offset[j]] & ~e.ignoreMask[j]);
      if (!e.learned[j]) {
        e.value[j] = v;
        e.learned[j] = 1;
      } else if (v != static_cast<uint8_t>(e.value[j] & ~e.ignoreMask[j])) {
        // The new value is stored before returning, so the same change is reported once. Later
        // checks wait for the next beacon, so two changed bytes can take two beacons to report.
        e.value[j] = v;
        return kBcnToHost;
      }
    }
    return 0;
  }
  return 0;
}

void PwrSaveBmps_NullPm1BcnMissTimeoutHandler(void* arg) {
  tHalBssEntry* bss = static_cast<tHalBssEntry*>(arg);
  if (!bss) {
    cliLogPrintf(kLog, 1, "Nullm1BcnMissTmr :Unknown Bss Ctxt");
    return;
  }
  if (!valid(bss)) {
    cliLogPrintf(kLog, 1, "Nullm1BcnMissTmr :Invalid Bss Indx");
    return;
  }
  PwrSaveBssPsInfo& p = *PwrSave_GetBssPsInfo(bss->bssIdx);
  // Bit 0x100 latches the declaration: while it is set, a further timeout skips the miss test and
  // goes straight to the power-down request.
  if (!(p.uPsPollRetryWord & 0x100) && PwrSaveBmps_IsBcnMissed(bss)) {
    cliLogPrintf(kLog, 0, "PwrDwn: PM1 Timeout Beacon Miss");
    cliLogPrintf(kLog, 0, "Bcn Miss Ind");
    cliLogPrintf(kLog, 0, "[SLM]BcnMiss Declared in PwrSaveBmps_NullPm1BcnMissTimeoutHandler");
    p.uPsPollRetryWord |= 0x100;
    PwrSaveBmps_DeclareLinkLoss(bss);
    return;
  }
  PwrSaveUtility_RequestPwrDown();
}
