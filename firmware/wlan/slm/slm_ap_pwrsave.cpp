// SoftAP clients in power save: the data and power-save status of a client (the
// BTQM's station query, or the software queues of a virtual station), its buffered
// count and head frame, the power-save change interrupt (source 92) with the TPE
// descriptor's queue field, the broadcast queue held while a client sleeps, and the
// link monitor that probes silent clients and reports dead ones.
#include <cstring>

#include "hal_core.h"
#include "slm_coex.h"
#include "hal_internal.h"
#include "hal_intr_regs.h"
#include "hal_ra_core.h"
#include "hal_ra_ctx.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "hw_wait.h"
#include "pwrsave_lock.h"
#include "slm_ap.h"
#include "slm_common.h"
#include "slm_callees.h"
#include "slm_tx.h"
#include "wlan_log.h"
#include "wlan_util_io.h"

namespace {
// Works out for a SoftAP client whether frames wait for it and whether it sleeps, then acts on the
// answer. The status comes from the software queues for a virtual station that is outside a slot
// or asleep, and from the BTQM otherwise. The walk over a BSS's clients feeds that status to the
// link monitor, whose counters live in gApCtx and advance once per call, so the rate of the walk
// is the monitor's clock. Separately, the interrupt handler compares the hardware's sleep bitmap
// with the saved state, rewrites the descriptor's queue field on a change and then updates the
// broadcast queue.
constexpr char kLogSource[] = "slm_ap_pwrsave.cpp";
using hal_bytes::ld32;

constexpr uint32_t kBtqmQAddr = 0xfb080100, kBtqmQCtrl = 0xfb08010c, kBtqmQRead1 = 0xfb080114;

// True when the software queues hold the station's frames: a virtual station without a slot, or
// one in a slot with bit 0 of psByte set. The index must already be checked against AP_NUM_STA,
// because it selects the array element.
bool vsta_off_slot(uint8_t sta) {
  const ApStaState& s = gApCtx.sta[sta];
  return sta >= AP_HW_STA && (!s.inSlot || (s.psByte & 1));
}

// Polls until bit 31 is clear or set, as asked, and returns false when the polls run out. Both
// senses are needed: the station query is done when the bit drops, the queue read when it rises.
bool poll_bit31(uint32_t reg, bool clear) {
  struct Arg {
    uint32_t reg;
    bool clear;
  } a{reg, clear};
  return hw_wait_polls(
      [](void* p) {
        const Arg& x = *static_cast<Arg*>(p);
        const bool set = (WLAN_Util_RegRead(x.reg) & 0x80000000u) != 0;
        return x.clear ? !set : set;
      },
      &a, 10, AP_BTQM_POLLS);
}

// The head BD of a BTQM station queue (0 when empty or the read timed out).
uint16_t btqm_head(uint8_t sta, uint8_t q) {
  // The address must be in place before the control write starts the read. Queue 2 of station 5 is
  // addressed as 0x205.
  WLAN_Util_RegWrite(kBtqmQAddr, uint32_t{q} << 8 | sta);
  WLAN_Util_RegWrite(kBtqmQCtrl, 1);
  if (!poll_bit31(kBtqmQCtrl, false)) {
    WLAN_LOG(WLAN_MODULE_SLM, 1, "BTQM queue read of sta %d queue %d timed out", sta, q);
    return 0;
  }
  // The head index is in bits 16 to 26 of the result.
  return static_cast<uint16_t>(WLAN_Util_RegRead(kBtqmQRead1) >> 16 & 0x7ff);
}

// Frame control of the frame a BD describes (its header offset at byte 14; the
// frame is held in big-endian words).
uint16_t frame_control(uint16_t bd) {
  // Returns 0xffff when the BD can't be read or the header lies outside it. That value can't pass
  // for a QoS NULL, since 0xffff & 0xfc is 0xfc and not 0xc8.
  uint8_t b[SLM_BD_LEN];
  if (!slmCommonReadBd(bd, b)) return 0xffff;
  const uint32_t off = b[14];
  if (off + 2 > SLM_BD_LEN) return 0xffff;
  // Maps a frame byte to its place in a byte-swapped word: with the header at 44, frame byte 0 is
  // read from 47 and byte 1 from 46.
  auto byte = [&](uint32_t i) { return b[(i & ~3u) + 3 - (i & 3)]; };
  return static_cast<uint16_t>(byte(off) | byte(off + 1) << 8);
}

// Picks the QoS variant only if both the client and the BSS's own station have flag 0x10.
uint32_t null_flags(uint8_t sta, const tHalBssEntry& bss) {
  const bool qos = (hal_table::g_sta[sta].flags & 0x10) && (hal_table::g_sta[bss.selfStaIdx].flags & 0x10);
  return qos ? 0x900045u : 0x900006u;
}
}  // namespace

