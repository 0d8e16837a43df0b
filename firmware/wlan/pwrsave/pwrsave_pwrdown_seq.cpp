// Job 15, the BMPS power-down: checks and quiesces the hardware step by step and
// powers the core down, or rolls back exactly as far as it went (failure ends F5 to
// F0) with a level in the PMU progress field and a reason bit; and its helpers: the
// interrupt, BD/PDU and DXE idle tests, the RXP TIM swap, the RPE flush, the DXE
// register list and the ADU re-init table refresh, the hardware counters.
#include "pwrsave_pwrdown_seq.h"

#include <cstring>
#include <initializer_list>

#include "cli_log.h"
#include "err.h"
#include "hal_bmu.h"
#include "hal_clock.h"
#include "hal_named_only.h"
#include "hal_intr_regs.h"
#include "hal_ps.h"
#include "hal_ath.h"
#include "hal_ra_core.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "hw_wait.h"
#include "pwrsave_adu_table.h"
#include "pwrsave_beacon.h"
#include "pwrsave_chip.h"
#include "pwrsave_dma.h"
#include "pwrsave_engine.h"
#include "pwrsave_lock.h"
#include "pwrsave_ntbtt.h"
#include "slm_coex.h"
#include "pm.h"
#include "pwrsave_uapsd.h"
#include "slm_p2p.h"
#include "pwrsave_slm_msgs.h"
#include "pwrsave_tidelink.h"
#include "slm_common.h"
#include "slm_fw_rx_wq.h"
#include "slm_link.h"
#include "slm_main.h"
#include "slm_rx.h"
#include "wlan_util_io.h"

PwrSaveDownSeqStats gPwrSaveDownSeqStats;
PwrSaveAduReinitFault gPwrSaveAduReinitFault;

