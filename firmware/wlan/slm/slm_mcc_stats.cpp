// MCC beacon tracking and notice of absence: the TSF-to-tick relation of each
// BSS, TBTT prediction, resynchronisation on received beacons, missed-beacon
// counting and recovery, the DTIM count, moving an own group owner's beacons
// and the group owner's notice of absence while the radio is away.
#include "slm_mcc.h"

#include <cstring>

#include "hal_context.h"
#include "hal_core.h"
#include "hal_internal.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "slm_common.h"
#include "slm_callees.h"
#include "slm_tdls.h"
#include "slm_tx.h"
#include "wlan_log.h"
#include "wlan_util_io.h"

namespace {
constexpr char kLogSource[] = "slm_mcc_stats.cpp";
constexpr uint32_t kTsfRegMode3 = 0xfb0815ec, kTsfRegOther = 0xfb081418;
constexpr uint32_t kOwnTbttLo = 0xfb081598, kOwnTbttHi = 0xfb08159c;
mccContextRec& M() { return mccContext; }
mccBeaconInfo& info_of(uint8_t b) { return mccContext.bssInfo[b].beaconInfo; }
bool bss_valid(uint8_t b) { return b < MCC_MAX_BSS && hal_table::bss_valid(halGetMacContext(), b); }
uint64_t read_tsf(const mccBeaconInfo& i) {
  const uint32_t lo = WLAN_Util_RegRead(i.tsfLoAddr), hi = WLAN_Util_RegRead(i.tsfLoAddr + 4);
  return uint64_t{hi} << 32 | lo;
}
uint32_t be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}
// Strictly above x, even when x is itself a multiple: 200 with b 100 gives 300.
uint64_t next_multiple(uint64_t x, uint64_t b) { return (x / b + 1) * b; }
// The low-word phase at which the 64-bit TSF is a multiple of bi.
uint32_t ref_phase(uint32_t tsfHi, uint32_t bi, uint32_t r) {
  // For r = 0, m is what 2^32 lacks to a multiple of bi, which must not be 0. With bi 100, 2^32
  // leaves 96, so m is 4; for tsfHi 2 the phase is 8, and 2 * 2^32 + 8 is a multiple of 100.
  const uint64_t m = (bi - ((0xFFFFFFFFull - r) % bi + 1)) % bi;
  return static_cast<uint32_t>((m * (tsfHi % bi)) % bi);
}
}  // namespace

uint32_t mcc_TsfRegOfMode(uint8_t tsfMode) { return tsfMode == 3 ? kTsfRegMode3 : kTsfRegOther; }

void mcc_BeaconInfoReset(mccBeaconInfo* info) {
  std::memset(info, 0, sizeof *info);
  info->bcnIntervalUs = 20;
}

// The offset is kept as magnitude and sign, and unsigned arithmetic carries the result across a
// wrap. With TSF 1000 at tick 5000, diffTick is 4000 and negative, so TSF 1200 maps to tick 5200;
// mcc_TickToTsf is the exact inverse.
uint32_t mcc_TsfToTick(const mccBeaconInfo* i, uint32_t tsf) {
  return i->bDiffNegative ? tsf + i->diffTick : tsf - i->diffTick;
}
uint32_t mcc_TickToTsf(const mccBeaconInfo* i, uint32_t tick) {
  return i->bDiffNegative ? tick - i->diffTick : tick + i->diffTick;
}

// Must run again whenever the TSF jumps, as both conversions depend on this pair. The tick is read
// after the TSF, and 3 is taken off it.
void mcc_SyncTsfTick(mccBeaconInfo* i) {
  const uint32_t tsf = WLAN_Util_RegRead(i->tsfLoAddr);
  const uint32_t tick = mcc_Now() - 3;
  if (tsf < tick) {
    i->diffTick = tick - tsf;
    i->bDiffNegative = 1;
  } else {
    i->diffTick = tsf - tick;
    i->bDiffNegative = 0;
  }
}

// Finds the next TBTT on the grid *ref + n * bi; all values must be in one time base, ticks or
// TSF. With *ref 1000, bi 100 and cur 1250 the answer is 1300. *ref and *rollOver carry state
// between calls, so they belong together.
uint32_t mcc_GuessNextTbtt(uint32_t cur, uint32_t bi, uint32_t* ref, uint8_t* rollOver) {
  if (bi == 0) return cur;
  if (*rollOver == 1) {
    WLAN_LOG(WLAN_MODULE_SLM, 5, "%s: rollOver=1!!! cur=%lu, *RefTbtt=%lu, bcnIntTU=%lu\n", __func__,
             static_cast<unsigned long>(cur), static_cast<unsigned long>(*ref), static_cast<unsigned long>(bi / 1024));
    // With the flag set, *ref already lies beyond the 32-bit wrap while cur may still be below it.
    // Distances are therefore measured from low, where unsigned subtraction keeps the order across
    // the wrap.
    const uint32_t low = *ref - 2 * bi - 2;
    // cur lies in [ref - 2 bi - 2, ref) with the wrap of ref not reached yet.
    if (cur - low < *ref - low) {
      const uint32_t prev = *ref - bi;
      WLAN_LOG(WLAN_MODULE_SLM, 5, "--> Stay. prevResidue=%lu --> prevRefTbtt=%lu.\n",
               static_cast<unsigned long>(prev), static_cast<unsigned long>(*ref));
      return cur - low < prev - low ? prev : *ref;
    }
    *rollOver = 0;
  }
  if (cur < *ref) return *ref;
  const uint32_t k = (cur - *ref) / bi + 1;
  const uint32_t next = *ref + k * bi;
  // The TBTT after next would wrap, so the reference is moved there now. With bi 102400 and next
  // 4294900000 it becomes 35104; a cur of 4294900100 then falls in the window above and gets
  // 35104, whereas a plain comparison would take it as long past the reference.
  if (uint64_t{next} + bi > 0xFFFFFFFFull) {
    const uint32_t old = *ref;
    *ref = next + bi;
    *rollOver = 1;
    WLAN_LOG(WLAN_MODULE_SLM, 5, "%s: nextTbtt %lu (cur = %lu, refTbttLocal=%lu, K=%lu) rollover. refTbtt %lu to %lu\n",
             __func__, static_cast<unsigned long>(next), static_cast<unsigned long>(cur),
             static_cast<unsigned long>(old), static_cast<unsigned long>(k), static_cast<unsigned long>(old),
             static_cast<unsigned long>(*ref));
    return next;
  }
  // Here next itself has wrapped: it is smaller than cur by more than half the range. It becomes
  // the new reference.
  if (next < cur && cur - next > 0x80000000u) {
    const uint32_t old = *ref;
    *ref = next;
    WLAN_LOG(WLAN_MODULE_SLM, 5,
             "%s: wraparound nextTbtt %lu (cur = %lu, refTbttLocal=%lu, K=%lu) rollover. refTbtt %lu to %lu\n", __func__,
             static_cast<unsigned long>(next), static_cast<unsigned long>(cur), static_cast<unsigned long>(old),
             static_cast<unsigned long>(k), static_cast<unsigned long>(old), static_cast<unsigned long>(*ref));
    return next;
  }
  if (next < cur)
    WLAN_LOG(WLAN_MODULE_SLM, 3, "%s: Earalier!!! Calc.nextTbtt %lu < cur %lu\n", __func__,
             static_cast<unsigned long>(next), static_cast<unsigned long>(cur));
  else if (cur + bi < next)
    WLAN_LOG(WLAN_MODULE_SLM, 3, "%s: Deferred!!! cur %lu + bcnInterval %lu (%lu) < Calc.nextTbtt %lu\n", __func__,
             static_cast<unsigned long>(cur), static_cast<unsigned long>(bi), static_cast<unsigned long>(cur + bi),
             static_cast<unsigned long>(next));
  return next;
}

