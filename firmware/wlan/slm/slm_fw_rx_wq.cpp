// The firmware receive work queue 16, the default-push queue 17 and the RSSI
// table: see slm_fw_rx_wq.h.
#include "slm_fw_rx_wq.h"

#include <cstring>

#include "hal_bmu.h"
#include "hal_core.h"
#include "hal_internal.h"
#include "hal_lbp.h"
#include "hal_named_only.h"
#include "hal_intr_regs.h"
#include "hal_rxp.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "hw_wait.h"
#include "oru.h"
#include "pwrsave_lock.h"
#include "slm_common.h"
#include "slm_main.h"
#include "slm_sw_templates.h"
#include "pwrsave_links.h"
#include "slm_callees.h"
#include "slm_tdls.h"
#include "slm_rx.h"
#include "slm_rx_route.h"
#include "slm_tx.h"
#include "wlan_log.h"
#include "wlan_util_io.h"

// The SLM event history (the HAL's weak reference, hal/slm_links.h): written only
// where it exists.
__attribute__((weak)) void slmCommonLogEventHistory(uint8_t event, uint32_t arg1, uint32_t arg2);

// Zero from start-up like the two below, so until slmRxWqInit runs slmRxWqStaRssi reads 0, not
// SLM_RSSI_NONE, and with `yield` 0 the queue-16 handler has no budget until one is set.
slmFwRxWqStatsRec slmFwRxWqStats;
int8_t slmRxWqStaRssi[SLM_RX_WQ_STAS];
slmFwRxWqBudgetRec slmFwRxWqBudget;

namespace {

constexpr char kLogSource[] = "slm_fw_rx_wq.cpp";
constexpr uint32_t kHostPathBit = 1u << 21;
// BD indices have 11 bits: the same range the handlers cut out of a queue read with & 0x7ff, where
// 0 means that the queue is empty.
constexpr uint32_t kBdCount = 2048;

uint32_t ld32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
// Byte `k` of the frame in air order: the BD keeps each 32-bit word reversed.
uint8_t air(const uint8_t* bd, uint32_t hdrOff, uint32_t k) { return bd[hdrOff + (k & ~3u) + 3 - (k & 3)]; }

// The shift binds tighter than the &: with a mask of 0x6, reasons 1 and 2 hold and reason 3 does
// not.
bool holds(uint32_t reason) { return slmFwDataPathMask >> reason & 1; }
// The range test comes first, so a station byte from a frame, such as 200, never indexes the
// table.
bool sta_valid(uint32_t sta) { return sta < SLM_RX_WQ_STAS && (hal_table::g_sta[sta].flags & 1); }
bool bss_valid(uint8_t b) { return b < SLM_NUM_BSS && hal_table::bss_valid(halGetMacContext(), b); }

// Both stages must name the same queue; the 0xff mask keeps the upper bits of each register.
void set_route(uint32_t wq) {
  WLAN_Util_RegUpdateBits(SLM_REG_RXP_ROUTE, wq, 0xff);
  WLAN_Util_RegUpdateBits(SLM_REG_RPE_ROUTE, wq, 0xff);
}

// The weak symbol's address is null when nothing defines it, so it is tested before the call. The
// queue-16 handler logs event 1 on entry and 2 on exit.
void log_bss_events(uint8_t event) {
  if (!slmCommonLogEventHistory) return;
  for (uint8_t b = 0; b < SLM_NUM_BSS; ++b)
    if (bss_valid(b)) slmCommonLogEventHistory(event, b, slmCommonGetBssPrivInfo(b)->pwr.uBssPsFlags);
}

}  // namespace