// Both results are zeroed first, so an index out of range or a timed-out query leaves 0 and 0. Bit
// q of dataAvailable stands for queue q in either branch; psState is zero or non-zero for awake or
// asleep, and its exact bits depend on the source.
void ApPwrSave_GetStaDataStatus(uint8_t staIdx, uint32_t* dataAvailable, uint32_t* psState) {
  *dataAvailable = 0;
  *psState = 0;
  if (staIdx >= AP_NUM_STA) return;
  if (vsta_off_slot(staIdx)) {
    const ApStaState& s = gApCtx.sta[staIdx];
    *psState = (s.psByte & 1) ? 0x1000 : 0;
    for (uint8_t q = 0; q < AP_QUEUES; ++q)
      if (s.q[q].head) *dataAvailable |= 1u << q;
  } else {
    // The BTQM knows a virtual station in a slot by the slot's hardware station, so the query must
    // use that index.
    uint8_t hw = staIdx;
    if (staIdx >= AP_HW_STA)
      for (const ApGpSlot& k : gApCtx.slot)
        if (k.active && k.vsta == staIdx) hw = k.gpSta;
    // The lock covers the query write, the wait and both result reads, so that another query made
    // under it can't replace the results in between. The timeout path has to unlock too.
    slmCommonIntrLock();
    WLAN_Util_RegWrite(AP_REG_STA_QUERY, hw);
    // A query that never completes reads as a station with nothing buffered.
    if (!poll_bit31(AP_REG_STA_QUERY, true)) {
      WLAN_LOG(WLAN_MODULE_SLM, 1, "BTQM station query of sta %d timed out", hw);
      slmCommonIntrUnlock();
      return;
    }
    *dataAvailable = WLAN_Util_RegRead(AP_REG_STA_DATA) & 0x7ff;
    *psState = WLAN_Util_RegRead(AP_REG_STA_PM) & 0x7000;
    slmCommonIntrUnlock();
  }
  const tHalMacContext* pMac = halGetMacContext();
  if (hal_table::sta_valid(pMac, staIdx)) {
    const uint8_t b = hal_table::g_sta[staIdx].bssIdx;
    if (b < 2 && gApCtx.bss[b].dataLog && *dataAvailable)
      WLAN_LOG(WLAN_MODULE_SLM, 4, "staIdx = %u, dataAvailable = 0x%x, staInPowerSave = %u\r\n", staIdx,
               *dataAvailable, *psState ? 1u : 0u);
  }
}

// The software branch counts at most 15 frames per queue, so the result there can be lower than
// the real number.
uint32_t ApPwrSave_GetStaBufferedCount(uint8_t staIdx) {
  if (staIdx >= AP_NUM_STA) return 0;
  if (vsta_off_slot(staIdx)) return ApSwQ_TotalFrames(staIdx);
  uint32_t sum = 0;
  for (uint8_t q = 0; q < AP_QUEUES; ++q) sum += Common_BtqmGetQueueFrameCount(staIdx, q);
  return sum;
}

uint32_t ApPwrSave_IsQueueHeadQosNull(uint8_t staIdx, uint8_t queue) {
  if (staIdx >= AP_NUM_STA || queue >= AP_QUEUES) return 0;
  // A head of 0 means an empty queue or a failed BTQM read, and both answer 0.
  const uint16_t head = vsta_off_slot(staIdx) ? gApCtx.sta[staIdx].q[queue].head : btqm_head(staIdx, queue);
  if (!head) return 0;
  const uint16_t fc = frame_control(head);
  return (fc & 0xfc) == 0xc8 ? 1 : 0;  // type 2 (data), subtype 12
}

// Turns the timeout into a number of beacons, taking at least 3 beacons per second. 3000 ms at
// interval 100 gives 3 * 10 = 30; at interval 400 the quotient 2 is raised to 3, giving 9. Whole
// seconds count, so a timeout below 1000 ms gives 0.
uint32_t ApPwrSave_LinkMonThreshold(uint32_t timeoutMs, uint16_t beaconInterval) {
  const uint32_t perSecond = beaconInterval ? 1000u / beaconInterval : 3;
  return (timeoutMs / 1000) * (perSecond > 3 ? perSecond : 3);
}