void mcc_UpdateBeaconEvents(mccBeaconInfo* i, uint8_t b) {
  const uint32_t period = i->bcnDtimPeriod;
  if (period >= 2) {
    const uint32_t bi = i->bcnIntervalUs;
    // refDtimK is the beacon number, counted from refTbttTick, at which the DTIM count is 0. With
    // period 3, refDtimK 1 and beacon 5 coming next, c becomes 1 and the count 2, as beacons 4 and
    // 7 are the DTIMs.
    const uint32_t k = i->nextTbttTick > i->refTbttTick && bi ? (i->nextTbttTick - i->refTbttTick) / bi : 0;
    uint32_t c = k % period;
    c = c >= i->refDtimK ? c - i->refDtimK : period - i->refDtimK + c;
    i->nextDtimCount = static_cast<uint8_t>(c == 0 ? 0 : period - c);
    // The DTIM event gets a new tick only when the next beacon is a DTIM; until then it keeps its
    // old one, which the decider ignores once past.
    if (i->nextDtimCount == 0) mcc_UpdateNextEventTick(b, MCC_EV_DTIM, i->nextTbttTick);
  } else if (period == 1) {
    mcc_UpdateNextEventTick(b, MCC_EV_DTIM, i->nextTbttTick);
  }
  mcc_UpdateNextEventTick(b, MCC_EV_TBTT, i->nextTbttTick);
}

void mcc_RegisterBeacon(mccBeaconInfo* i, uint8_t b, uint32_t bi, uint32_t refTsf, uint8_t dtimPeriod,
                        uint8_t dtimCount) {
  if (!(i->bcnProperty & MCC_BCN_SELF)) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "%s: bssIdx %d can't register beacon property %d\n", __func__, b, i->bcnProperty);
    return;
  }
  i->bcnIntervalUs = bi;
  i->rollOver = 0;
  i->suppressBcnMiss = 1;
  // The TSF-to-tick relation must be fresh before refTsf is converted. Only the phase within one
  // interval is kept as the reference, and the next TBTT is then found from it.
  mcc_SyncTsfTick(i);
  i->refTbttTick = bi ? mcc_TsfToTick(i, refTsf) % bi : 0;
  i->nextTbttTick = mcc_GuessNextTbtt(mcc_Now(), bi, &i->refTbttTick, &i->rollOver);
  i->bcnSyncState = MCC_SYNC_REG;
  // Set before mcc_PostBeaconSync, because the beacon and absence updates it starts give up while
  // valid is below 2.
  i->valid = 2;
  mcc_PostBeaconSync(i, b, MCC_SYNC_REG, mcc_Now());
  if (dtimPeriod) {
    i->bcnDtimPeriod = dtimPeriod;
    i->lastDtimCount = dtimCount;
    mcc_RegisterSchedEvent(b, MCC_EV_DTIM, bi, dtimPeriod, 0);
  }
  // Comes last, because mcc_UpdateNextEventTick drops ticks until the BSS is marked synced and the
  // DTIM event is registered.
  mcc_UpdateBeaconEvents(i, b);
}

uint32_t mcc_BeaconReceived(uint32_t bdIdx) {
  if (!mcc_IsStarted() && !(slmTdlsGetOffChannelFlags() & 1)) return 0;
  uint8_t bd[SLM_BD_LEN];
  if (!slmCommonReadBd(bdIdx, bd)) return 0;
  const uint8_t sta = bd[21];  // bits 8-15 of descriptor word 5
  // Only a station below 41 whose BSS is on the current slot counts; nothing
  // else of the BD is looked at.
  if (sta >= HAL_NUM_STA || !hal_table::sta_valid(halGetMacContext(), sta)) return 0;
  const uint8_t b = hal_table::g_sta[sta].bssIdx;
  if (b >= MCC_MAX_BSS || M().bssInfo[b].slotIdx != M().sched.curSlot) return 0;
  // Byte 14 is the offset of the MAC header. The 8-byte timestamp starts 24 bytes later, low word
  // first, so it ends at hdr + 32, which must lie inside the copied descriptor.
  const uint32_t hdr = bd[14];
  if (hdr + 32 > SLM_BD_LEN) return 0;
  mcc_BcnRcvd(b, be32(bd + hdr + 28), be32(bd + hdr + 24));
  return 0;
}