// The WLAN interrupts stay masked while the handler runs; requests made
// meanwhile are accumulated in slmRxIntrState and applied at the end.
void slmRxWqHoldIntr(uint32_t saved[2]) {
  // The caller may already hold the interrupt lock; it is freed at the end only if it was taken
  // here.
  const uint32_t wasLocked = oru_ints_are_locked();
  oru_int_lock();
  // Set under the same lock as the save below, so no enable or disable request can fall between
  // the two.
  slmRxIntrState.inHandler = 1;
  for (int i = 0; i < 2; ++i) {
    saved[i] = WLAN_Util_RegRead(SLM_REG_WQ_INT_ENABLE[i]);
    WLAN_Util_RegWrite(SLM_REG_WQ_INT_ENABLE[i], 0);
  }
  WLAN_LOG(WLAN_MODULE_SLM, 4, "ENTERLOCK %x %x\n", saved[0], saved[1]);
  if (!wasLocked) oru_int_free();
}
void slmRxWqReleaseIntr(const uint32_t saved[2]) {
  const uint32_t wasLocked = oru_ints_are_locked();
  oru_int_lock();
  uint32_t now[2];
  for (int i = 0; i < 2; ++i) {
    // A clear request wins over a set request for the same bit: saved 0x80, set 0x01 and clear
    // 0x80 give 0x01.
    now[i] = (saved[i] | slmRxIntrState.setMask[i]) & ~slmRxIntrState.clearMask[i];
    WLAN_Util_RegWrite(SLM_REG_WQ_INT_ENABLE[i], now[i]);
    // Emptied so that the next run does not apply these requests again.
    slmRxIntrState.setMask[i] = slmRxIntrState.clearMask[i] = 0;
  }
  slmRxIntrState.inHandler = 0;
  if (now[0] != saved[0] || now[1] != saved[1])
    WLAN_LOG(WLAN_MODULE_SLM, 1, "EXITLOCK %x %x %x %x\n", saved[0], saved[1], now[0], now[1]);
  else
    WLAN_LOG(WLAN_MODULE_SLM, 4, "EXITLOCK %x %x\n", saved[0], saved[1]);
  if (!wasLocked) oru_int_free();
}