namespace {

constexpr uint32_t kLog = 4;
constexpr const char* kLogSource = "pwrsave_pwrdown_seq.cpp";
constexpr uint32_t kRegHostIntr = 0xFB080EBC, kRegHostIntrMask = 0xFB080EB8;
constexpr uint32_t kRegAdxeIntr = 0xFB2050E0, kAdxeMask = 0xA0000;
constexpr uint32_t kRegDxeIntr = 0xFB202018, kDxeIntrMask = 0x60;
constexpr uint32_t kRegBdTotal = 0xFB080170;
constexpr uint32_t kRegDxePfBd = 0xFB202050, kRegDxePfPdu = 0xFB202054;
constexpr uint32_t kRegDxeCh1Ctrl = 0xFB202444, kRegDxeCh3Ctrl = 0xFB2024C4;
constexpr uint32_t kRegDxeCh0Ctrl = 0xFB202404, kRegDxeCh4Ctrl = 0xFB202504;
constexpr uint32_t kRegDxeQueues = 0xFB20205C;
constexpr uint32_t kDxeCh0Desc = 0xFB20241C, kDxeCh1Desc = 0xFB20245C, kDxeCh3Desc = 0xFB2024DC, kDxeCh4Desc = 0xFB20251C;
constexpr uint32_t kRegRxpTim0 = 0xFB0808F4, kRegRxpTim1 = 0xFB0808F0;
constexpr uint32_t kRegRpeQueue0 = 0xFB082438, kRegRpeFlush = 0xFB082504;
constexpr uint32_t kRegRpeStop = 0xFB082414;
constexpr uint32_t kRegDpuTx = 0xFB081800;
constexpr uint32_t kRegMacPower = 0xFB080090;
constexpr uint32_t kRegMtuMask = 0xFB08008C;
constexpr uint32_t kRegDxeChan0 = 0xFB202400, kRegDxeChan4 = 0xFB202500;
constexpr uint32_t kDxeChan0Run = 0x84368A4D, kDxeChan4Run = 0x8536CE4D;
constexpr uint32_t kRegDxeReset = 0xFB202004;
constexpr uint32_t kRegTpeIdle = 0xFB080EB4, kRegBtqmStatus = 0xFB0800F8;
constexpr uint32_t kRegWq16Intr = 0xFB080E78, kRegWq16Status = 0xFB080E7C;
constexpr uint32_t kDxePause = 1u << 1, kDxePaused = 1u << 14;
constexpr uint32_t kMtuBitsHold = 0x1010818, kMtuBitsNoPwrDown = 0x1000818;
constexpr uint32_t kMaxFailRun = 3000;
constexpr uint32_t kIdleWaitUs = 5000;
constexpr uint32_t kRestoreListWords = 1024;

uint32_t rd(uint32_t a) { return WLAN_Util_RegRead(a); }
void wr(uint32_t a, uint32_t v) { WLAN_Util_RegWrite(a, v); }
void set_bits(uint32_t a, uint32_t b) { wr(a, rd(a) | b); }
void clear_bits(uint32_t a, uint32_t b) { wr(a, rd(a) & ~b); }


// The HAL interrupt sources the sequence re-arms at its start.
void enable_tim_sources() {
  for (uint32_t src : {54u, 55u, 52u, 69u, 70u, 67u}) halIntrEnable(src, 0, 0);
}

void count_failure(uint32_t reason) {
  PwrSaveGlobalCtx& g = gPwrSaveGlobalCtx;
  g.uBmpsPwrDownFailReasons |= reason;
  if (++g.uBmpsPwrDownFailCnt >= PWRSAVE_REFUSALS_PER_REPORT) {
    g.uBmpsPwrDownFailCnt = 0;
    Common_PostSendDebugInfoJob(3, g.uBmpsPwrDownFailReasons);
    ++gPwrSaveDownSeqStats.debugInfoJobs;
  }
}

// Polls `reg` every `pollUs` until (value & mask) == want, at most `boundUs`.
bool poll_reg(uint32_t reg, uint32_t mask, uint32_t want, uint32_t pollUs, uint32_t boundUs) {
  struct P {
    uint32_t reg, mask, want;
  } p{reg, mask, want};
  return hw_wait([](void* a) {
    const P& q = *static_cast<P*>(a);
    return (rd(q.reg) & q.mask) == q.want;
  }, &p, pollUs, boundUs);
}

void dxe_unpause(bool logUnpaused) {
  if (rd(PWRSAVE_REG_DXE_CSR) & kDxePause) {
    clear_bits(PWRSAVE_REG_DXE_CSR, kDxePause);
    poll_reg(PWRSAVE_REG_DXE_CSR, kDxePaused, 0, 1, kIdleWaitUs);
  } else if (logUnpaused) {
    cliLogPrintf(kLog, 2, "DXE in PAUSE state");
  }
}

// The failure ends, from the one named on: each runs the later ones.
enum class End { F5, F4, F3, F2, F0 };
struct Run {
  bool mutexTaken = false;
};

void fail(End from, uint32_t level, uint32_t reason, const Run& run) {
  PwrSaveGlobalCtx& g = gPwrSaveGlobalCtx;
  ++gPwrSaveDownSeqStats.rollbacks;
  gPwrSaveDownSeqStats.lastLevel = level;
  if (from <= End::F5) set_bits(PWRSAVE_REG_RXP_CFG, 0x20000001);
  if (from <= End::F4) dxe_unpause(true);
  if (from <= End::F3) {
    ra_StartPeriodicTimer();
    slmStartDiagTimer();
  }
  if (from <= End::F2) {
    wr(kRegHostIntrMask, g.uHostIntrMask);
    g.uPsFlags &= ~PS_FLAG_CHIP_POWERED_DOWN;
    PwrSaveUtility_ClearMacRegBits(kMtuBitsHold);
  }
  count_failure(reason);
  dxe_unpause(false);
  clear_bits(kRegMacPower, 0x1E0);
  if (run.mutexTaken) wr(PWRSAVE_REG_HW_MUTEX, PWRSAVE_HW_MUTEX_UP);
  g.uPsFlags2 &= ~PS_FLAG2_PWRDOWN_STARTED;
  PwrSave_SuppressRxpTim(0);
  const uint32_t token = PwrSaveUtility_EnterLock();
  if (g.uPsFlags & PS_FLAG_LINK_LOSS) {
    cliLogPrintf(kLog, 0, "PwrDwn: Enter Bmps Canceled");
    PwrSaveBmps_FwInDataPath(false);
    PwrSaveUtility_SetTimIntrArmBits(0);
    g.uPwrDownStep = 0;
  } else {
    g.uPwrDownStep = 0;
    const uint32_t run3 = (g.uPsFlags >> 3) & 0xFFFF;
    if (run3 >= kMaxFailRun) {
      cliLogPrintf(kLog, 0, "PwrDwn: Enter Bmps Failed");
      g.uPsFlags &= ~(0xFFFFu << 3);
    } else {
      g.uPsFlags = (g.uPsFlags & ~(0xFFFFu << 3)) | ((run3 + 1) & 0xFFFF) << 3;
    }
    CorexTimer_Start(&g.retryTimer, gHalFwConfig.retryPeriodMs, 0, 0, 1, PwrSave_RetryTimerHandler, nullptr);
  }
  wr(kRegDxeReset, 10);
  PwrSaveUtility_ExitLock(token);
  slmCoexResumeFromPowerDown(0);
  uint32_t avail = 0;
  if (!PwrSaveUtility_CheckBdPduIdle(0, &avail, 0) && (slmFwDataPathMask & (1u << SLM_FWDP_PS)) &&
      !(rd(kRegWq16Intr) & (1u << 16))) {
    cliLogPrintf(kLog, 0, "BMU WQ16 INT found inconsistent %x %x %d", rd(kRegWq16Intr), rd(kRegWq16Status), 16);
    slmHealthMonitor.wq16Inconsistent = 1;
  }
  PwrSave_SetPmuProgress(0xD0 + level);
}

// Returns the BDs of work queues 16, 14 and 3 to the free pool.
void drop_held_bds() {
  for (uint32_t wq : {16u, 14u, 3u}) {
    for (uint32_t n = halBmu_CmdReadWqNr(wq, __func__, __LINE__); n > 0; --n) {
      const uint32_t bd = halBmu_CmdReadWqPop(wq, __func__, __LINE__);
      if (bd == 0) break;
      slmRxWqReleaseBd(bd, __func__, __LINE__);
    }
  }
}

// The ADU address an entry's header names: a block (kind nibble 0xB) carries its kind
// in the top nibble and a flag in bit 0, which no address has.
uint32_t entry_address(uint32_t h) { return (h >> 28) == 0xB ? h & 0x0FFFFFFEu : h; }

// Calls fn(register, value word) for each single register entry of the re-init
// table (never past its 1024 words); a block entry's values one per register.
template <typename Fn>
void walk_register_entries(uint32_t* table, Fn fn) {
  uint32_t i = 0;
  while (i < kRestoreListWords) {
    const uint32_t h = table[i];
    if ((h >> 24) == 0xFF) return;
    const uint32_t nib = h >> 28;
    if (nib == 0x8) { ++i; continue; }
    if (nib == 0xA || (h & 1)) { i += nib == 0xB && i + 1 < kRestoreListWords ? 2 + (table[i + 1] & 0xFF) : 2; continue; }
    if (i + 1 >= kRestoreListWords) return;
    const uint32_t reg = halAdu_GetRegAddr(halGetMacContext(), entry_address(h));
    if (nib == 0xB) {
      const uint32_t n = table[i + 1] & 0xFF;
      for (uint32_t k = 0; k < n && i + 2 + k < kRestoreListWords; ++k) fn(reg + 4 * k, &table[i + 2 + k]);
      i += 2 + n;
      continue;
    }
    fn(reg, &table[i + 1]);
    i += 2;
  }
}

}  // namespace