void mcc_BcnRcvd(uint8_t b, uint32_t tsfHi, uint32_t tsfLo) {
  mccBeaconInfo& i = info_of(b);
  if (!i.valid) return;
  i.numConsecutiveBcnMiss = 0;
  // In sync with no reason pending, the arrival only advances the prediction, and the beacon's TSF
  // is merely stored. A BSS not yet synced, or with a reason set, gets a full sync.
  if (i.bcnSyncState == 0 && i.valid >= 2) {
    i.nextTbttTick = mcc_GuessNextTbtt(mcc_Now(), i.bcnIntervalUs, &i.refTbttTick, &i.rollOver);
    mcc_UpdateBeaconEvents(&i, b);
  } else if (bss_valid(b)) {
    mcc_SyncBeacon(&i, b, hal_table::g_bss[b].beaconInterval * 1024u, tsfHi, tsfLo);
  }
  i.lastRcvdTsfHi = tsfHi;
  i.lastRcvdTsfLo = tsfLo;
}

void mcc_SyncBeacon(mccBeaconInfo* i, uint8_t b, uint32_t bi, uint32_t tsfHi, uint32_t tsfLo) {
  if (bi == 0) return;
  const uint64_t tsf = uint64_t{tsfHi} << 32 | tsfLo;
  // The beacons' offset from a multiple of the interval, in steps of 10 TU. A remainder of 700
  // counts as no offset; 31000 gives 30720.
  const uint32_t r = static_cast<uint32_t>(tsf % bi) / 10240 * 10240;
  uint32_t ref = ref_phase(tsfHi, bi, r);
  // The reference has wrapped ahead of the TSF's low word when the TSF sits
  // within one interval below the wrap.
  uint8_t roll = tsfLo > 0xFFFFFFFFu - bi + r ? 1 : 0;
  mcc_SyncTsfTick(i);
  const uint32_t nextTsf = mcc_GuessNextTbtt(tsfLo, bi, &ref, &roll);
  i->bcnIntervalUs = bi;
  i->rollOver = roll;
  i->nextTbttTick = mcc_TsfToTick(i, nextTsf);
  i->refTbttTick = i->nextTbttTick % bi;
  // The reference tick has just changed, so the DTIM's beacon number is recomputed against it: a
  // count of 2 taken 5 beacons after the reference puts the DTIM at beacon 7, which is 1 for
  // period 3.
  if (i->bcnDtimPeriod >= 2) {
    const uint32_t t = i->lastDtimCountUpdatedTick;
    const uint32_t beacons = t > i->refTbttTick ? (t - i->refTbttTick) / bi : 0;
    i->refDtimK = static_cast<uint8_t>((beacons + i->lastDtimCount) % i->bcnDtimPeriod);
  }
  i->valid = 2;
  // Copied because mcc_PostBeaconSync clears the state. Event ticks are set after that call, since
  // a first sync opens the BSS to them only there.
  const uint8_t reasons = i->bcnSyncState;
  if (reasons) mcc_PostBeaconSync(i, b, reasons, mcc_Now());
  mcc_UpdateBeaconEvents(i, b);
}

void mcc_PostBeaconSync(mccBeaconInfo* i, uint8_t b, uint8_t reason, uint32_t tick) {
  WLAN_LOG(WLAN_MODULE_SLM, 4, "%s: bssIdx %d reason %x\n", __func__, b, reason);
  if (reason & MCC_SYNC_REG) {
    mcc_SchedSetBcnSynced(b);
    mcc_SelectSchemeAfterSync();
  }
  // Ends the recovery that mcc_BeaconPeriodicCheck started at the tenth miss in a row.
  if (reason & MCC_SYNC_MISS) {
    WLAN_LOG(WLAN_MODULE_SLM, 4, "%s: BcnRcvd on slot %d", __func__, M().bssInfo[b].slotIdx);
    mcc_RecoverBssEnDis(b, 0);
  }
  // A resync may have moved the TBTT grid, so an own beacon on the other slot is placed anew
  // relative to it. The notice of absence is built from the own TBTT and is therefore rebuilt
  // after that.
  const uint8_t g = M().selfBeaconBssIdx;
  if (g < MCC_MAX_BSS) {
    mcc_AdjustSelfBeacon(b);
    const uint8_t p = info_of(g).bcnProperty;
    if ((p & MCC_BCN_ADJUSTABLE) && !(p & MCC_BCN_PSEUDO)) mcc_InsertNoA(&info_of(g), g, 1);
  }
  i->lastBcnResyncTick = tick;
  i->bcnSyncState = 0;
}

// Runs for each BSS before a slice decision. It moves passed ticks forward, counts missed beacons
// and marks resync reasons; the sync itself waits for the next received beacon.
void mcc_BeaconPeriodicCheck(uint8_t b, uint32_t now) {
  if (b >= MCC_MAX_BSS) return;
  mccBeaconInfo& i = info_of(b);
  if (i.valid < 2) return;
  const bool self = i.bcnProperty & MCC_BCN_SELF;
  if (i.bcnSyncState == 0 && !self && now - i.lastBcnResyncTick > 60000000u) i.bcnSyncState |= MCC_SYNC_60S;
  // Notice-of-absence tracking of the single descriptor.
  NoADesc& d = i.noaInfo.desc[0];
  if (i.noaInfo.valid && d.count) {
    // The start is moved before the end, because the next end is computed from it. With start 0,
    // duration 40000 and interval 102400, the start moves to 102400 once passed, and the end to
    // 142400 once 40000 is passed.
    if (static_cast<int32_t>(now - d.startTick) >= 0) {
      d.startTick += d.intervalUs;
      // The event is placed one switch time into the absence; set_delay takes the switch cost off
      // again when it times the switch.
      mcc_UpdateNextEventTick(b, MCC_EV_NOA_START, d.startTick + mcc_CfgGetChannelSwitchTime() * 1000u);
    }
    if (static_cast<int32_t>(now - d.nextEndTick) >= 0) {
      d.nextEndTick = d.startTick + d.duration;
      mcc_UpdateNextEventTick(b, MCC_EV_NOA_END, d.nextEndTick);
      // 255 stands for an endless series and doesn't run down; a lower count ends the tracking at
      // 0.
      if (d.count < 255) --d.count;
    }
  }
  // A beacon counts as missed only when its TBTT is more than 50 TU (51200 us) past; a received
  // one has moved nextTbttTick on by then.
  if (static_cast<int32_t>(now - i.nextTbttTick) <= 51200) return;
  if (!self && !i.suppressBcnMiss) {
    ++i.numBcnMiss;
    const uint32_t c = ++i.numConsecutiveBcnMiss;
    i.recordMissedBcn = i.numBcnMiss;
    // A run is kept in the bin of its current length: the third miss adds to bin 1 and takes the
    // entry back from bin 0, so a run of 4 leaves one entry, in bin 2. From the 15th miss on, each
    // one adds to bin 13.
    if (c >= 2) ++i.recordConsecMissedBcn[c - 2 < 13 ? c - 2 : 13];
    if (c >= 3 && c <= 15) --i.recordConsecMissedBcn[c - 3];
    // Equality makes the recovery start once per run. MCC_SYNC_MISS makes the next beacon do a
    // full sync, which ends the recovery.
    if (c == 10 && M().bssInfo[b].slotIdx < MCC_MAX_SLOTS) {
      mcc_RecoverBssEnDis(b, 1);
      i.bcnSyncState |= MCC_SYNC_MISS;
    }
  }
  i.nextTbttTick = mcc_GuessNextTbtt(now, i.bcnIntervalUs, &i.refTbttTick, &i.rollOver);
  mcc_UpdateBeaconEvents(&i, b);
}