namespace {

// The label is the handler's name, so the BMU trace shows these releases under it.
void release(uint32_t bd) { slmRxWqReleaseBd(bd, "slmIsrPostRxpRpeWq", __LINE__); }

// Poll step of slmRxWqReleaseBd: there is room below 16 entries, and each failed look adds one to
// the caller's counter.
bool fifo_room(void* waits) {
  if ((WLAN_Util_RegRead(SLM_REG_BMU_FIFO_LEVEL) & 0x3f) < 16) return true;
  ++*static_cast<uint32_t*>(waits);
  return false;
}

// One frame popped from queue 16 (`first`, a chain descriptor or the frame BD).
struct RunState {
  bool seen[SLM_NUM_BSS];
  slmCoexRxCounters coex[SLM_NUM_BSS];
};
// Takes ownership of `first`. Each path ends with the frame BD either released or pushed to queue
// 3, once; a path that did neither would leak it, and one that did both would put a BD in use into
// the pool.
void handle_rpe_bd(uint32_t first, RunState& run) {
  // Runs before the BD is copied to `b`, so whatever it changes in the BD is in the copy used
  // below.
  ApVstaRx_FixStaIdx(first);
  uint8_t b[SLM_BD_LEN];
  if (!slmCommonReadBd(first, b)) return release(first);
  // A chain descriptor hands its last frame BD over: the slot is cleared and
  // the descriptor goes back to the pool; the frame BD goes on alone.
  uint32_t bd = first, slot = 0;
  if ((b[0] & 3) == 1) {
    // A chain that names itself is refused too: its BD would otherwise be released and then
    // handled as a frame.
    if (!slmRxWqChainFrameBd(b, &bd, &slot) || bd == first) return release(first);
    // For the list {7, 40, 0} the frame BD is 40 and the slot is 10: bytes 10 and 11 are zeroed
    // and written back before the release, so the freed descriptor no longer names a BD still in
    // use.
    b[slot] = b[slot + 1] = 0;
    slmCommonWriteBd(first, b);
    release(first);
    if (!slmCommonReadBd(bd, b)) return release(bd);
  }
  slmRxWqFrame f{};
  auto drop = [&]() { release(bd); };
  if (!slmRxWqParseFrame(b, &f)) return drop();
  tHalBssEntry* bss = sta_valid(f.sta) ? slmCommonGetStaBssCtx(f.sta) : nullptr;
  // bssIdx indexes the arrays in `run`, so an entry outside them counts as no BSS. Such a frame
  // skips the BSS hooks but is still dropped or forwarded by its type.
  if (bss && bss->bssIdx >= SLM_NUM_BSS) bss = nullptr;
  if (bss) {
    const uint8_t bssIdx = bss->bssIdx;
    if (PwrSaveUtility_RecordRxTsf) PwrSaveUtility_RecordRxTsf(bss);
    run.seen[bssIdx] = true;
    WLAN_LOG(WLAN_MODULE_SLM, 4, "T %u S %u", f.type, f.subtype);
    if (holds(SLM_FWDP_TDLS) && hal_table::g_sta[f.sta].staType == 4) slmTdlsRxDataFrameHandler(b);
    if (PwrSaveUtility_InspectRxDataFrame) PwrSaveUtility_InspectRxDataFrame(b, bss);
    slmCoexRxAccounting(bssIdx, bd, &run.coex[bssIdx]);
  }
  const bool beacon = f.type == 0 && f.subtype == 8;
  // Power save is asked only about a beacon of a known BSS.
  bool consumed = slmRxWqIsConsumed(f, beacon && bss && PwrSaveUtility_IsBcnConsumed && PwrSaveUtility_IsBcnConsumed(bss));
  // Not the same set as the consumed frames: a Block Ack is dropped, yet it counts as traffic for
  // power save.
  const bool nullOrPoll = (f.type == 2 && (f.subtype == 4 || f.subtype == 12)) || (f.type == 1 && f.subtype == 10);
  if (bss && !nullOrPoll && !beacon && !f.a1Group && PwrSaveUtility_SetTrafficSeen) PwrSaveUtility_SetTrafficSeen(bss);
  if (!f.flagged && sta_valid(f.sta)) {
    // The byte is the level plus 100: 40 is stored as -60. A flagged BD leaves the last value in
    // place.
    slmRxWqStaRssi[f.sta] = static_cast<int8_t>(f.rssiByte - 100);
    WLAN_LOG(WLAN_MODULE_SLM, 4, "A%d R%d", f.sta, slmRxWqStaRssi[f.sta]);
  }
  if (holds(SLM_FWDP_MAC_FILTER)) {
    if (++slmFwRxWqStats.macFilterFrames % 1024 == 0)
      WLAN_LOG(WLAN_MODULE_SLM, 1, "MACFILTER type %d subType %d ", f.type, f.subtype);
    if (f.type == 2 && !f.flagged) {
      slmFwRxWqStats.lastRssiByte = f.rssiByte;
      ++slmFwRxWqStats.rssiFrames;
    }
    // The MAC-filter test overrides the choice above: while it holds the path, no frame handled
    // here reaches the host, data and action frames included.
    consumed = true;
  }
  if (consumed) return drop();
  slmCommonPushBd(bd, SLM_HOST_RX_WQ, "slmIsrPostRxpRpeWq", __LINE__);
}

// Adapts the HAL's NDPA handler to the callback signature, supplying the MAC context itself.
uint32_t ndpa_handler(void*, uint32_t source) { return halRxpTxBfNdpaFrmRcvIntrHandler(halGetMacContext(), source); }

}  // namespace