// --- Helpers ------------------------------------------------------------------------------

uint32_t PwrSave_WaitIntrClear(uint32_t timeoutUs) {
  const uint64_t start = halSysTimerGetTicks();
  struct Wait {
    uint32_t reg, mask;
  };
  const Wait waits[3] = {{kRegHostIntr, gPwrSaveGlobalCtx.uHostIntrMask}, {kRegAdxeIntr, kAdxeMask},
                         {kRegDxeIntr, kDxeIntrMask}};
  for (uint32_t i = 0; i < 3; ++i) {
    uint32_t pending = rd(waits[i].reg) & waits[i].mask;
    while (pending) {
      const uint32_t spent = halSysTimerTicksToUs(halSysTimerGetTicks() - start);
      if (spent >= timeoutUs || !PwrSaveUtility_AllStaBssInPsState(BMPS_STATE_DOZE)) break;
      struct Step {
        uint32_t reg, mask, *pending;
      } s{waits[i].reg, waits[i].mask, &pending};
      hw_wait([](void* a) {
        Step& q = *static_cast<Step*>(a);
        *q.pending = rd(q.reg) & q.mask;
        return true;
      }, &s, 50, 50);
      pending = rd(waits[i].reg) & waits[i].mask;
    }
    if (pending) {
      if (i == 0) cliLogPrintf(kLog, 4, "PwrDwn: Host intr pending %08x", pending);
      if (i == 1) cliLogPrintf(kLog, 4, "@@PwrDwn: ADXE intr pending %08x mask=%08x", pending, kAdxeMask);
      return pending;
    }
  }
  return 0;
}

uint32_t PwrSave_IsDxeIdle(void) {
  return (rd(kRegDxeCh1Ctrl) & 8) && (rd(kRegDxeCh3Ctrl) & 8) && !(rd(kRegDxeQueues) & (1u << 2 | 1u << 9)) &&
                 !(rd(kRegDxeCh0Ctrl) & 1) && !(rd(kRegDxeCh4Ctrl) & 1)
             ? 1
             : 0;
}

uint32_t PwrSaveUtility_CheckBdPduIdle(uint32_t maxWaitUs, uint32_t* avail, uint32_t stableUs) {
  const uint32_t total = (rd(kRegBdTotal) >> 16) & 0x7FF;
  const uint64_t start = halSysTimerGetTicks();
  uint64_t idleSince = 0;
  bool idle = false;
  for (;;) {
    const uint32_t n = halBmu_CmdReadWqNr(0, __func__, __LINE__) + halBmu_CmdReadWqNr(27, __func__, __LINE__) +
                       halBmu_CmdReadWqNr(1, __func__, __LINE__);
    const uint32_t k = ((rd(kRegDxePfBd) >> 16) & 1) + ((rd(kRegDxePfPdu) >> 16) & 1);
    *avail = n;
    const uint64_t now = halSysTimerGetTicks();
    if (n + k >= total) {
      if (!idle) idleSince = now;
      idle = true;
    } else {
      idle = false;
    }
    if (!PwrSaveUtility_AllStaBssInPsState(BMPS_STATE_DOZE)) return 0;
    if (idle && halSysTimerTicksToUs(now - idleSince) >= stableUs) return 1;
    if (halSysTimerTicksToUs(now - start) >= maxWaitUs) return 0;
    hw_wait([](void*) { return false; }, nullptr, 50, 50);
  }
}