// Reasons are collected as bits per BSS, and action is taken only when the first is set or the
// last is cleared, so that reasons can overlap. The bits are kept even while the BSS isn't valid.
void mcc_SetBcnMissSuppress(uint8_t b, uint32_t clear, uint8_t bits) {
  if (b >= MCC_MAX_BSS) return;
  uint8_t& r = mccStatic.suppressReasons[b];
  const uint8_t prev = r;
  r = static_cast<uint8_t>(clear ? prev & ~bits : prev | bits);
  mccBeaconInfo& i = info_of(b);
  if ((prev == 0) == (r == 0) || !i.valid) return;
  const bool self = i.bcnProperty & MCC_BCN_SELF;
  if (r) {
    if (self) ApBeacon_SetProtectionMask(0, 4);
    else i.suppressBcnMiss = 1;
    return;
  }
  uint8_t active = MCC_NONE;
  if (self) {
    if (mcc_GetCurrentActiveBss(&active) == 0 && active == b) ApBeacon_SetProtectionMask(1, 4);
  } else {
    mcc_ApplySchemeBcnMissSuppress(b);
  }
  // Brings the prediction up to now, so that counting starts from a TBTT still to come.
  if (i.valid != 1) {
    i.nextTbttTick = mcc_GuessNextTbtt(mcc_Now(), i.bcnIntervalUs, &i.refTbttTick, &i.rollOver);
    mcc_UpdateBeaconEvents(&i, b);
  }
}

void mcc_SetBcnMissSuppressAllBut(uint8_t except, uint32_t clear, uint8_t bits) {
  for (uint8_t b = 0; b < MCC_MAX_BSS; ++b)
    if (b != except) mcc_SetBcnMissSuppress(b, clear, bits);
}

// The scheme's beacon-miss rule for a BSS that is not force-suspended.
void mcc_ApplySchemeBcnMissSuppress(uint8_t b) {
  if (b >= MCC_MAX_BSS || mcc_IsForceSuspended(b)) return;
  mccBeaconInfo& i = info_of(b);
  const uint8_t s = M().sched.scheme;
  // Scheme 3 suppresses counting for either kind of BSS, scheme 2 only for an own beacon; other
  // schemes count.
  i.suppressBcnMiss = s == 3 || (s == 2 && (i.bcnProperty & MCC_BCN_SELF)) ? 1 : 0;
}

uint32_t mcc_UpdateDtim(uint8_t staIdx, uint8_t dtimPeriod, uint8_t dtimCount) {
  if (!mcc_IsStarted() || staIdx >= HAL_NUM_STA || !hal_table::sta_valid(halGetMacContext(), staIdx)) return 0;
  const uint8_t b = hal_table::g_sta[staIdx].bssIdx;
  if (b >= MCC_MAX_BSS || M().bssInfo[b].slotIdx != M().sched.curSlot) return 0;
  // The count runs from period - 1 down to 0, so one equal to the period is invalid too.
  if (dtimPeriod == 0 || dtimCount >= dtimPeriod) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "%s: staIdx %d bssIdx %d invalid dtimPeriod %d dtimCount %d", __func__, staIdx, b,
             dtimPeriod, dtimCount);
    return 0;
  }
  mccBeaconInfo& i = info_of(b);
  // The DTIM's weight depends on its period, so the event is registered anew. A received BSS also
  // gets a full sync, because refDtimK was taken modulo the old period.
  if (i.valid && i.bcnDtimPeriod != dtimPeriod) {
    if (!(i.bcnProperty & MCC_BCN_SELF)) i.bcnSyncState |= MCC_SYNC_REG;
    WLAN_LOG(WLAN_MODULE_SLM, 4, "%s: staIdx %d bssIdx %d DTIM period %d (prev %d) count %d\n", __func__, staIdx, b,
             dtimPeriod, i.bcnDtimPeriod, dtimCount);
    i.bcnDtimPeriod = dtimPeriod;
    mcc_RegisterSchedEvent(b, MCC_EV_DTIM, i.bcnIntervalUs, dtimPeriod, 0);
  }
  // The count is stored only while a resync is pending; mcc_SyncBeacon then turns count and tick
  // into refDtimK.
  if (i.bcnSyncState) {
    i.lastDtimCount = dtimCount;
    i.lastDtimCountUpdatedTick = mcc_Now();
  }
  return 0;
}