void slmRxWqReleaseBd(uint32_t bd, const char* function, uint32_t line) {
  // Index 0 stands for no BD, so callers need not test for it.
  if (!bd) return;
  halBmu_TraceCommand(function, line, 0, bd, 255);
  uint32_t waits = 0;  // failed looks; each but a last one is followed by a 10 us wait
  hw_wait_polls(fifo_room, &waits, 10, SLM_FIFO_WAIT_POLLS);
  // The look after the last wait can fail as well, making 1,001; the cap keeps the logged count
  // equal to the waits made.
  if (waits > SLM_FIFO_WAIT_POLLS) waits = SLM_FIFO_WAIT_POLLS;
  if (waits) {
    gHalBmuTrace.fifoWaitCount += waits;
    WLAN_LOG(WLAN_MODULE_SLM, 1, "FifoWaitcount %d", waits);
  }
  // Issued even when the FIFO never drained, so a stuck FIFO delays the caller by about 10 ms at
  // most and does not hang it.
  WLAN_Util_RegWrite(SLM_REG_BMU_RELEASE, bd);
}

// --- BD readers (everything an index, offset or length names lies in the BD) ------------
bool slmRxWqParseFrame(const uint8_t* b, slmRxWqFrame* out) {
  slmRxWqFrame f{};
  f.hdrOff = b[14];
  // Address 1 ends at frame byte 9, but words are stored reversed, so the whole third word must
  // lie in the BD: 12 bytes, not 10. An offset of 116 passes, 117 fails.
  if (f.hdrOff + 12 > SLM_BD_LEN) return false;
  const uint8_t fc0 = air(b, f.hdrOff, 0);
  f.type = fc0 >> 2 & 3;
  f.subtype = fc0 >> 4 & 0xf;
  f.bss = b[20];
  f.sta = b[21];
  f.a1Group = air(b, f.hdrOff, 4) & 1;
  f.a1Broadcast = true;
  for (uint32_t k = 4; k < 10; ++k) f.a1Broadcast = f.a1Broadcast && air(b, f.hdrOff, k) == 0xff;
  // Address 2 is frame bytes 10-15, up to the end of the fourth word. A short control frame is
  // still accepted without it, and `a2` stays zero.
  f.hasA2 = f.hdrOff + 16 <= SLM_BD_LEN;
  if (f.hasA2)
    for (uint32_t k = 0; k < 6; ++k) f.a2[k] = air(b, f.hdrOff, 10 + k);
  f.rssiByte = b[31];
  f.flagged = b[0] & 0x80;
  f.rateIdx = ld32(b + 24) >> 23 & 0x1ff;
  *out = f;
  return true;
}

// The outputs are written only on success, so on false the caller's values stand.
bool slmRxWqChainFrameBd(const uint8_t* b, uint32_t* frameBd, uint32_t* slot) {
  uint32_t last = 0, at = 0;
  for (uint32_t off = 8; off + 2 <= SLM_BD_LEN; off += 2) {
    const uint32_t idx = b[off] | uint32_t{b[off + 1]} << 8;
    if (!idx) break;
    // One bad index refuses the whole list, even after good entries; the frame BDs it named are
    // then not touched.
    if (idx >= kBdCount) return false;
    last = idx;
    at = off;
  }
  if (!last) return false;
  *frameBd = last;
  *slot = at;
  return true;
}

// The subtypes mean different things under each type, so type is tested first. Management frames
// other than beacons, and type 3, are never consumed.
bool slmRxWqIsConsumed(const slmRxWqFrame& f, bool beaconConsumed) {
  if (f.type == 2) return f.subtype == 4 || f.subtype == 12;
  if (f.type == 1) return f.subtype == 10 || f.subtype == 9;
  return f.type == 0 && f.subtype == 8 && beaconConsumed;
}

uint32_t slmRxWqClampRmcRate(uint32_t rate) {
  if (rate >= 12) return 12;
  if (rate >= 10) return 10;
  if (rate >= 8) return 8;
  return rate;
}

