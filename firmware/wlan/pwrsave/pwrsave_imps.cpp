// IMPS power-down (jobs 13 and 64) and wake-up (job 14), the BTQM queue switch, the
// BD/PDU idle test and dump the power-down uses, the DXE check of the scan code and
// the debug-information job (69).
#include "pwrsave_imps.h"

#include <cstring>

#include "cli_log.h"
#include "hal_bmu.h"
#include "hal_clock.h"
#include "hal_context.h"
#include "hal_core.h"
#include "hal_debug.h"
#include "hal_llstats.h"
#include "hal_phy.h"
#include "hal_ps.h"
#include "hal_ra_core.h"
#include "hal_rxp.h"
#include "hal_table.h"
#include "hw_wait.h"
#include "pwrsave_adu_table.h"
#include "pwrsave_chip.h"
#include "pwrsave_ctx.h"
#include "pwrsave_dma.h"
#include "pwrsave_engine.h"
#include "pwrsave_lock.h"
#include "pwrsave_pwrdown_seq.h"
#include "pwrsave_rxframes.h"
#include "pwrsave_settings.h"
#include "pwrsave_slm_msgs.h"
#include "hal_ps_offload.h"
#include "slm_coex.h"
#include "slm_common.h"
#include "slm_main.h"
#include "slm_tx.h"
#include "wlan_util_io.h"

// The WMI layer sits above power save; a program without it has no WMI host.
__attribute__((weak)) uint32_t WLANWMI_IsInitialized(void);

// Quiesces the WLAN hardware step by step, powers it down for IMPS and later brings it back. The
// entry job sets the IMPS flag, runs the power-down sequence and takes the flag back if the job's
// status word is not 0; the exit job runs the wake-up and then clears the flag. The sequence
// returns 0 on every path, so its outcome has to be read from that status word. uPwrDownInDown
// links the two directions: the power-down does nothing while it is set, the wake-up nothing while
// it is clear. A failure before the collapse undoes what was changed so far and starts the
// regulation timer again.
PwrSaveImpsResult gPwrSaveImpsResult;
PwrSaveImpsStats gPwrSaveImpsStats;