// Advances one client's counters by one step. probeCount measures silence and leads to NULL
// frames; deadCount runs down while a sleeping client leaves its data unfetched and leads to a
// delete indication.
void ApPwrSave_LinkMonitor(uint8_t staIdx, uint32_t dataAvailable, uint32_t psState) {
  if (staIdx >= AP_NUM_STA) return;
  tHalMacContext* pMac = halGetMacContext();
  const uint8_t b = hal_table::g_sta[staIdx].bssIdx;
  if (b >= 2 || !hal_table::bss_valid(pMac, b)) return;
  const tHalBssEntry& bss = hal_table::g_bss[b];
  if (hal_table::g_sta[bss.selfStaIdx].bssIdx >= 2) {
    WLAN_LOG(WLAN_MODULE_SLM, 1, "SAP:Bss StaId:%d has an invalid bss entry!!!!", bss.selfStaIdx);
    return;
  }
  const slmCoexBssRecord* coex = slmCoexGetBssRecord(b);
  // Returning here leaves the counters and lastActivity as they are, so monitoring resumes where
  // it stopped.
  if ((bss.psParams.uPsFeatures & 1u << 20) || (coex && coex->state == 2)) return;
  ApStaState& s = gApCtx.sta[staIdx];
  const uint32_t threshold = ApPwrSave_LinkMonThreshold(gApCtx.bss[b].linkMonTimeoutMs, bss.beaconInterval);
  // Rate adaptation's MPDU attempt total of the station only grows while it is served.
  const uint32_t activity = staIdx < RA_NUM_STA_CTX ? gRaStaCtx[staIdx].mpduAttemptTotal : 0;
  if (dataAvailable) {
    if (psState) {
      WLAN_LOG(WLAN_MODULE_SLM, 4, " PS: StaId:%d Enqueue frame: reset to 0 !!!! ", staIdx);
      s.probeCount = 0;
    } else {
      // The test uses the count before the increment: with a threshold of 30 the NULL goes out on
      // the 31st such step, and the count restarts.
      const uint32_t before = s.probeCount++;
      if (before >= threshold) {
        Common_SendNullFrm(b, bss.selfStaIdx, staIdx, null_flags(staIdx, bss));
        s.probeCount = 0;
        WLAN_LOG(WLAN_MODULE_SLM, 4, " PS: StaId:%d Enqueue frame: !!!! and apLinkMonitorBeacons is %d ", staIdx,
                 threshold);
      }
    }
    WLAN_LOG(WLAN_MODULE_SLM, 4, "PS: Enqueue frame count:%d and ApLinkMonitor:%d !!!! ", s.probeCount, threshold);
    // A total of 0 means no activity was ever seen, so such a client isn't reported. With
    // deadReload 2, unchanged steps take deadCount to 1, then 0, and the third one sends the
    // indication and reloads the count.
    if (psState && activity != 0 && activity == s.lastActivity) {
      WLAN_LOG(WLAN_MODULE_SLM, 4, " !!!! pStaPriv->deadStaCheckCnt:%d !!!! ", s.deadCount);
      if (s.deadCount == 0) {
        WLAN_LOG(WLAN_MODULE_SLM, 4, " #### sending DEL STA IND for StaIdx:%d ####", staIdx);
        ra_SendDelStaInd(staIdx, 2);
        s.deadCount = s.deadReload;
      } else {
        --s.deadCount;
      }
    } else {
      s.deadCount = s.deadReload;
    }
  } else {
    s.deadCount = s.deadReload;
    // Rate adaptation keeps no busy state beside the total, a word it only adds to.
    if (activity != s.lastActivity) {
      WLAN_LOG(WLAN_MODULE_SLM, 4, "ACTIVE: Enqueue frame: reset to 0 !!!! ");
      s.probeCount = 0;
    } else {
      ++s.probeCount;
      // The count isn't reset after a NULL, so with a threshold of 30 they go out at 30, 40, 50
      // and so on until activity returns. The first comparison keeps the unsigned subtraction from
      // wrapping.
      if (s.probeCount >= threshold && (s.probeCount - threshold) % 10 == 0) {
        Common_SendNullFrm(b, bss.selfStaIdx, staIdx, null_flags(staIdx, bss));
        WLAN_LOG(WLAN_MODULE_SLM, 4, "Active: StaId:%d Enqueue frame: !!!! ", staIdx);
      }
    }
    WLAN_LOG(WLAN_MODULE_SLM, 4, "Active: Enqueue frame count:%d and ApLinkMonitor:%d !!!! ", s.probeCount, threshold);
  }
  // Stored last, because both branches compare against the previous step's total.
  s.lastActivity = activity;
}