// --- The data path ---------------------------------------------------------------------
void slmRxWqPlaceFwInDataPath(uint32_t reason) {
  tHalMacContext* pMac = halGetMacContext();
  if (pMac->hal.rxp.rmcastOn && reason != SLM_FWDP_RMCAST) return;
  // A stale status is cleared and the interrupt enabled before the routes change, so the first
  // frame sent to queue 16 finds its handler ready.
  halIntrClear(SLM_RPE_WQ_SOURCE);
  halIntrEnable(SLM_RPE_WQ_SOURCE, 0, 0);
  halRxp_SetRxpModeField(pMac, SLM_RPE_WQ);
  set_route(SLM_RPE_WQ);
  for (uint32_t r : SLM_REG_HOST_PATH) WLAN_Util_RegClearBits(r, kHostPathBit);
  if (slmDynOffload.setOffloadDisable && slmDynOffload.disabledNow) slmDynOffloadSet(1);
  if (PwrSave_LphbDataPathInd) PwrSave_LphbDataPathInd(1);
}

void slmRxWqRemoveFwFromDataPath(uint32_t reason) {
  tHalMacContext* pMac = halGetMacContext();
  // Comes before the multicast test, so even a refused removal leaves interrupt 119 off; frames
  // then wait in queue 16 until the path is placed again or removed for SLM_FWDP_RMCAST.
  halIntrDisable(SLM_RPE_WQ_SOURCE, 0, 0);
  if (pMac->hal.rxp.rmcastOn && reason != SLM_FWDP_RMCAST) return;
  for (uint32_t r : SLM_REG_HOST_PATH) WLAN_Util_RegSetBits(r, kHostPathBit);
  halRxp_SetRxpModeField(pMac, SLM_HOST_RX_WQ);
  set_route(SLM_HOST_RX_WQ);
  // Last, after the routes point to the host, so no new frame lands in queue 16 behind the drain.
  // The drained frames are not inspected: a waiting NULL reaches the host too.
  slmFlushSrcWq2DestWq(SLM_RPE_WQ, SLM_HOST_RX_WQ);
  if (PwrSave_LphbDataPathInd) PwrSave_LphbDataPathInd(0);
}

// --- Work queue 16 ---------------------------------------------------------------------
uint32_t slmIsrPostRxpRpeWq(void*, uint32_t source) {
  uint32_t saved[2];
  slmRxWqHoldIntr(saved);
  WLAN_LOG(WLAN_MODULE_SLM, 4, "FW RPE WQ");
  log_bss_events(1);
  const uint32_t coexTsf = WLAN_Util_RegRead(SLM_REG_COEX_RX_TSF);
  RunState run{};
  uint32_t start = 0, count = 0;
  PwrSave_GetTimestamp(&start);
  bool budgetHit = false;
  for (;;) {
    // Only looks at the head: if the budget ends the run, this frame must still be in the queue
    // for the flush to move it.
    const uint32_t bd = halBmu_CmdReadWqHead(SLM_RPE_WQ, __func__, __LINE__) & 0x7ff;
    if (!bd) break;
    ++count;
    const slmFwRxWqBudgetRec& g = slmFwRxWqBudget;
    if (g.yield && !holds(SLM_FWDP_TDLS) && !holds(SLM_FWDP_COEX) && !holds(SLM_FWDP_COEX2)) {
      uint32_t now = 0;
      PwrSave_GetTimestamp(&now);
      // `count` already includes the frame at the head: with a budget of 2 frames, two are handled
      // and the third triggers the exit. The unsigned difference stays right when the timestamp
      // wraps.
      if (now - start > g.timeUs || count > g.frames) {
        // New frames are turned away before the flush empties the queue. Only the RPE route
        // changes; the RXP route and slmFwDataPathMask stay as they are.
        WLAN_Util_RegUpdateBits(SLM_REG_RPE_ROUTE, SLM_HOST_RX_WQ, 0xff);
        slmFlushSrcWq2DestWq(SLM_RPE_WQ, SLM_HOST_RX_WQ);
        WLAN_LOG(WLAN_MODULE_SLM, 1, "Exit WQ16");
        budgetHit = true;
        break;
      }
    }
    halBmu_CmdReadWqPop(SLM_RPE_WQ, __func__, __LINE__);
    handle_rpe_bd(bd, run);
  }
  // A run cut short by the budget gives coexistence no summary and asks for no power-down.
  if (!budgetHit) {
    if (holds(SLM_FWDP_COEX)) slmCoexRxSummary(coexTsf, run.coex);
    bool stayAwake = false;
    for (uint8_t b = 0; b < SLM_NUM_BSS; ++b) {
      if (!bss_valid(b) || !run.seen[b]) continue;
      // The engine's check: 0 keeps the station awake (PS-Poll, broadcast window or a
      // service period still running).
      tHalBssEntry* e = halBssTableGetBssInfo(b);
      // The loop goes on once `stayAwake` is set, so the receive flags of the other BSSs seen in
      // this run are processed too.
      if (PwrSaveUtility_IsRxCheckNeeded && PwrSaveUtility_IsRxCheckNeeded(e) && PwrSaveUapsd_ProcessRxAcFlags(e) == 0)
        stayAwake = true;
      run.seen[b] = false;
    }
    if (!stayAwake && !slmCoexActiveSessionBusy() && PwrSaveUtility_RequestPwrDown) PwrSaveUtility_RequestPwrDown();
  }
  // Acknowledged while the work-queue enables are still 0; slmRxWqReleaseIntr writes them back
  // last.
  halIntrClear(source);
  log_bss_events(2);
  slmRxWqReleaseIntr(saved);
  return 0;
}