void mcc_ChangeSelfBeaconInterval(uint32_t newBi) {
  WLAN_LOG(WLAN_MODULE_SLM, 4, "%s bcnIntervalUs: %u", __func__, newBi);
  const uint8_t g = M().selfBeaconBssIdx;
  if (g >= MCC_MAX_BSS || newBi < 20480) return;
  mccBeaconInfo& i = info_of(g);
  if (i.bcnIntervalUs == newBi || i.bcnIntervalUs == 0) return;
  i.bcnProperty |= MCC_BCN_ADJUSTABLE;
  const uint64_t tsf = read_tsf(i);
  uint64_t tbtt = uint64_t{WLAN_Util_RegRead(kOwnTbttHi)} << 32 | WLAN_Util_RegRead(kOwnTbttLo);
  // The next beacon must still go out at the same moment, so the time to it is kept and the TSF is
  // moved to fit the new grid. At TSF 1000000 with interval 102400 the TBTT is 1024000, 24000
  // ahead; for 30720 the new TBTT is 1013760 and the TSF becomes 989760.
  if (tsf >= tbtt) tbtt = next_multiple(tsf, i.bcnIntervalUs);
  const int32_t remTime = static_cast<int32_t>(static_cast<uint32_t>(tbtt) - static_cast<uint32_t>(tsf));
  const uint64_t newTbtt = next_multiple(tsf, newBi);
  WLAN_Util_RegWrite(kOwnTbttHi, static_cast<uint32_t>(newTbtt >> 32));
  WLAN_Util_RegWrite(kOwnTbttLo, static_cast<uint32_t>(newTbtt));
  const uint64_t newTsf = newTbtt - static_cast<uint64_t>(static_cast<int64_t>(remTime));
  WLAN_Util_RegWrite(i.tsfLoAddr + 4, static_cast<uint32_t>(newTsf >> 32));
  WLAN_Util_RegWrite(i.tsfLoAddr, static_cast<uint32_t>(newTsf));
  WLAN_LOG(WLAN_MODULE_SLM, 4, "%s newTSF LO:%u HI:%u newTBTT LO:%u HI:%u remTime: %d", __func__,
           static_cast<uint32_t>(newTsf), static_cast<uint32_t>(newTsf >> 32), static_cast<uint32_t>(newTbtt),
           static_cast<uint32_t>(newTbtt >> 32), remTime);
  // The TSF has jumped, so the tick relation and event ticks are rebuilt. The new TBTTs are
  // multiples of the interval, hence a reference of 0.
  mcc_RegisterBeacon(&i, g, newBi, 0, i.bcnDtimPeriod, i.lastDtimCount);
}

// Acts on the other BSS, not on b: if that one has both low property bits set and sits on a
// different slot, its TBTT is placed half the shorter interval after b's, which keeps the two
// beacons apart.
void mcc_AdjustSelfBeacon(uint8_t b) {
  if (b >= MCC_MAX_BSS) return;
  const uint8_t o = b ^ 1;
  mccBeaconInfo& oi = info_of(o);
  if (!oi.valid || (oi.bcnProperty & 3) != 3 || M().bssInfo[o].slotIdx == M().bssInfo[b].slotIdx) return;
  mccBeaconInfo& bi = info_of(b);
  const uint32_t a = bi.bcnIntervalUs, c = oi.bcnIntervalUs;
  const uint32_t half = (a < c ? a : c) / 2;
  const uint32_t now = mcc_Now();
  const uint32_t remaining = mcc_GetRemainingTickToTbttDiff(&bi, half, now, c);
  mcc_AdjustBeaconTsf(&oi, o, remaining, now);
  WLAN_LOG(WLAN_MODULE_SLM, 4, "%s: cur %lu, nextTbtt %lu (%lu) %lu (diffTick %lu) TBTT diff: %u", __func__,
           static_cast<unsigned long>(now), static_cast<unsigned long>(bi.nextTbttTick),
           static_cast<unsigned long>(b), static_cast<unsigned long>(oi.nextTbttTick),
           static_cast<unsigned long>(oi.diffTick), remaining);
}

uint32_t mcc_GetRemainingTickToTbttDiff(mccBeaconInfo* i, uint32_t half, uint32_t now, uint32_t biOther) {
  if (i->valid <= 1) {
    WLAN_LOG(WLAN_MODULE_SLM, 3, "%s: Oops, beaconInfo->valid %d. return 0\n", __func__, i->valid);
    return 0;
  }
  const uint32_t next = static_cast<int32_t>(i->nextTbttTick - now) > 0
                            ? i->nextTbttTick
                            : mcc_GuessNextTbtt(now, i->bcnIntervalUs, &i->refTbttTick, &i->rollOver);
  // With the next TBTT in 80000, half 51200 and biOther 102400, the sum of 131200 exceeds one
  // interval, so 28800 is returned.
  uint32_t t = next + half;
  if (static_cast<int32_t>(t - now) < 0) t += biOther;
  const uint32_t d = t - now;
  return d > biOther ? d - biOther : d;
}

void mcc_AdjustBeaconTsf(mccBeaconInfo* i, uint8_t b, uint32_t remaining, uint32_t now) {
  if (i->valid <= 1) {
    WLAN_LOG(WLAN_MODULE_SLM, 3, "%s: bssIdx %d valid %d\n", __func__, b, i->valid);
    return;
  }
  const uint32_t bi = i->bcnIntervalUs;
  const uint32_t next = static_cast<int32_t>(i->nextTbttTick - now) > 0
                            ? i->nextTbttTick
                            : mcc_GuessNextTbtt(now, bi, &i->refTbttTick, &i->rollOver);
  // Advancing the TSF brings the TBTT nearer. A TBTT in 60000 with 28800 wanted gives +31200; a
  // negative shift sets the clock back, which the sign extension to 64 bits carries through.
  const int32_t shift = static_cast<int32_t>(next - now) - static_cast<int32_t>(remaining);
  const uint64_t tsf = read_tsf(*i) + static_cast<uint64_t>(static_cast<int64_t>(shift));
  WLAN_Util_RegWrite(i->tsfLoAddr + 4, static_cast<uint32_t>(tsf >> 32));
  WLAN_Util_RegWrite(i->tsfLoAddr, static_cast<uint32_t>(tsf));
  // The TSF jump voids the old prediction. The tick relation must be renewed before the new TBTT
  // is converted; own TBTTs are multiples of the interval, so r is 0.
  uint32_t ref = ref_phase(static_cast<uint32_t>(tsf >> 32), bi, 0);
  mcc_SyncTsfTick(i);
  uint8_t roll = 0;
  i->nextTbttTick = mcc_TsfToTick(i, mcc_GuessNextTbtt(static_cast<uint32_t>(tsf), bi, &ref, &roll));
  i->refTbttTick = i->nextTbttTick % bi;
  mcc_UpdateNextEventTick(b, MCC_EV_TBTT, i->nextTbttTick);
  WLAN_LOG(WLAN_MODULE_SLM, 4, "%s: diff %d (diffTick %lu)", __func__, shift, static_cast<unsigned long>(i->diffTick));
}