namespace {

constexpr uint32_t kLog = 4;
constexpr uint32_t kRegMacPower = 0xFB080090, kRegMtuMask = 0xFB08008C, kRegRxHold = 0xFB082134;
constexpr uint32_t kRegBtqmCtrl1 = 0xFB0800F0, kRegTpeIdle = 0xFB080EB4, kRegBtqmStatus = 0xFB0800F8;
constexpr uint32_t kRegBtqmFrames = 0xFB0801D0, kRegBdTotal = 0xFB080170;
constexpr uint32_t kRegDxePfBd = 0xFB202050, kRegDxePfPdu = 0xFB202054;
constexpr uint32_t kDxePause = 1u << 1, kDxePaused = 1u << 14;
constexpr uint32_t kMtuBitsUp = 0x3000818;
constexpr uint32_t kDxeScanIdle = 0xA000, kDxeScanRun = 0xA001;
// Upper bounds, to be multiplied by the interval at the call: 5000 polls of 100 us give 500 ms for
// the BDs, 5000 of 1 us give 5 ms for the DXE, and 1500 of 20 us give the 30 ms named in the logs.
constexpr uint32_t kPollsBdIdle = 5000, kPollsDxe = 5000, kPollsIdle = 1500;
constexpr uint32_t kStatusWord = 12;  // the status of the job's response message

uint32_t rd(uint32_t a) { return WLAN_Util_RegRead(a); }
void wr(uint32_t a, uint32_t v) { WLAN_Util_RegWrite(a, v); }
void set_bits(uint32_t a, uint32_t b) { wr(a, rd(a) | b); }
void clear_bits(uint32_t a, uint32_t b) { wr(a, rd(a) & ~b); }

void put_status(void* job, uint32_t status) {
  // memcpy asks no alignment of the job record. A null job is skipped here and reads back as 0 in
  // get_status.
  if (job) std::memcpy(static_cast<uint8_t*>(job) + kStatusWord, &status, 4);
}
uint32_t get_status(const void* job) {
  uint32_t v = 0;
  if (job) std::memcpy(&v, static_cast<const uint8_t*>(job) + kStatusWord, 4);
  return v;
}

// Waits for (reg & mask) == want, every `pollUs`, at most `polls` polls; the polls
// it took in *taken.
bool poll_count(uint32_t reg, uint32_t mask, uint32_t want, uint32_t pollUs, uint32_t polls, uint32_t* taken) {
  // The condition has to be a plain function, so the lambda captures nothing and finds its inputs
  // and the counter through the void pointer.
  struct P {
    uint32_t reg, mask, want, n;
  } p{reg, mask, want, 0};
  const bool ok = hw_wait_polls(
      [](void* a) {
        P& q = *static_cast<P*>(a);
        ++q.n;
        return (rd(q.reg) & q.mask) == q.want;
      },
      &p, pollUs, polls);
  // Written after a timeout as well, so the "found after" logs then show the exhausted count.
  if (taken) *taken = p.n;
  return ok;
}

// The condition never holds, so the wait runs for its full time.
void busy_wait_us(uint32_t us) { hw_wait([](void*) { return false; }, nullptr, us, us); }

// The registers the run changed and saved so far: only those go back.
struct Saved {
  // The flags tell "not saved yet" from a saved value of 0.
  bool macPower = false, rxHold = false;
  uint32_t macPowerValue = 0, rxHoldValue = 0;
};

// Step 10: the DXE out of its pause.
void dxe_unpause() {
  // Does nothing if no pause was requested. Otherwise the request bit is dropped and the paused
  // bit must follow within 5 ms; a DXE that stays paused is logged and the caller goes on.
  if (rd(PWRSAVE_REG_DXE_CSR) & kDxePause) {
    clear_bits(PWRSAVE_REG_DXE_CSR, kDxePause);
    if (!poll_count(PWRSAVE_REG_DXE_CSR, kDxePaused, 0, 1, kPollsDxe, nullptr))
      cliLogPrintf(kLog, 2, "DXE in PAUSE state");
  }
}

// Step 11: the saved registers back, the regulation timer again.
void restore_and_rearm(const Saved& s) {
  PwrSaveGlobalCtx& g = gPwrSaveGlobalCtx;
  // How much goes back depends on how far the run came: a DXE failure in step 5 has saved just the
  // MAC power value, a queue failure in step 8 both values.
  if (s.macPower) wr(kRegMacPower, s.macPowerValue);
  if (s.rxHold) wr(kRegRxHold, s.rxHoldValue);
  PwrSave_SetPmuProgress(0xE4);
  // Step 3 stopped this timer. Without the restart, traffic regulation would stay off after a
  // power-down that did not happen.
  CorexTimer_Start(&g.regulateTimer, gHalFwConfig.regulatePeriodMs, 1, 0, 0,
                   [](void*) { PwrSave_RegulateTrafficFlowHandler(); }, nullptr);
}

void record_result(void* job) {
  gPwrSaveImpsResult.status = get_status(job);
  gPwrSaveImpsResult.ticks = halSysTimerGetTicks();
}

// Accounts the CCA busy time since the last power-up to the current channel.
void account_cca_busy() {
  tHalLlRadioStats& r = gHalLlRadio;
  const uint32_t end = rd(PWRSAVE_REG_CCA_BUSY);
  cliLogPrintf(kLog, 2,
               "slmPsImpsPwrDownSeq cca_busy_time before:  %u EndCCABusyTimeVal:%u StartingCCABusyTimeVal:%u",
               r.curSlot < HAL_LL_NUM_SLOTS ? r.slot[r.curSlot].ccaBusy : 0, end, r.startingCcaBusy);
  // Unsigned subtraction survives one wrap of the counter: from 0xFFFFFFF0 to 0x10 gives 0x20.
  const uint32_t delta = end - r.startingCcaBusy;
  r.endCcaBusy = end;
  // With no current channel or a slot out of range the time is credited to no slot, though
  // endCcaBusy has moved on.
  if (r.curChannel >= 0 && r.curSlot < HAL_LL_NUM_SLOTS) {
    r.slot[r.curSlot].ccaBusy += delta;
    cliLogPrintf(kLog, 2, "slmPsImpsPwrDownSeq cca_busy_time After = %u,channel_idx:%d deltaCCATime:%u",
                 r.slot[r.curSlot].ccaBusy, r.curSlot, delta);
  }
}

void log_dxe_descriptors() {
  cliLogPrintf(kLog, 2,
               "ImpsPwrDown:RWLAN_DXE_0_CH0_LST_DESCL_REG = 0x%xRWLAN_DXE_0_CH0_DESCL_REG = 0x%x"
               "RWLAN_DXE_0_CH4_LST_DESCL_REG = 0x%xRWLAN_DXE_0_CH4_DESCL_REG = 0x%x"
               "RWLAN_DXE_0_CH1_LST_DESCL_REG = 0x%xRWLAN_DXE_0_CH1_DESCL_REG = 0x%x"
               "RWLAN_DXE_0_CH3_LST_DESCL_REG = 0x%xRWLAN_DXE_0_CH3_DESCL_REG = 0x%x"
               "RWLAN_DXE_0_CH0_STATUS_REG = 0x%xRWLAN_DXE_0_CH4_STATUS_REG = 0x%x"
               "RWLAN_DXE_0_CH1_STATUS_REG = 0x%xRWLAN_DXE_0_CH3_STATUS_REG = 0x%x",
               rd(0xFB202424), rd(0xFB20241C), rd(0xFB202524), rd(0xFB20251C), rd(0xFB202464), rd(0xFB20245C),
               rd(0xFB2024E4), rd(0xFB2024DC), rd(0xFB202404), rd(0xFB202504), rd(0xFB202444), rd(0xFB2024C4));
}

}  // namespace