uint32_t PwrSave_SuppressRxpTim(uint32_t suppress) {
  PwrSaveGlobalCtx& g = gPwrSaveGlobalCtx;
  const uint32_t token = PwrSaveUtility_EnterLock();
  uint32_t r = 0;
  if (suppress) {
    if (PwrSave_IsPwrDownAllowed()) {
      wr(kRegRxpTim0, 0xCD7FFFFF);
      wr(kRegRxpTim1, 0xFFFFFFFF);
      PwrSaveUtility_SetTimIntrArmBits(0);
      g.uPsFlags |= PS_FLAG_RXP_TIM_SWAPPED;
    } else {
      r = 1;
    }
  } else {
    wr(kRegRxpTim0, g.uSavedRxpTim0);
    wr(kRegRxpTim1, g.uSavedRxpTim1);
    PwrSaveUtility_SetTimIntrArmBits(1);
    g.uPsFlags &= ~PS_FLAG_RXP_TIM_SWAPPED;
  }
  PwrSaveUtility_ExitLock(token);
  return r;
}

uint32_t PwrSave_FlushRpe(uint32_t timeoutUs) {
  bool ok = true;
  for (uint32_t i = 0; i < 8; ++i) {
    const uint32_t q = rd(kRegRpeQueue0 + 8 * i);
    if (!(q & 1)) continue;
    wr(kRegRpeFlush, ((q >> 9) & 0x3F) << 16 | ((q >> 1) & 0xFF) << 8 | 1);
    if (!poll_reg(kRegRpeFlush, 2, 0, 10, timeoutUs)) {
      cliLogPrintf(kLog, 2, "PwrDwn: RPE flushing");
      ok = false;
    }
  }
  return ok ? 1 : 0;
}

uint32_t PwrSave_IsMccPwrDownOk(uint32_t force) {
  for (uint8_t b = 0; b < SLM_NUM_BSS; ++b) {
    const tHalBssEntry* bss = halBssTableGetBssInfo(b);
    if (bss && (bss->flags & 1) && bss->ucSessionId == 2 && !force && !P2P_PowerDownHook(b)) return 0;
  }
  return 1;
}

void PwrSave_AccumHwCounters(void) {
  static constexpr uint32_t kRows[25][2] = {
      {0xFB082860, 19}, {0xFB082858, 17}, {0xFB08285C, 18}, {0xFB082884, 20}, {0xFB081804, 6},
      {0xFB081800, 5},  {0xFB202200, 8},  {0xFB202204, 9},  {0xFB08213C, 16}, {0xFB08248C, 1},
      {0xFB080858, 0},  {0xFB0820D0, 14}, {0xFB0820D4, 15}, {0xFB0820C8, 12}, {0xFB0820CC, 13},
      {0xFB0820C0, 10}, {0xFB0820C4, 11}, {0xFB082820, 21}, {0xFB082824, 22}, {0xFB082828, 23},
      {0xFB08187C, 7},  {0xFB0814CC, 24}, {0xFB080884, 2},  {0xFB08087C, 3},  {0xFB0808B8, 4}};
  uint32_t* words = static_cast<uint32_t*>(gPwrSaveGlobalCtx.pHwCounters);
  if (!words) words = gPwrSaveDownSeqStats.hwCounters;
  for (const auto& row : kRows) words[row[1]] += rd(row[0]);
}

uint32_t PwrSaveUtility_AduAddrToReg(uint32_t header) { return halAdu_GetRegAddr(halGetMacContext(), header); }