// --- Notice of absence ------------------------------------------------------------------------
void mcc_InsertNoA(mccBeaconInfo* i, uint8_t go, uint32_t insert) {
  if (!bss_valid(go) || hal_table::g_bss[go].halBssPersona != 3) return;
  const uint8_t s = M().bssInfo[go].slotIdx;
  if (!insert) {
    P2P_StopGoTmr(go);
    mcc_UpdateNoAAttributes(i, go, 0, 0, 0);
    return;
  }
  if (s >= MCC_MAX_SLOTS) return;
  const mccChannelSlot& c = M().ChannelInfo.slot[s];
  const uint8_t scheme = M().sched.scheme;
  WLAN_LOG(WLAN_MODULE_SLM, 4, "InsertNOA scheme %d pChannelSlot->credential %u maxchnldwelltime %u\n", scheme,
           c.credential, c.maxChannelDwellTime);
  uint32_t start = 0, end = 0;
  // In both branches start + end is the maximum dwell time. Here the other BSS's beacon is taken
  // to be half an interval away, and the absence begins early enough to switch and park for it:
  // interval 102400, park 5 ms and switch 3 ms give a start of 43200.
  if (scheme == 2 && c.credential > 100) {
    start = i->bcnIntervalUs / 2 -
            (mcc_CfgGetParkBeforeTbttTime(mcc_OtherSlot(s)) + mcc_CfgGetChannelSwitchTime()) * 1000u;
    end = c.maxChannelDwellTime - start;
  } else if (scheme == 2 || scheme == 4) {
    // The absence ends the park time before the own TBTT: with dwell 60000 and park 5 ms, end is
    // 5000 and start 55000.
    end = mcc_CfgGetParkBeforeTbttTime(s) * 1000u;
    start = c.maxChannelDwellTime - end;
  } else {
    WLAN_LOG(WLAN_MODULE_SLM, 4, "Scheduler Scheme %d: Not inserting NOA\n", scheme);
    return;
  }
  mcc_UpdateNoAAttributes(i, go, start, end, 1);
}

// start counts forward from the next TBTT, end back from the TBTT n intervals later, and the time
// between is the absence. Returns 3 for offsets that don't fit and 4 before sync; both offsets 0
// remove the notice.
uint32_t mcc_UpdateNoAAttributes(mccBeaconInfo* i, uint8_t b, uint32_t start, uint32_t end, uint32_t n) {
  if (i->valid < 2) return 4;
  if (n == 0) n = 1;
  const uint64_t span = uint64_t{n} * i->bcnIntervalUs;
  // The order matters: span - end is computed only once span is known to be larger, so it can't
  // wrap.
  if (!(i->bcnIntervalUs > start && span > end && span - end > start)) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "%s: Invalid input startOffset %lu endOffset %lu bcnInterval %lu\n", __func__,
             static_cast<unsigned long>(start), static_cast<unsigned long>(end),
             static_cast<unsigned long>(i->bcnIntervalUs));
    return 3;
  }
  uint8_t desc[13] = {};
  if (start == 0 && end == 0) {
    P2P_SetMccNoADescriptor(b, desc, 1);
    std::memset(&i->noaInfo, 0, sizeof i->noaInfo);
    mcc_UnRegisterSchedEvent(b, MCC_EV_NOA_END);
  } else {
    WLAN_LOG(WLAN_MODULE_SLM, 4, "%s: startOffset %lu endOffSet %lu nthBeacon %lu\n", __func__,
             static_cast<unsigned long>(start), static_cast<unsigned long>(end), static_cast<unsigned long>(n));
    const uint32_t duration = static_cast<uint32_t>(span - end - start);
    // The descriptor carries TSF time, because the clients that read it share that clock and not
    // the local tick. mcc_RegisterNoAInfo converts it back for local use.
    const uint32_t startTime = mcc_TickToTsf(i, i->nextTbttTick + start);
    const uint32_t interval = static_cast<uint32_t>(span);
    WLAN_LOG(WLAN_MODULE_SLM, 4, "%s:  start time %lu duration %lu interval %lu\n", __func__,
             static_cast<unsigned long>(startTime), static_cast<unsigned long>(duration),
             static_cast<unsigned long>(interval));
    desc[0] = 255;
    std::memcpy(desc + 1, &duration, 4);
    std::memcpy(desc + 5, &interval, 4);
    std::memcpy(desc + 9, &startTime, 4);
    P2P_SetMccNoADescriptor(b, desc, 0);
    const NoADesc d = {255, duration, interval, startTime, 0};
    mcc_RegisterNoAInfo(i, b, 0, 1, &d);
  }
  ApBeacon_RebuildTemplate(b, 0);
  return 0;
}

uint32_t mcc_RegisterNoAInfo(mccBeaconInfo* i, uint8_t b, uint8_t index, uint8_t numNoA, const NoADesc* desc) {
  if (i->valid < 2) return 4;
  // One notice is tracked at a time: the same index may update it, another is refused.
  if (i->noaInfo.valid && i->noaInfo.index != index) return 3;
  i->noaInfo.valid = 1;
  i->noaInfo.index = index;
  i->noaInfo.numNoADesc = 1;
  WLAN_LOG(WLAN_MODULE_SLM, 4, "%s: bssIdx %d index %d numNoA %d\n", __func__, b, index, numNoA);
  WLAN_LOG(WLAN_MODULE_SLM, 4, "descIdx %d: count %d, duration %lu, interval %lu startTsf %lu\n", 0, desc->count,
           static_cast<unsigned long>(desc->duration), static_cast<unsigned long>(desc->intervalUs),
           static_cast<unsigned long>(desc->startTick));
  NoADesc& d = i->noaInfo.desc[0];
  d.count = desc->count;
  d.duration = desc->duration;
  d.intervalUs = desc->intervalUs;
  d.startTick = mcc_TsfToTick(i, desc->startTick);
  d.nextEndTick = d.startTick + d.duration;
  mcc_RegisterSchedEvent(b, MCC_EV_NOA_END, d.intervalUs, 1, 0);
  // The last argument marks an absence start, which makes target_slot choose the other slot for
  // it.
  mcc_RegisterSchedEvent(b, MCC_EV_NOA_START, d.intervalUs, 1, 1);
  return 0;
}