// --- Helpers ------------------------------------------------------------------------------

uint32_t PwrSave_CtrlBtqmQueues(uint32_t enable) {
  tHalMacContext* pMac = halGetMacContext();
  for (uint32_t sta = 0; sta < pMac->hal.staTableSize; ++sta) {
    // halTable_IsStaValid returns 0 for a valid station, so anything else is skipped.
    if (halTable_IsStaValid(pMac, static_cast<uint8_t>(sta)) != 0) continue;
    // Control value 1 switches a station's queues on and 3 switches them off. The first failure
    // ends the walk and leaves the earlier stations switched, which is why the power-down's
    // back-out enables them all again.
    if (halBmu_sta_enable_disable_control(pMac, sta, enable ? 1 : 3) != 0) {
      cliLogPrintf(kLog, 1, "Enabling/Disabling BTQM Tx queue failed for staId %d", sta);
      return 0;
    }
  }
  return 1;
}

uint32_t PwrSaveUtility_ImpsCheckBdPduIdle(void) {
  // The pool size is the 11-bit field at bits 16 to 26.
  const uint32_t total = (rd(kRegBdTotal) >> 16) & 0x7FF;
  const uint32_t n = halBmu_CmdReadWqNr(0, __func__, __LINE__) + halBmu_CmdReadWqNr(1, __func__, __LINE__) +
                     halBmu_CmdReadWqNr(27, __func__, __LINE__);
  // The DXE may hold one prefetched BD and one PDU outside the queues, each shown by bit 16 of its
  // register. With a total of 100, queue counts adding up to 98 are idle if both are held and not
  // idle if one is.
  const uint32_t held = ((rd(kRegDxePfBd) >> 16) & 1) + ((rd(kRegDxePfPdu) >> 16) & 1);
  return n + held >= total ? 1 : 0;
}