// Returns 1 when no client is awake or has data buffered, which includes a valid BSS without
// clients. The loop doesn't stop at the first awake client, since the link monitor must still be
// stepped for those after it.
uint32_t ApPwrSave_AllClientsAsleep(uint8_t bssIdx) {
  tHalMacContext* pMac = halGetMacContext();
  if (!hal_table::bss_valid(pMac, bssIdx)) return 0;
  const tHalBssEntry& bss = hal_table::g_bss[bssIdx];
  uint32_t all = 1;
  for (uint8_t sta = 0; sta < AP_NUM_STA; ++sta) {
    if (!hal_table::sta_valid(pMac, sta) || hal_table::g_sta[sta].bssIdx != bssIdx || sta == bss.selfStaIdx) continue;
    uint32_t data = 0, ps = 0;
    ApPwrSave_GetStaDataStatus(sta, &data, &ps);
    if (gApCtx.sta[sta].linkMonitored) ApPwrSave_LinkMonitor(sta, data, ps);
    if (data || !ps) all = 0;
  }
  return all;
}

// Stops at the first client with data and leaves the link monitor alone, so calling it doesn't
// disturb the counters.
uint32_t slmAp_IsTrafficPending(uint8_t bssIdx) {
  tHalMacContext* pMac = halGetMacContext();
  if (bssIdx >= 2 || !hal_table::bss_valid(pMac, bssIdx)) return 0;
  const tHalBssEntry& bss = hal_table::g_bss[bssIdx];
  for (uint8_t sta = 0; sta < AP_NUM_STA; ++sta) {
    if (!hal_table::sta_valid(pMac, sta) || hal_table::g_sta[sta].bssIdx != bssIdx || sta == bss.selfStaIdx) continue;
    uint32_t data = 0, ps = 0;
    ApPwrSave_GetStaDataStatus(sta, &data, &ps);
    if (data) return 1;
  }
  return 0;
}

void ApConfigBcastQueue(uint8_t bssIdx, uint8_t status, uint8_t force) {
  if (bssIdx >= 2) return;
  ApBssState& s = gApCtx.bss[bssIdx];
  // The cached status spares the hardware a repeated setting; force writes it anyway, for when the
  // cache may not match.
  if (status == s.bcastQueueStatus && !force) return;
  const tHalBssEntry& bss = hal_table::g_bss[bssIdx];
  uint8_t still = 0;
  Common_EnDisBtqmSta(&hal_table::g_bss[bssIdx], bss.bcastStaIdx, status, 0, &still, 1u << 6);
  s.bcastQueueStatus = status;
  WLAN_LOG(WLAN_MODULE_SLM, 4, "ApConfigBcastQueue -> Bcast Queue Status : %x", status);
}

void ApPwrSave_UpdateBcastQueue(void) {
  PwrSaveUtility_EnterLock();
  tHalMacContext* pMac = halGetMacContext();
  for (uint8_t b = 0; b < 2; ++b) {
    if (!hal_table::bss_valid(pMac, b)) continue;
    const uint8_t role = hal_table::g_bss[b].systemRole;
    if (role != 1 && role != 7) continue;
    if (halBss_IsSetUp(pMac, b)) {
      // The low byte of the bitmap register is the number of sleepers, and the stations' own bits
      // start at 16. With station 5 alone asleep the register reads 0x00200001.
      const uint8_t count = static_cast<uint8_t>(WLAN_Util_RegRead(AP_REG_PS_BITMAP));
      if (count == 0)
        ApConfigBcastQueue(b, 1, 0);
      else if (gApCtx.psCount == 0)
        ApConfigBcastQueue(b, 0, 0);
      gApCtx.psCount = count;
    }
    // The first valid BSS with one of these roles ends the search, even if it isn't set up yet;
    // psCount is a single value shared by both.
    break;
  }
  PwrSaveUtility_ExitLock();
}