// --- Work queue 17 (reliable multicast) --------------------------------------------------
uint32_t slmFiqRxpDefaultPushWQHandler(void*, uint32_t source) {
  PwrSaveUtility_EnterLock();
  tHalMacContext* pMac = halGetMacContext();
  for (uint32_t bd; (bd = halBmu_CmdReadWqPop(SLM_DEF_PUSH_WQ, __func__, __LINE__) & 0x7ff) != 0;) {
    uint8_t b[SLM_BD_LEN];
    slmRxWqFrame f{};
    if (!slmCommonReadBd(bd, b) || !slmRxWqParseFrame(b, &f)) {
      slmRxWqReleaseBd(bd, __func__, __LINE__);
      continue;
    }
    const bool far = f.sta >= 254 || f.bss >= 254;
    // Stations or BSSs numbered 254 and up go to queue 14, near ones to 3 unless the mode field
    // says otherwise below. Data frames taking the multicast branch keep this choice and ignore
    // the mode field.
    uint32_t dest = far ? SLM_FAR_RX_WQ : SLM_HOST_RX_WQ;
    if (pMac->hal.rxp.rmcastOn && f.type == 2 && !f.a1Broadcast) {
      // The transmitter among the HAL's leader sessions: its slot's acknowledgement
      // template re-rated to the frame's rate and handed to the transmit engine.
      uint32_t peer = HAL_LBP_LEADERS;
      for (uint32_t i = 0; f.hasA2 && i < HAL_LBP_LEADERS && peer == HAL_LBP_LEADERS; ++i)
        if (gHalLbp.leader[i].state == 1 && std::memcmp(gHalLbp.leader[i].xmitterMac, f.a2, 6) == 0) peer = i;
      if (peer < HAL_LBP_LEADERS) {
        const uint8_t slot = static_cast<uint8_t>(peer);
        // A failed compose gives 0, as does a slot without a template; the transmit engine is then
        // left alone and the frame still goes to its queue.
        const uint32_t desc =
            slmComposeAckTemplate(gHalLbp.leader[slot].xmitterStaIdx, slmRxWqClampRmcRate(f.rateIdx), slot) == 0
                ? slmGlobalCtx.ackTemplate[slot]
                : 0;
        if (desc) {
          WLAN_Util_RegWrite(SLM_REG_RMC_DESC_ADDR, desc);
          // The address is in place before the update. The mask clears every bit that the second
          // write sets, so those fields go through 0 first and the remaining bits keep their
          // values.
          const uint32_t v = WLAN_Util_RegRead(SLM_REG_RMC_UPDATE) & 0xc0c0fc5e;
          WLAN_Util_RegWrite(SLM_REG_RMC_UPDATE, v);
          WLAN_Util_RegWrite(SLM_REG_RMC_UPDATE, v | 0x303001a1);
        }
      }
    } else if (f.type == 0 && f.subtype == 5) {
      if (slmCommonLogEventHistory) slmCommonLogEventHistory(3, bd, f.sta);
      // The HAL only reads the response here; the BD stays with this handler, which releases it,
      // so probe responses do not reach the host by this queue.
      halMsg_HandleProbeRsp(pMac, bd);
      slmRxWqReleaseBd(bd, __func__, __LINE__);
      continue;
    } else if (!far) {
      // The queue the receive processor's mode field names for received frames.
      const uint32_t q = pMac->hal.rxp.modeField;
      // The mode field is used only as a queue from 1 to 28; 0 or 40 falls back to queue 3.
      dest = q >= 1 && q <= 28 ? q : SLM_HOST_RX_WQ;
    }
    slmCommonPushBd(bd, dest, __func__, __LINE__);
  }
  halIntrClear(source);
  PwrSaveUtility_ExitLock();
  return 0;
}