void PwrSaveUtility_DumpBdPduRegs(void) {
  struct Named {
    const char* name;
    uint32_t reg;
  };
  static const Named kRegs[] = {
      {"mcu_wmac_status_reg", 0xFB080EB4},
      {"bmu_btqm_frame_cnt_reg", 0xFB0801D0},
      {"bmu_error_intr_status_reg", 0xFB080018},
      {"bmu_wq_intr_status_reg", 0xFB08001C},
      {"bmu_release_fifo_entries_reg", 0xFB080080},
      {"bmu_available_bd_pdus_after_resv_reg", 0xFB080084},
      {"bmu_bd_pdu_reserved_0_reg", 0xFB080020},
      {"bmu_bd_pdu_reserved_1_reg", 0xFB080024},
      {"bmu_bd_pdu_reserved_2_reg", 0xFB080028},
      {"bmu_bd_pdu_reserved_3_reg", 0xFB08002C},
      {"bmu_bd_pdu_reserved_4_reg", 0xFB080030},
      {"bmu_bd_pdu_reserved_5_reg", 0xFB080034},
      {"bmu_bd_pdu_reserved_6_reg", 0xFB080038},
      {"bmu_bd_pdu_reserved_7_reg", 0xFB08003C},
      {"bmu_bd_pdu_reserved_8_reg", 0xFB080040},
      {"bmu_bd_pdu_reserved_9_reg", 0xFB080044},
      {"dxe_0_dma_ch_done_reg", 0xFB202010},
      {"dxe_0_dma_ch_stop_reg", 0xFB202014},
      {"dxe_0_dma_ch_arb_ch_mask_reg", 0xFB202008},
      {"dxe_0_dma_ch_arb_ch_mask_reg", 0xFB202008},
      {"dxe_0_dma_ch_state_reg", 0xFB20200C},
      {"dxe_0_dma_ch_pf_bd_reg", kRegDxePfBd},
      {"dxe_0_dma_ch_pf_pdu_reg", kRegDxePfPdu},
      {"dxe_0_bmu_sb_qdat_avail_reg", 0xFB20205C},
      {"dxe_0_bmu_sb_pdu_avail_reg", 0xFB202058},
      {"bmu_wq_enable_reg", 0xFB080010},
      {"bmu_disable_wq_da_reg", 0xFB08000C},
      {"bmu_disable_bd_pdu_avail_reg", 0xFB080008},
      {"mcu_bmu_wq_int_status_reg", 0xFB080E7C},
  };
  for (const Named& r : kRegs) cliLogPrintf(kLog, 1, "IMPS: BDs not idle %s 0x%x", r.name, rd(r.reg));
}

void slmPsCheckDxeCsrForScan(void) {
  const uint32_t v = rd(PWRSAVE_REG_DXE_CSR);
  // An exact comparison, so a leftover pause request also shows: 0xA003 is logged, 0xA001 is not.
  // The check changes nothing.
  if (v != kDxeScanIdle && v != kDxeScanRun)
    cliLogPrintf(kLog, 1, "Scan: RWLAN_DXE_0_DMA_CSR_REG:%0x value is not expected", v);
}

void PwrSave_SendFwStatus14(void) {
  const uint32_t payload[1] = {14};
  PwrSaveUtility_SendFwStatusMsg(9, payload, 0);
}

uint32_t slmHandleSendDebugInfoJobHandler(void* job) {
  if (!job) {
    cliLogPrintf(kLog, 1, "slmHandleSendDebugInfoJobHandler: Null Context");
    return 25;
  }
  uint32_t w[2];
  // The job starts with the two words that are handed on, and it must hold at least these eight
  // bytes.
  std::memcpy(w, job, sizeof w);
  halMsg_SendDebugInfo(w[0], w[1]);
  return 0;
}

// --- The power-down -----------------------------------------------------------------------