uint32_t ApPwrSave_StaPsChangeIsr(void*, uint32_t) {
  (void)WLAN_Util_RegRead(AP_REG_PS_CHANGE);
  // Cleared before the bitmap is read, so a change that comes later can raise the source again and
  // isn't lost.
  halIntrClear(AP_PS_CHANGE_SOURCE);
  const uint32_t bitmap = WLAN_Util_RegRead(AP_REG_PS_BITMAP);
  tHalMacContext* pMac = halGetMacContext();
  for (uint8_t n = 0; n < AP_HW_STA; ++n) {
    slmCommonStaPrivInfo& priv = *slmCommonGetStaPrivInfo(n);
    ApStaState& s = gApCtx.sta[n];
    const bool valid = hal_table::sta_valid(pMac, n);
    if (!priv.descAddr) {
      if (!valid) continue;
      WLAN_LOG(WLAN_MODULE_SLM, 1, "pStaPriv->tpeStaDescAddr is NULL but  pStaShared->valid");
      priv.descAddr = slmCommonTxDescFieldAddr(n);
      if (!priv.descAddr) continue;
    }
    const bool hwPs = (bitmap >> (16 + n) & 1) != 0;
    // Stations whose state already matches are skipped, so the descriptor is rewritten on a
    // transition and not on every interrupt.
    if (hwPs == (s.inPs != 0)) continue;
    const uint32_t addr = slmCommonTxDescFieldAddr(n);
    uint32_t word = 0;
    if (hwPs) {
      s.inPs = 1;
      s.psReasons |= 1u << 1;
      if (addr && halReadDeviceMemory(addr, &word, 4) == 0) {
        // Clears bits 6 to 24, the queue field, and keeps the bits on either side.
        word &= 0xfe00003fu;
        halWriteDeviceMemory(addr, &word, 4);
      }
    } else {
      s.inPs = 0;
      s.psReasons &= ~(1u << 1);
      // The field is restored only when no other reason in psReasons still holds the station's
      // queues back.
      if (!s.psReasons && addr && halReadDeviceMemory(addr, &word, 4) == 0) {
        // Bit 0 of the saved mask is dropped and the next 19 bits go to bit 6: a mask of 0xaaaa
        // becomes 0x5555 and is written as 0x155540.
        word = (word & 0xfe00003fu) | (priv.txQueueMask >> 1 & 0x7ffff) << 6;
        halWriteDeviceMemory(addr, &word, 4);
      }
    }
  }
  ApPwrSave_UpdateBcastQueue();
  return 0;
}

uint32_t ApPwrSave_RegisterPsChangeIntr(void) {
  // Drops a change left pending from before, so that the handler doesn't run for it as soon as it
  // is registered.
  halIntrClear(AP_PS_CHANGE_SOURCE);
  const uint32_t r = halRegisterIntrCback(nullptr, AP_PS_CHANGE_SOURCE, 1, 1, ApPwrSave_StaPsChangeIsr);
  if (r) WLAN_LOG(WLAN_MODULE_SLM, 1, "power-save change interrupt not registered (%d)", r);
  return r;
}
uint32_t ApPwrSave_DeregisterPsChangeIntr(void) { return halDeRegisterIntrCback(nullptr, AP_PS_CHANGE_SOURCE, 1); }
uint32_t slmUtilIntr92_Init(void) { return ApPwrSave_RegisterPsChangeIntr(); }
uint32_t slmUtilIntr92_Deinit(void) {
  return ApPwrSave_DeregisterPsChangeIntr();
}

// Sets two switches together: dataLog controls the status line of ApPwrSave_GetStaDataStatus, and
// the flag is kept in the TIM record.
void ApPwrSave_SetDataLog(uint8_t bssIdx, uint8_t on) {
  if (bssIdx >= 2) return;
  gApCtx.bss[bssIdx].dataLog = on;
  if (on)
    gApCtx.bss[bssIdx].tim.flags |= AP_TIM_LOG;
  else
    gApCtx.bss[bssIdx].tim.flags &= ~AP_TIM_LOG;
}

void ApPwrSave_DumpHwQueues(void) {
  for (uint8_t n = 0; n < AP_HW_STA; ++n)
    WLAN_LOG(WLAN_MODULE_SLM, 4, "HW STA Id %d, numBds %d", n, Common_BtqmGetStaFrameCount(n));
}