uint32_t* PwrSaveUtility_UpdateAduReinitTable(uint32_t* table) {
  PwrSaveGlobalCtx& g = gPwrSaveGlobalCtx;
  cliLogPrintf(kLog, 2, "PwrSaveUtility_UpdateAduReinitTable\n");
  const bool imps = (g.uPsFlags2 & PS_FLAG2_IMPS) != 0;
  bool roleTwo = false, otherRole = false;
  for (uint8_t b = 0; b < SLM_NUM_BSS; ++b) {
    const tHalBssEntry* bss = halBssTableGetBssInfo(b);
    if (!bss || !(bss->flags & 1)) continue;
    (bss->systemRole == 2 ? roleTwo : otherRole) = true;
  }
  uint32_t i = 0;
  uint32_t* current = nullptr;
  auto value_of = [&](uint32_t reg) -> uint32_t {
    switch (reg) {
      case 0xFB080920: return !imps && otherRole ? rd(reg) | 0x200000 | 0x80000 : rd(reg);
      case 0xFB080EB8: return imps ? rd(reg) : g.uHostIntrMask;
      case 0xFB0808F0: return imps ? rd(reg) : 0xFFFFFFFF;
      case 0xFB0808F4: return imps ? rd(reg) : 0xFF7FFEFF;
      case kRegMtuMask: return (imps ? gHalFwConfig.uSavedMtuMask : rd(reg)) | 0x3000818;
      case PWRSAVE_REG_RXP_CFG: return rd(reg) | (roleTwo ? 0x30000000u : 0x20000000u | 1u);
      case 0xFB080B20:
        if (!imps && (g.uPerWakeWord & 0x05050505)) return 416;
        return g.uSavedRxpIntrArm = rd(reg);
      case 0xFB081920: (void)rd(reg); return rd(0xFB081918);
      case kDxeCh0Desc: case kDxeCh1Desc: case kDxeCh3Desc: case kDxeCh4Desc: case 0xFB202440: case 0xFB2024C0:
      case PWRSAVE_REG_DXE_CSR: case 0xFB2050DC: case 0xFB202018: return *current;
      default: {
        const uint32_t v = rd(reg);
        if (reg >= 0x03000000 && reg <= 0x03001FFC) {
          wr(0xFB01501C, 1);
          wr(0xFB01501C, 0);
        }
        return v;
      }
    }
  };
  while (i < kRestoreListWords) {
    const uint32_t h = table[i];
    if ((h >> 24) == 0xFF) return &table[i];
    const uint32_t nib = h >> 28;
    if (nib == 0x8) { ++i; continue; }
    if (nib == 0xA) { i += 2; continue; }
    if (nib == 0xB && (h & 1)) {
      i += 2 + (i + 1 < kRestoreListWords ? (table[i + 1] & 0xFF) : 0);
      continue;
    }
    if (h & 1) { i += 2; continue; }
    const uint32_t reg = PwrSaveUtility_AduAddrToReg(entry_address(h));
    if (reg == 0) {
      // Keep what can be kept of the table for the crash dump, in a fixed area of
      // our own, then stop.
      PwrSaveAduReinitFault& f = gPwrSaveAduReinitFault;
      const uint32_t bytes = (i + 1) * 4 < sizeof f.copy ? (i + 1) * 4 : static_cast<uint32_t>(sizeof f.copy);
      std::memcpy(f.copy, table, bytes);
      f.valid = 1;
      f.size = bytes;
      f.position = i;
      ERR_FATAL_FILE(kLogSource, "WLAN fatal error - ADU Reinit", h, i, 0);
    }
    if (nib == 0xB) {
      if (i + 1 >= kRestoreListWords) break;
      const uint32_t n = table[i + 1] & 0xFF;
      for (uint32_t k = 0; k < n && i + 2 + k < kRestoreListWords; ++k) {
        const uint32_t r = reg + 4 * k;
        current = &table[i + 2 + k];
        table[i + 2 + k] = (r >= 0xFB081920 && r <= 0xFB08193C) ? ((void)rd(r), rd(0xFB081918)) : value_of(r);
      }
      i += 2 + n;
      continue;
    }
    if (i + 1 >= kRestoreListWords) break;
    current = &table[i + 1];
    table[i + 1] = value_of(reg);
    i += 2;
  }
  return &table[i < kRestoreListWords ? i : kRestoreListWords - 1];
}

uint32_t PwrSave_UpdateDxeRegList(uint32_t isImps) {
  PwrSaveGlobalCtx& g = gPwrSaveGlobalCtx;
  PwrSaveDownSeqStats& s = gPwrSaveDownSeqStats;
  uint32_t* table = const_cast<uint32_t*>(PwrSave_GetAduReinitTable());
  if (!table) return 0;
  // The DXE descriptor registers' saved values follow the channel state (bit 0
  // enabled, bit 3 masked, bit 5 descriptor pending).
  bool refused = false;
  auto rx_channel = [&](uint32_t reg, uint32_t ctrlReg, uint32_t alt, const char* what) {
    const uint32_t ctrl = rd(ctrlReg);
    if (!(ctrl & 1)) return rd(ctrl & 0x20 ? alt : reg);
    if (ctrl & 8) return rd(alt);
    cliLogPrintf(kLog, 2, "%s is enabled but not masked %x", what, ctrl);
    if (!isImps) refused = true;
    return rd(alt);
  };
  auto tx_channel = [&](uint32_t reg, uint32_t ctrlReg, uint32_t alt, const char* what) {
    const uint32_t ctrl = rd(ctrlReg);
    if (ctrl & 1) {
      cliLogPrintf(kLog, 2, "%s is enabled %x", what, ctrl);
      if (!isImps) refused = true;
      return rd(alt);
    }
    return rd(ctrl & 0x20 ? alt : reg);
  };
  walk_register_entries(table, [&](uint32_t reg, uint32_t* value) {
    if (refused) return;
    switch (reg) {
      case kDxeCh1Desc: *value = rx_channel(reg, kRegDxeCh1Ctrl, 0xFB202464, "CH1"); break;
      case kDxeCh3Desc: *value = rx_channel(reg, kRegDxeCh3Ctrl, 0xFB2024E4, "CH3"); break;
      case kDxeCh0Desc: *value = tx_channel(reg, kRegDxeCh0Ctrl, 0xFB202424, "CH0"); break;
      case kDxeCh4Desc: *value = tx_channel(reg, kRegDxeCh4Ctrl, 0xFB202524, "CH4"); break;
      default: return;
    }
    ++s.dxeListCases[isImps ? 1 : 0];
  });
  if (refused) return 36;
  if (g.uDxeListKey == gHalFwConfig.regListVersion) return 0;
  cliLogPrintf(kLog, 2, "UpdAdu");
  g.uDxeListKey = gHalFwConfig.regListVersion;
  uint32_t* end = PwrSaveUtility_UpdateAduReinitTable(table);
  if (g.uPsFlags2 & PS_FLAG2_ADU_REFRESH) {
    g.uPsFlags2 &= ~PS_FLAG2_ADU_REFRESH;
    const uint32_t start = gHalFwConfig.regRestoreTable;
    cliLogPrintf(kLog, 2, "StartAddr %x EndAddr %x", start, start + static_cast<uint32_t>(end - table) * 4);
  }
  return 0;
}