uint32_t slmPsImpsPwrDownSeq(void* job) {
  PwrSaveGlobalCtx& g = gPwrSaveGlobalCtx;
  tHalMacContext* pMac = halGetMacContext();
  ++gPwrSaveImpsStats.pwrDownSeqs;
  // 1. Nothing to do while down or out of IMPS.
  gHalFwConfig.uSavedMtuMask = 0;
  // Progress marks of a cycle: 0xE3 here, 0xE4 when a run backs out, 0xE1 and 0xE2 at the start
  // and end of a wake-up.
  PwrSave_SetPmuProgress(0xE3);
  // This return and the next leave the job's status word as it came in and record no result.
  if (g.uPwrDownInDown) {
    cliLogPrintf(kLog, 1, "PWR DWN in DWN");
    return 0;
  }
  // The flag must be set before the call, as slmPsImpsEnterJob does.
  if (!(g.uPsFlags2 & PS_FLAG2_IMPS)) {
    cliLogPrintf(kLog, 1, "WLAN is not in IMPS");
    return 0;
  }
  Saved saved;
  // 2. Work still queued or interrupts pending.
  if (!PwrSaveUtility_IsSlmJobQueueEmpty()) {
    // Nothing has been changed at this point, so a busy result needs no restore.
    put_status(job, PWRSAVE_IMPS_BUSY);
    record_result(job);
    return 0;
  }
  // The weak symbol has a null address in a program without the WMI layer, so the address is
  // tested before the call.
  if (WLANWMI_IsInitialized && WLANWMI_IsInitialized() && PwrSave_WaitIntrClear(5000)) {
    cliLogPrintf(kLog, 4, "IMPS:intr pending");
    put_status(job, PWRSAVE_IMPS_BUSY);
    record_result(job);
    return 0;
  }
  // Success is noted in advance, and each later failure overwrites it.
  put_status(job, PWRSAVE_IMPS_OK);
  // 3. The timers off, the MAC's power bits.
  g.uPsFlags2 |= PS_FLAG2_PWRDOWN_STARTED;
  if (gHalFwConfig.impsCtrl) CorexTimer_Stop(&g.dxeKeepTimer);
  if (g.bRegulateUseIntr == 0) ra_StopPeriodicTimer();
  // Stopped so that regulation cannot run in the middle of the sequence; restore_and_rearm or the
  // wake-up starts it again.
  CorexTimer_Stop(&g.regulateTimer);
  // Read before any bit is forced on, here and again in step 6, so that one write undoes both
  // changes.
  saved.macPowerValue = rd(kRegMacPower);
  saved.macPower = true;
  set_bits(kRegMacPower, 0x1E0);
  // 4. The BD/PDU pool back; one that is not goes on after its dump.
  struct Idle {
    static bool done(void*) { return PwrSaveUtility_ImpsCheckBdPduIdle() != 0; }
  };
  // Running out of time is not fatal: the state is dumped, frames left in the BTQM are flushed and
  // the sequence goes on.
  if (!hw_wait_polls(Idle::done, nullptr, 100, kPollsBdIdle)) {
    ++gPwrSaveImpsStats.bdsNotIdle;
    halDebug_DumpDebugCounters(pMac, 0, 3);
    PwrSaveUtility_DumpBdPduRegs();
    cliLogPrintf(kLog, 1, "IMPS: BDs not idle bdDiscountCnt %dRWLAN_DXE_0_DMA_CSR_REG:%0x",
                 halBmu_CmdReadWqNr(16, __func__, __LINE__) + halBmu_CmdReadWqNr(7, __func__, __LINE__) +
                     halBmu_CmdReadWqNr(14, __func__, __LINE__),
                 rd(PWRSAVE_REG_DXE_CSR));
    if (rd(kRegBtqmFrames)) {
      cliLogPrintf(kLog, 1, "IMPS: frames stuck in BTQM, invoke flush");
      halBmuFlushBtqmImps(pMac);
    }
  }
  // 5. The DXE idle and paused.
  uint32_t token = PwrSaveUtility_EnterLock();
  if (!PwrSave_IsDxeIdle()) {
    put_status(job, PWRSAVE_IMPS_DXE_BUSY);
    // The DXE has not been asked to pause yet, so this back-out needs no dxe_unpause, unlike the
    // one below.
    PwrSaveUtility_ExitLock(token);
    g.uPsFlags2 &= ~PS_FLAG2_PWRDOWN_STARTED;
    restore_and_rearm(saved);
    record_result(job);
    return 0;
  }
  set_bits(PWRSAVE_REG_DXE_CSR, kDxePause);
  uint32_t failed = 0;
  // The request takes effect when the paused bit appears. Idleness is tested again afterwards
  // because a transfer may have begun between the first test and the pause.
  if (!poll_count(PWRSAVE_REG_DXE_CSR, kDxePaused, kDxePaused, 1, kPollsDxe, nullptr))
    failed = PWRSAVE_IMPS_DXE_PAUSE;
  else if (!PwrSave_IsDxeIdle())
    failed = PWRSAVE_IMPS_DXE_BUSY;
  if (failed) {
    put_status(job, failed);
    PwrSaveUtility_ExitLock(token);
    g.uPsFlags2 &= ~PS_FLAG2_PWRDOWN_STARTED;
    dxe_unpause();
    restore_and_rearm(saved);
    record_result(job);
    return 0;
  }
  if (!PwrSaveUtility_ImpsCheckBdPduIdle()) cliLogPrintf(kLog, 0, "Some BD/PDU are in WQ!!! Proceed 4 IMPS");
  PwrSaveUtility_ExitLock(token);
  // 6. Every WLAN interrupt masked to the end; the receive path off.
  slmCommonIntrLock();
  halRxp_disable(pMac, 1);
  // Saved before the top byte is forced on, for the back-out in step 8. After a real power-down
  // the wake-up clears these bits itself, as this local record is gone by then.
  saved.rxHoldValue = rd(kRegRxHold);
  saved.rxHold = true;
  set_bits(kRegRxHold, 0xFF000000u);
  // Kept in the global configuration and not in Saved, so restore_and_rearm does not cover it and
  // the step 8 back-out writes it separately.
  gHalFwConfig.uSavedMtuMask = rd(kRegMtuMask);
  set_bits(kRegMtuMask, 0x07FFFFFC);
  set_bits(kRegMacPower, 0x7FF);
  Common_UpdateBtqmCtrl2Reg(4, 0);
  // 7. Transmit held, the TPE and the BTQM idle.
  token = PwrSaveUtility_EnterLock();
  // The full value is kept because bits 2 to 4 are cleared just for the drain; both the back-out
  // and step 9 write it back.
  const uint32_t btqmCtrl1 = rd(kRegBtqmCtrl1);
  clear_bits(kRegBtqmCtrl1, 0x1C);
  Common_SetSwitchGuardBit(1);
  busy_wait_us(20);
  uint32_t polls = 0;
  // This wait and the next last up to 30 ms each with the lock held. A timeout is counted and
  // logged, and the sequence goes on.
  if (!poll_count(kRegTpeIdle, 1u << 6, 0, 20, kPollsIdle, &polls)) {
    ++gPwrSaveImpsStats.tpeNotIdle;
    gPwrSaveImpsStats.lastTpeNotIdleTick = halSysTimerGetTicks();
    cliLogPrintf(kLog, 1, "TPE not idle even after 30ms");
  }
  cliLogPrintf(kLog, 2, "TPE IDLE found after %d attempts", polls);
  if (!poll_count(kRegBtqmStatus, 1, 0, 20, kPollsIdle, &polls)) {
    ++gPwrSaveImpsStats.btqmNotIdle;
    cliLogPrintf(kLog, 1, "BMU BTQM not idle even after 30ms");
  }
  cliLogPrintf(kLog, 2, "BMU BTQM IDLE found after %d attempts", polls);
  PwrSaveUtility_ExitLock(token);
  // 8. The stations' queues off, or everything back.
  if (!PwrSave_CtrlBtqmQueues(0)) {
    cliLogPrintf(kLog, 1, "IMPS resch: Failed to disable BTQM queues");
    put_status(job, PWRSAVE_IMPS_BTQM);
    // From here the changes of steps 6 and 7 are taken back one by one; the step 3 and step 5
    // changes follow through dxe_unpause and restore_and_rearm.
    slmCommonIntrUnlock();
    Common_SetSwitchGuardBit(0);
    wr(kRegBtqmCtrl1, btqmCtrl1);
    Common_UpdateBtqmCtrl2Reg(4, 1);
    wr(kRegMtuMask, gHalFwConfig.uSavedMtuMask);
    // Some stations may already be off when the disabling fails, so all are enabled.
    PwrSave_CtrlBtqmQueues(1);
    halRxp_SetDefaultFilterCtrl(pMac);
    g.uPsFlags2 &= ~PS_FLAG2_PWRDOWN_STARTED;
    dxe_unpause();
    restore_and_rearm(saved);
    record_result(job);
    return 0;
  }
  // 9. Down (or only quiesced).
  wr(kRegBtqmCtrl1, btqmCtrl1);
  Common_UpdateBtqmCtrl2Reg(4, 1);
  slmCoexSuspendForPowerDown();
  PwrSave_UpdateDxeRegList(1);
  // With the skip flag set the hardware is quiesced but keeps its power, so counters need no
  // rescue. The run still counts as a power-down and reports success.
  if (!(g.uPsFlags2 & PS_FLAG2_SKIP_COLLAPSE)) {
    // The counters and the CCA busy time are collected before the collapse, while their registers
    // can still be read.
    PwrSave_AccumHwCounters();
    log_dxe_descriptors();
    if (g.bRingState) cliLogPrintf(kLog, 1, "ImpsPwrDown: Dxe tx ring not empty");
    account_cca_busy();
    PwrSaveUtilityPwrDownProcedures(1);
  }
  slmStopDiagTimer();
  ++gPwrSaveImpsStats.pwrDowns;
  slmCommonIntrUnlock();
  // The IMPS flag stays set after a success, and the regulation timer stays stopped until the
  // wake-up.
  g.uPsFlags2 &= ~PS_FLAG2_PWRDOWN_STARTED;
  // 12.
  record_result(job);
  return 0;
}