void mcc_CheckTsfChange(void) {
  for (uint8_t b = 0; b < MCC_MAX_BSS; ++b) {
    mccBeaconInfo& i = info_of(b);
    if (!i.valid || !bss_valid(b)) continue;
    tHalBssUnitInfo u{};
    halTable_GetBssUnitInfo(halGetMacContext(), b, &u);
    const uint32_t reg = mcc_TsfRegOfMode(u.tsfMode);
    if (reg == i.tsfLoAddr) continue;
    WLAN_LOG(WLAN_MODULE_SLM, 4, "%s: TsfMode Changed: bssIdx %d. prev = %x, new = %d\n", __func__, b, i.tsfLoAddr,
             u.tsfMode);
    i.tsfLoAddr = reg;
    // The stored tick relation belongs to the old register; a received BSS gets a fresh one with
    // its next beacon.
    if (!(i.bcnProperty & MCC_BCN_SELF)) i.bcnSyncState |= MCC_SYNC_REG;
  }
}

void mcc_CheckBeaconChange(void) {
  const uint8_t g = M().selfBeaconBssIdx;
  // With one slot left the radio has no other channel to visit, so the absence and the beacon
  // shifting are withdrawn.
  if (g >= MCC_MAX_BSS || mcc_NumValidSlots() != 1) return;
  WLAN_LOG(WLAN_MODULE_SLM, 4, "%s: take out NoA and bcnProperty.Adjustable\n", __func__);
  mcc_InsertNoA(&info_of(g), g, 0);
  info_of(g).bcnProperty &= static_cast<uint8_t>(~MCC_BCN_ADJUSTABLE);
  ApBeacon_SetProtectionMask(1, 4);
}

// --- Debug entries ---------------------------------------------------------------------------
void mcc_ResetNumMissBcn(uint8_t b) {
  if (b >= MCC_MAX_BSS) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "%s: bssIdx %d exceeds max %d\n", __func__, b, MCC_MAX_BSS);
    return;
  }
  mccBeaconInfo& i = info_of(b);
  if (!i.valid) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "%s: bssIdx %d is not initialized\n", __func__, b);
    return;
  }
  i.numBcnMiss = i.numConsecutiveBcnMiss = i.recordMissedBcn = 0;
  std::memset(i.recordConsecMissedBcn, 0, sizeof i.recordConsecMissedBcn);
  WLAN_LOG(WLAN_MODULE_SLM, 4, "Resetting MissBcn-related done: bssIdx =%d\n", b);
}

void mcc_ResetTsfTickDiff(uint8_t b) {
  if (b >= MCC_MAX_BSS) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "%s: bssIdx %d exceeds max %d\n", __func__, b, MCC_MAX_BSS);
    return;
  }
  mccBeaconInfo& i = info_of(b);
  if (!i.valid) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "%s: bssIdx %d is not initialized\n", __func__, b);
    return;
  }
  // Only the relation is renewed; nextTbttTick stays as it was.
  mcc_SyncTsfTick(&i);
  WLAN_LOG(WLAN_MODULE_SLM, 4, "Synching done: using tsf %lu, tick %lu -> diff = %lu, neg=%d\n",
           static_cast<unsigned long>(WLAN_Util_RegRead(i.tsfLoAddr)), static_cast<unsigned long>(mcc_Now()),
           static_cast<unsigned long>(i.diffTick), i.bDiffNegative);
}

void mcc_DumpTriggerSynchBeacon(uint8_t b) {
  if (b >= MCC_MAX_BSS) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "%s: bssIdx %d exceeds max %d\n", __func__, b, MCC_MAX_BSS);
    return;
  }
  mccBeaconInfo& i = info_of(b);
  // With a reason set, mcc_BcnRcvd takes the full sync instead of the short prediction.
  if (i.valid && !(i.bcnProperty & MCC_BCN_SELF)) i.bcnSyncState |= MCC_SYNC_DEBUG;
}

namespace {
void dump_histogram(const mccBeaconInfo& i) {
  // Bins 0 to 12 stand for runs of 2 to 14 misses, hence k + 2; bin 13 takes the longer ones.
  for (uint32_t k = 0; k < 13; ++k)
    WLAN_LOG(WLAN_MODULE_SLM, 4, "recordConseceMissedBcn[%d] = %lu\n", k + 2,
             static_cast<unsigned long>(i.recordConsecMissedBcn[k]));
  WLAN_LOG(WLAN_MODULE_SLM, 4, "recordConsecMissedBcn[>%d] = %lu\n", 14,
           static_cast<unsigned long>(i.recordConsecMissedBcn[13]));
}
}  // namespace