// --- Start-up, shut-down and the tables ---------------------------------------------------
uint32_t slmRxWqInit(void) {
  slmRxWqResetStaRssi();
  slmFwDataPathMask = 0;
  slmFwRxWqStats.lastRssiByte = slmFwRxWqStats.rssiFrames = 0;
  halIntrClear(SLM_RPE_WQ_SOURCE);
  return halRegisterIntrCback(nullptr, SLM_RPE_WQ_SOURCE, 1, 0, slmIsrPostRxpRpeWq);
}
uint32_t slmRxWqDeinit(void) { return halDeRegisterIntrCback(nullptr, SLM_RPE_WQ_SOURCE, 1); }

uint32_t slmRxWqDefaultPushInit(void) {
  halIntrClear(SLM_DEF_PUSH_SOURCE);
  halRegisterIntrCback(nullptr, SLM_DEF_PUSH_SOURCE, 1, 0, slmFiqRxpDefaultPushWQHandler);
  halIntrClear(SLM_NDPA_SOURCE);
  return halRegisterIntrCback(nullptr, SLM_NDPA_SOURCE, 1, 0, ndpa_handler);
}
uint32_t slmRxWqDefaultPushDeinit(void) { return halDeRegisterIntrCback(nullptr, SLM_DEF_PUSH_SOURCE, 1); }

void slmRxWqGetMinStaRssi(int8_t* out) {
  // Only levels below 27 count: a lone station at 30 gives SLM_RSSI_NONE, while -60 and -72 give
  // -72.
  int8_t min = 27;
  bool lowered = false;
  for (uint32_t s = 0; s < SLM_RX_WQ_STAS; ++s) {
    // Bit 7 selects the stations, not the valid bit 0. A selected station with no frame since the
    // reset still holds -100 and so becomes the minimum.
    if (!(hal_table::g_sta[s].flags & 0x80)) continue;
    WLAN_LOG(WLAN_MODULE_SLM, 4, "sid %d %d", s, slmRxWqStaRssi[s]);
    if (slmRxWqStaRssi[s] < min) {
      min = slmRxWqStaRssi[s];
      lowered = true;
      WLAN_LOG(WLAN_MODULE_SLM, 4, "Rssid %d", min);
    }
  }
  *out = lowered ? min : SLM_RSSI_NONE;
}
// memset fills bytes, which works for -100 because each entry is a single int8_t.
void slmRxWqResetStaRssi(void) { std::memset(slmRxWqStaRssi, SLM_RSSI_NONE, sizeof slmRxWqStaRssi); }
void slmRxWqGetMacFilterCount(uint32_t* out) { *out = slmFwRxWqStats.macFilterFrames; }
void slmRxWqClearMacFilterCount(void) { slmFwRxWqStats.macFilterFrames = 0; }
// Gives the raw byte, not the level: 40 here is -60 in the RSSI table.
void slmRxWqGetMacFilterRssi(uint32_t* out) { *out = slmFwRxWqStats.lastRssiByte; }