uint32_t slmPsImpsEnterJob(void* job) {
  PwrSaveGlobalCtx& g = gPwrSaveGlobalCtx;
  ++gPwrSaveImpsStats.enterJobs;
  PwrSaveUtility_FindTsfRegsInAduReinitTable(PwrSave_GetAduReinitTable());
  // Set before the sequence runs, because it gives up at once without the IMPS flag.
  g.uPsFlags2 |= PS_FLAG2_ADU_REFRESH | PS_FLAG2_IMPS;
  g.uDxeListKey = 0xFFFFFFFF;
  slmPsImpsPwrDownSeq(job);
  if (get_status(job) != 0) g.uPsFlags2 &= ~PS_FLAG2_IMPS;
  // The response goes to the HAL whether or not the power-down worked, with the outcome in its
  // status word.
  return slmJobForwardMsgToHal(job) != 0 ? 1 : 0;
}

// --- The wake-up --------------------------------------------------------------------------

void slmPsImpsWakeSeq(void) {
  PwrSaveGlobalCtx& g = gPwrSaveGlobalCtx;
  tHalMacContext* pMac = halGetMacContext();
  const uint32_t token = PwrSaveUtility_EnterLock();
  PwrSave_SetPmuProgress(0xE1);
  // A wake-up request while the chip is not down changes no hardware and is not counted in
  // wakeUps; the exit job still answers it.
  if (!g.uPwrDownInDown) {
    PwrSaveUtility_ExitLock(token);
    return;
  }
  gPwrSaveImpsStats.wakeTick = halSysTimerGetTicks();
  PwrSaveUtilityPwrUpProceduresImps();
  g.uRegulateTime = 0;
  // Stopped first, so the start below begins a fresh period even if the timer was running.
  CorexTimer_Stop(&g.regulateTimer);
  CorexTimer_Start(&g.regulateTimer, gHalFwConfig.regulatePeriodMs, 1, 0, 0,
                   [](void*) { PwrSave_RegulateTrafficFlowHandler(); }, nullptr);
  phyRestoreRegistersOnWakeup(pMac);
  clear_bits(kRegRxHold, 0xFF000000u);
  PwrSaveUtility_ClearMacRegBits(kMtuBitsUp);
  g.uPsFlags2 &= ~PS_FLAG2_ADU_REFRESH;
  // A one-time request: the flag is cleared as it is served, so the next wake-up does not suspend
  // the host channels again.
  if (gHalFwConfig.impsCtrl && (g.uPsFlags2 & PS_FLAG2_HOST_WAKE_DEFERRED)) {
    g.uPsFlags2 &= ~PS_FLAG2_HOST_WAKE_DEFERRED;
    PwrSaveUtility_SuspendHostDxeChannels();
    PwrSave_StartDxeKeepTimer();
  }
  // Reopens reception after the halRxp_disable of step 6.
  halRxp_SetDefaultFilterCtrl(pMac);
  set_bits(PWRSAVE_REG_DXE_CSR, 1);
  // Undoes step 8 once the receive filter and the DXE are set up again, so stations do not
  // transmit into a half-restored chip.
  PwrSave_CtrlBtqmQueues(1);
  PwrSaveUtility_ExitLock(token);
  const uint32_t csr = rd(PWRSAVE_REG_DXE_CSR);
  cliLogPrintf(kLog, 2, "ImpsExit: RWLAN_DXE_0_DMA_CSR_REG 0x%x", csr);
  gPwrSaveImpsStats.wakeDxeCsr = csr;
  ++gPwrSaveImpsStats.wakeUps;
  PwrSave_SetPmuProgress(0xE2);
}

uint32_t slmPsImpsExitJob(void* job) {
  ++gPwrSaveImpsStats.exitJobs;
  busy_wait_us(5);
  slmPsImpsWakeSeq();
  // Cleared even if the chip was not down, so a power-down sequence started without the entry job
  // finds itself out of IMPS and returns.
  gPwrSaveGlobalCtx.uPsFlags2 &= ~PS_FLAG2_IMPS;
  return slmJobForwardMsgToHal(job);
}