void mcc_DumpBeaconStatus(void) {
  for (uint8_t b = 0; b < MCC_MAX_BSS; ++b) {
    const mccBeaconInfo& i = info_of(b);
    WLAN_LOG(WLAN_MODULE_SLM, 4, "bssIdx[%d] : valid=%d syncState=%x\n", b, i.valid, i.bcnSyncState);
    if (!i.valid) continue;
    const NoADesc& d = i.noaInfo.desc[0];
    WLAN_LOG(WLAN_MODULE_SLM, 4, "tsfLoAddr=%lx, curTsf = %lu, curTick = %lu\n",
             static_cast<unsigned long>(i.tsfLoAddr), static_cast<unsigned long>(WLAN_Util_RegRead(i.tsfLoAddr)),
             static_cast<unsigned long>(mcc_Now()));
    WLAN_LOG(WLAN_MODULE_SLM, 4, "bcnSyncState = %d, bcnProperty = 0x%x\n", i.bcnSyncState, i.bcnProperty);
    WLAN_LOG(WLAN_MODULE_SLM, 4, "bcnIntervalUs = %lu, tsfLoAddr=0x%lx\n", static_cast<unsigned long>(i.bcnIntervalUs),
             static_cast<unsigned long>(i.tsfLoAddr));
    WLAN_LOG(WLAN_MODULE_SLM, 4, "bcnDtimPeriod = %d, nextDtimCount = %d, refDtimK = %d\n", i.bcnDtimPeriod,
             i.nextDtimCount, i.refDtimK);
    WLAN_LOG(WLAN_MODULE_SLM, 4, "lastDtimCount = %d, lastDtimCountUpdatedTick = %lu\n", i.lastDtimCount,
             static_cast<unsigned long>(i.lastDtimCountUpdatedTick));
    WLAN_LOG(WLAN_MODULE_SLM, 4, "diffTick = %lu, bDiffNegatvie = %d\n", static_cast<unsigned long>(i.diffTick),
             i.bDiffNegative);
    WLAN_LOG(WLAN_MODULE_SLM, 4, "refTbttTick = %lu, nextTbttTick = %lu. rollOver =%d\n",
             static_cast<unsigned long>(i.refTbttTick), static_cast<unsigned long>(i.nextTbttTick), i.rollOver);
    WLAN_LOG(WLAN_MODULE_SLM, 4, "lastBcnResyncTick = %lu\n", static_cast<unsigned long>(i.lastBcnResyncTick));
    WLAN_LOG(WLAN_MODULE_SLM, 4, "noaInfo: valid = %d", i.noaInfo.valid);
    WLAN_LOG(WLAN_MODULE_SLM, 4, "index = %d, numNoADesc = %d\n", i.noaInfo.index, i.noaInfo.numNoADesc);
    WLAN_LOG(WLAN_MODULE_SLM, 4, "NoADesc[%d]: ", 0);
    WLAN_LOG(WLAN_MODULE_SLM, 4, "count = %d, duration = %lu, intervalUs = %d\n", d.count,
             static_cast<unsigned long>(d.duration), d.intervalUs);
    WLAN_LOG(WLAN_MODULE_SLM, 4, "startTick = %lu, nextEndTick=%lu\n", static_cast<unsigned long>(d.startTick),
             static_cast<unsigned long>(d.nextEndTick));
    WLAN_LOG(WLAN_MODULE_SLM, 4, "lastRcvdTsf Hi = %lu, Lo = %lu (0x%08x %08x)\n",
             static_cast<unsigned long>(i.lastRcvdTsfHi), static_cast<unsigned long>(i.lastRcvdTsfLo), i.lastRcvdTsfHi,
             i.lastRcvdTsfLo);
    WLAN_LOG(WLAN_MODULE_SLM, 4, "numBcnMiss = %lu, numConsecutiveBcnMiss = %lu, suppressBcnMiss = %d\n",
             static_cast<unsigned long>(i.numBcnMiss), static_cast<unsigned long>(i.numConsecutiveBcnMiss),
             i.suppressBcnMiss);
    WLAN_LOG(WLAN_MODULE_SLM, 4, "recordMissedBcn = %lu\n", static_cast<unsigned long>(i.recordMissedBcn));
    dump_histogram(i);
  }
  const mccBeaconInfo &a = info_of(0), &c = info_of(1);
  if (a.valid < 2 || c.valid < 2) {
    WLAN_LOG(WLAN_MODULE_SLM, 4, "%s: either not synced or invalid. %d %d\n", "mcc_PrintBeaconTooCloseStatus",
             a.valid, c.valid);
    return;
  }
  // With different intervals the gap changes from beacon to beacon, so there is no single answer.
  if (a.bcnIntervalUs != c.bcnIntervalUs) {
    WLAN_LOG(WLAN_MODULE_SLM, 4, "bcnIntv %lu %lu: |%lu, %lu| random too-close\n",
             static_cast<unsigned long>(a.bcnIntervalUs), static_cast<unsigned long>(c.bcnIntervalUs),
             static_cast<unsigned long>(a.refTbttTick), static_cast<unsigned long>(c.refTbttTick));
    return;
  }
  const uint32_t bi = a.bcnIntervalUs;
  uint32_t x = a.refTbttTick % bi, y = c.refTbttTick % bi;
  uint8_t first = 0;
  // The phases lie on a circle of length bi, and the shorter way round decides which comes first.
  // With phases 10000 and 90000 and bi 102400, 80000 is longer than 22400, so BSS 1 is first and
  // the gap is 22400.
  if ((y + bi - x) % bi > (x + bi - y) % bi) {
    const uint32_t t = x;
    x = y;
    y = t;
    first = 1;
  }
  const uint32_t gap = (y + bi - x) % bi;
  const uint8_t s = mccContext.bssInfo[first].slotIdx < MCC_MAX_SLOTS ? mccContext.bssInfo[first].slotIdx : 0;
  const uint32_t w = mcc_SchedEventStayUs(first, MCC_EV_TBTT);
  const uint32_t wd = mcc_SchedEventStayUs(first, MCC_EV_DTIM);
  // A DTIM stay is never shorter than a TBTT stay, so a conflict for plain TBTTs covers DTIMs too,
  // and the plain result is tested first.
  const bool plain = mcc_SchedEventsConflict(s, x, x + gap, w, 1);
  const bool dtim = mcc_SchedEventsConflict(s, x, x + gap, wd, 1);
  if (plain)
    WLAN_LOG(WLAN_MODULE_SLM, 4, "bcnIntv %lu: |%lu-%lu|=%lu: too-close both for non-DTIM and DTIM Tbtt\n",
             static_cast<unsigned long>(bi), static_cast<unsigned long>(y), static_cast<unsigned long>(x),
             static_cast<unsigned long>(gap));
  else if (dtim)
    WLAN_LOG(WLAN_MODULE_SLM, 4, "bcnIntv %lu: |%lu-%lu|=%lu: too-close only for DTIM Tbtt\n",
             static_cast<unsigned long>(bi), static_cast<unsigned long>(y), static_cast<unsigned long>(x),
             static_cast<unsigned long>(gap));
  else
    WLAN_LOG(WLAN_MODULE_SLM, 4, "bcnIntv %lu: |%lu-%lu|=%lu: Tbtt not too-close. Can receive both\n",
             static_cast<unsigned long>(bi), static_cast<unsigned long>(y), static_cast<unsigned long>(x),
             static_cast<unsigned long>(gap));
}

void mcc_DumpMissedBeacons(void) {
  for (uint8_t b = 0; b < MCC_MAX_BSS; ++b) {
    const mccBeaconInfo& i = info_of(b);
    if (!i.valid) continue;
    WLAN_LOG(WLAN_MODULE_SLM, 4, "bss %d numMissedBcn = %lu, consecutiveMissedBcn = %lu\n", b,
             static_cast<unsigned long>(i.numBcnMiss), static_cast<unsigned long>(i.numConsecutiveBcnMiss));
    dump_histogram(i);
  }
}