// --- Job 15 -------------------------------------------------------------------------------

uint32_t slmPsBmpsPwrDownSeq(void*) {
  PwrSaveGlobalCtx& g = gPwrSaveGlobalCtx;
  ++gPwrSaveDownSeqStats.jobs;
  PwrSave_SetPmuProgress(0xCA);
  uint8_t first = 2;
  for (uint8_t b = 0; b < SLM_NUM_BSS && first == 2; ++b) {
    const tHalBssEntry* e = halBssTableGetBssInfo(b);
    if (e && (e->flags & 1)) first = b;
  }
  if (first >= SLM_NUM_BSS) {
    cliLogPrintf(kLog, 2, "Invalid BssIdx");
    return 0;
  }
  tHalBssEntry* bss = halBssTableGetBssInfo(first);
  g.uBmpsPwrDownFailReasons = 0;
  const slmCoexBssRecord* coex = slmCoexGetBssRecord(slmCoex_getActiveSessionBssIdx());
  const uint8_t req = coex ? coex->pwrDownReq : 0, resume = coex ? coex->resume : 0;
  cliLogPrintf(kLog, 2, "Power Down Seq %d, %d", req, resume);
  // 1. Coexistence keeps the chip up.
  if (req == 1 && resume == 0) {
    cliLogPrintf(kLog, 2, "Power Down suppressed by Coex");
    g.uPwrDownStep = 0;
    wr(kRegDxeChan0, kDxeChan0Run);
    wr(kRegDxeChan4, kDxeChan4Run);
    PwrSaveBmps_CheckBcnMissAll(0);
    count_failure(0x2);
    return 0;
  }
  // 2-3. The state of the request.
  g.uPsFlags2 |= PS_FLAG2_PWRDOWN_STARTED;
  if (g.uPwrDownInDown) {
    cliLogPrintf(kLog, 2, "PWR DWN in DWN");
    g.uPwrDownStep = 0;
    PwrSave_SetPmuProgress(0xD1);
    return 0;
  }
  if (g.uPwrDownStep == 0) {
    cliLogPrintf(kLog, 0, "pwr down failed");
    slmCoexResumeFromPowerDown(0);
    count_failure(0x4);
    PwrSave_SetPmuProgress(0xD2);
    return 0;
  }
  if (g.uPwrDownStep != PWRSAVE_PWRDOWN_REQUESTED) {
    cliLogPrintf(kLog, 0, "PwrDwn: FATAL ERROR it should never happen");
    return 0;
  }
  // 4. Step 3 begins.
  if (g.uPsFlags & PS_FLAG_NO_PWRDOWN) {
    PwrSaveUtility_SetTimIntrArmBits(1);
    enable_tim_sources();
    g.uPwrDownStep = 0;
    count_failure(0x8);
    return 0;
  }
  wr(kRegDxeChan0, kDxeChan0Run);
  wr(kRegDxeChan4, kDxeChan4Run);
  PwrSave_UpdateDpuRouting(bss);
  PwrSaveUtility_SetTimIntrArmBits(1);
  enable_tim_sources();
  Run run;
  // 5. Refusals before any hardware change.
  if (PwrSaveBmps_CheckBcnMissAll(1)) {
    cliLogPrintf(kLog, 0, "BCN Miss");
    return fail(End::F0, 3, 0x10, run), 0;
  }
  if (PwrSaveBmps_CheckMaxBcnMissInNextWakeup()) {
    cliLogPrintf(kLog, 2, "Dont Powerdown until Beacon is received");
    return fail(End::F0, 0, 0, run), 0;
  }
  if (g.uPsFlags & PS_FLAG_NO_PWRDOWN) {
    g.uPwrDownStep = 0;
    set_bits(kRegMtuMask, kMtuBitsNoPwrDown);
    cliLogPrintf(kLog, 0, "No pwr down");
    count_failure(0x20);
    return 0;
  }
  if (g.bRingState) return fail(End::F0, 4, 0x40, run), 0;
  if (!PwrSave_IsPwrDownAllowed()) {
    g.uPsFlags |= PS_FLAG_PWRDOWN_REFUSED;
    return fail(End::F0, 5, 0x80, run), 0;
  }
  // 6. The hardware mutex.
  {
    const uint32_t token = PwrSaveUtility_EnterLock();
    const uint32_t m = rd(PWRSAVE_REG_HW_MUTEX);
    if ((m & 0xFF) != ((m >> 8) & 0xFF)) {
      wr(PWRSAVE_REG_HW_MUTEX, m);
      PwrSaveUtility_ExitLock(token);
      return fail(End::F2, 6, 0x100, run), 0;
    }
    if ((m & 0xFF) == 7) {
      wr(PWRSAVE_REG_HW_MUTEX, PWRSAVE_HW_MUTEX_DOWN);
      run.mutexTaken = true;
    }
    PwrSaveUtility_ExitLock(token);
  }
  // 7-9. Interrupts, buffers, the TIM swap, the DXE, the permission and P2P.
  if (PwrSave_WaitIntrClear(kIdleWaitUs)) return fail(End::F0, 7, 0x200, run), 0;
  uint32_t stable = 0;
  if (rd(kRegDpuTx) > g.uTxCntIdleThresh) {
    stable = uint32_t{gHalFwConfig.idleWaitMs} * 1000;
    PwrSaveUtility_SetBssPsCtrlBit18(1);
  }
  set_bits(kRegMacPower, 0x1E0);
  uint32_t avail = 0;
  if (!PwrSaveUtility_CheckBdPduIdle(kIdleWaitUs, &avail, stable)) return fail(End::F0, 8, 0x400, run), 0;
  if (PwrSave_SuppressRxpTim(1)) return fail(End::F0, 9, 0x800, run), 0;
  if (!PwrSave_IsDxeIdle()) return fail(End::F0, 10, 0x1000, run), 0;
  if (!PwrSave_IsPwrDownAllowed()) {
    g.uPsFlags |= PS_FLAG_PWRDOWN_REFUSED;
    return fail(End::F0, 5, 0x2000, run), 0;
  }
  if (!PwrSave_IsMccPwrDownOk(0)) return fail(End::F0, 11, 0x4000, run), 0;
  // 10. The firmware in the data path, the RPE flushed.
  PwrSaveBmps_FwInDataPath(true);
  if (!PwrSave_FlushRpe(1000)) return fail(End::F2, 12, 0x8000, run), 0;
  if (!PwrSaveUtility_CheckBdPduIdle(0, &avail, 0)) return fail(End::F2, 8, 0x10000, run), 0;
  // 11. The receive path stopped.
  slmCoexSuspendForPowerDown();
  g.uPsFlags |= PS_FLAG_CHIP_POWERED_DOWN;
  set_bits(kRegMtuMask, kMtuBitsHold);
  wr(kRegRpeStop, 0x11);
  if (!poll_reg(kRegRpeStop, 0x11, 0, 10, kIdleWaitUs)) return fail(End::F2, 12, 0x8000, run), 0;
  // 12. Interrupts again, the job queue, the host interrupts masked.
  if (PwrSave_WaitIntrClear(0)) return fail(End::F2, 7, 0x20000, run), 0;
  if (!PwrSaveUtility_IsSlmJobQueueEmpty()) return fail(End::F2, 13, 0x40000, run), 0;
  wr(kRegHostIntrMask, 0);
  if (PwrSave_WaitIntrClear(0)) return fail(End::F2, 7, 0x80000, run), 0;
  // 13. The periodic work stopped; the two adaptive receive thresholds go back to
  // their defaults, which the chip keeps while it is down.
  ra_StopPeriodicTimer();
  ath_WriteDefaultThresholds();
  ath_setDefaultCs20();
  slmStopDiagTimer();
  if (!PwrSaveUtility_CheckBdPduIdle(0, &avail, 0)) return fail(End::F3, 8, 0x100000, run), 0;
  if (!PwrSaveUtility_IsSlmJobQueueEmpty()) return fail(End::F3, 13, 0x200000, run), 0;
  halIntrEnable(60, 0, 0);
  // 14. The DXE paused, under the lock to the end.
  const uint32_t token = PwrSaveUtility_EnterLock();
  if (!PwrSave_IsDxeIdle()) {
    PwrSaveUtility_ExitLock(token);
    return fail(End::F3, 10, 0, run), 0;
  }
  set_bits(PWRSAVE_REG_DXE_CSR, kDxePause);
  if (!poll_reg(PWRSAVE_REG_DXE_CSR, kDxePaused, kDxePaused, 1, kIdleWaitUs)) {
    PwrSaveUtility_ExitLock(token);
    return fail(End::F4, 0, 0, run), 0;
  }
  if (!PwrSaveUtility_CheckBdPduIdle(0, &avail, 0)) {
    PwrSaveUtility_ExitLock(token);
    return fail(End::F4, 8, 0, run), 0;
  }
  if (!PwrSave_IsDxeIdle()) {
    PwrSaveUtility_ExitLock(token);
    return fail(End::F4, 10, 0, run), 0;
  }
  // 15. BET's hardware state saved and cleared, the DXE register list.
  const uint32_t savedBet = rd(PWRSAVE_REG_BET);
  clear_bits(PWRSAVE_REG_BET, 0x700);
  if (PwrSave_UpdateDxeRegList(0)) {
    PwrSaveUtility_ExitLock(token);
    wr(PWRSAVE_REG_BET, savedBet);
    return fail(End::F5, 14, 0x400000, run), 0;
  }
  clear_bits(PWRSAVE_REG_RXP_CFG, 1);
  // 16. The last checks.
  auto late_fail = [&](uint32_t level, uint32_t reason) {
    PwrSaveUtility_ExitLock(token);
    wr(PWRSAVE_REG_BET, savedBet);
    fail(End::F5, level, reason, run);
    return 0u;
  };
  if (!PwrSave_IsPwrDownAllowed()) return late_fail(5, 0x800000);
  if (!PwrSaveUtility_IsSlmJobQueueEmpty()) {
    cliLogPrintf(kLog, 2, "resch:Job");
    return late_fail(13, 0x1000000);
  }
  if (!PwrSaveUtility_RearmAllNtbttTimers()) {
    cliLogPrintf(kLog, 2, "resch:reset ntbtt timer");
    return late_fail(15, 0x2000000);
  }
  // 17. Flags raised meanwhile. The no-power-down flag alone rolls back as well
  // (level 5, reason 0x20): returning here would leave the host interrupts masked,
  // the TIM registers swapped and the DXE paused.
  g.uPwrDownStep = 0;
  if (g.uPsFlags & PS_FLAG_PWRDOWN_REFUSED) return late_fail(5, 0x4000000);
  if (g.uPsFlags & PS_FLAG_LINK_LOSS) return late_fail(3, 0x8000000);
  if (g.uPsFlags & PS_FLAG_NO_PWRDOWN) return late_fail(5, 0x20);
  // 18. Commit.
  gPwrSaveStats.retryExpiries = 0;
  g.uPsFlags &= ~((0xFFFFu << 3) | PS_FLAG_NO_PWRDOWN);
  CorexTimer_StopAll();
  halIntrDisable(28, 0, 0);
  PwrSaveUapsd_ResetToPm1Mode(0);
  PwrSaveUtility_ClearBssPsCounter();
  ++gPwrSaveDownSeqStats.pwrDowns;
  PwrSave_AccumHwCounters();
  // 19. BET.
  PwrSaveBssPsInfo& p = *PwrSave_GetBssPsInfo(first);
  if (savedBet & 0x700) {
    p.uBssPsCtrl &= ~BSS_PS_CTRL_BET_OFF;
    PwrSaveUtility_ClearSleptIntervals();
    PwrSaveBmps_BetOn(1, bss);
  } else if (p.uBssPsCtrl & BSS_PS_CTRL_BET_OFF) {
    PwrSaveBmps_BetOff(1);
  }
  // 20. The MAC's last steps.
  halPlatformClkRegsWrite(1, 15);
  hw_wait([](void*) { return false; }, nullptr, 10, 10);
  wr(kRegMtuMask, 0xFFFFFFFF);
  wr(kRegMacPower, 0x7FF);
  clear_bits(0xFB080CBC, 1u << 4);
  wr(0xFB080800, (rd(0xFB080800) & ~(1u | 1u << 2 | 1u << 8)) | 1u << 11);
  set_bits(0xFB0808D0, 1);
  clear_bits(0xFB0808D0, 1);
  clear_bits(0xFB080800, 1u << 11);
  set_bits(0xFB080CBC, 1u << 4);
  if (!poll_reg(kRegTpeIdle, 1, 0, 10, kIdleWaitUs)) ++gPwrSaveDownSeqStats.tpeBusy;
  // 21. Every buffer back.
  if (!PwrSaveUtility_CheckBdPduIdle(2000, &avail, 0)) {
    drop_held_bds();
    hw_wait([](void*) { return false; }, nullptr, 5, 5);
    if (!PwrSaveUtility_CheckBdPduIdle(0, &avail, 0))
      ERR_FATAL_FILE(kLogSource,
                     "slmPsBmpsPwrDownSeq : BD/PDUs not idle after clearing up the BD/PDUs from WQ16 ,WQ14 and a "
                     "delay of 5us",
                     avail, 0, 0);
  }
  // 22. The BTQM.
  if (!poll_reg(kRegBtqmStatus, 0xF, 0, 1, 5000))
    cliLogPrintf(kLog, 1, "slmpsbmpsPwrDownseq : BTQM Status reg not idle for 5msec proceed");
  // 23. Down.
  hw_wait([](void*) { return false; }, nullptr, 3, 3);
  PwrSave_TideLinkEvent(bss, 7);
  PwrSaveUtilityPwrDownProcedures(2);
  PwrSaveUtility_SetTimIntrArmBits(1);
  cliLogPrintf(kLog, 2, "FDWN");
  PwrSaveUtility_ExitLock(token);
  pm_pfal_event_hook(1, 0);
  cliLogPrintf(kLog, 2, "EBPS");
  g.uBmpsPwrDownFailCnt = 0;
  g.uBmpsPwrDownFailReasons = 0;
  PwrSave_SetPmuProgress(0xCB);
  return 0;
}
