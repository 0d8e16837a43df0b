// The WLAN core's BMPS and nTBTT power-down and power-up: the collapse handshake,
// the TSF save and restore, the ADU's replay of the register re-init table, the
// power votes, the wake-up event sequence and the statistics of every step.
#include "pwrsave_chip.h"

#include <cstring>
#include <initializer_list>

#include "chip_io.h"
#include "cli_log.h"
#include "hal_ath.h"
#include "hal_clock.h"
#include "hal_core.h"
#include "hal_intr_regs.h"
#include "hal_llstats.h"
#include "hal_phy.h"
#include "hal_ps.h"
#include "hal_ra_core.h"
#include "hal_ra_tables.h"
#include "hal_rate_table.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "hal_util.h"
#include "hw_wait.h"
#include "pm.h"
#include "pwrsave_adu_table.h"
#include "pwrsave_beacon.h"
#include "pwrsave_bmps_tsf.h"
#include "pwrsave_bss.h"
#include "pwrsave_dma.h"
#include "pwrsave_engine.h"
#include "pwrsave_lock.h"
#include "pwrsave_ntbtt.h"
#include "pwrsave_rssi.h"
#include "pwrsave_uapsd.h"
#include "pwrsave_slm_msgs.h"
#include "slm_coex.h"
#include "slm_p2p.h"
#include "slm_common.h"
#include "slm_main.h"
#include "slm_callees.h"
#include "wconn_util.h"
#include "wlan_mtp.h"
#include "wlan_util_io.h"

// Takes the WLAN core down for one of several sleep types and brings it back with its registers,
// timers and memory restored. PwrSaveUtilityPwrDownProcedures saves the TSFs, drops the collapse
// request, casts a power vote and sets uPwrDownInDown. Power-up goes through
// PwrSaveUtility_WlanChipPwrUp or, for IMPS, PwrSaveUtilityPwrUpProceduresImps; both act on that
// flag and clear it once the core is back. Type 2 also sets bNtbttWake, without which the wake-up
// event sequence returns at once. The snapshots in gPwrSaveChip and gPwrSaveCmem link the two
// halves, so a power-up relies on what the last power-down stored.
PwrSaveHwEventRing psHwEventLog;
PwrSaveChipPwrStats gPwrSaveChipPwrStats;
PwrSaveChipOn gPwrSaveChipOn = {0, 0, 0, 0, -1, 0, {}, {}, {}};
PwrSaveChipSave gPwrSaveChip;
PwrSaveCmemSave gPwrSaveCmem;

namespace {

constexpr uint32_t kLog = 4;
constexpr const char* kLogSource = "pwrsave_chip.cpp";
constexpr uint32_t kRegHwStaBase = 0xFB080140;
constexpr uint32_t kHwStaBytes = 88;
constexpr uint32_t kRegTsf1CmpLo = 0xFB081598, kRegTsf1CmpHi = 0xFB08159C, kRegBcnIntv = 0xFB0815A8;
constexpr uint32_t kRegAduCtrl = 0xFB2050DC;
constexpr uint32_t kRegRfVersion = 0xFB000010;
constexpr uint32_t kRegRxpIntrArm = 0xFB080B20, kRegBetEvents = 0xFB080B24, kRegRxpFilt = 0xFB080920;
constexpr uint32_t kRegMtuMask = 0xFB08008C;
constexpr uint32_t kDxeEnabled = 0xA000;
constexpr uint32_t kProgressBmps = 0xCE, kProgressNtbtt = 0xCF;
constexpr uint32_t kSampled[4] = {0xFB080EB4, 0xFB080FB0, 0xFB08040C, 0xFB080488};
// Rows are indexed by the bandwidth code from PwrSaveUtility_GetLowestBssBwMode, 0 to 4. The first
// column is the vote word before latency and chain bits are added, the second the vote's argument.
// Code 1 with the chain inactive votes from kRxOnly[1], 0x10002D93, but still takes its argument,
// 0xFFFF, from here.
constexpr uint32_t kActive[5][2] = {
    {0x10002D33, 3}, {0x10002DB3, 0xFFFF}, {0x10002D33, 0xFFFF}, {0x10002DB3, 0xFFFF}, {0x10002E33, 3}};
constexpr uint32_t kRxOnly[5] = {0x10002D13, 0x10002D93, 0x10002D13, 0x10002D93, 0x10002E13};

uint64_t read64(uint32_t lo, uint32_t hi) {
  const uint32_t l = WLAN_Util_RegRead(lo);
  return uint64_t{WLAN_Util_RegRead(hi)} << 32 | l;
}
void write64(uint32_t lo, uint32_t hi, uint64_t v) {
  WLAN_Util_RegWrite(lo, static_cast<uint32_t>(v));
  WLAN_Util_RegWrite(hi, static_cast<uint32_t>(v >> 32));
}

// Bit 0 of flags marks an entry in use. Absent and unused entries both come back as null, so
// callers need a single test.
const tHalBssEntry* valid_bss(uint8_t b) {
  const tHalBssEntry* bss = halBssTableGetBssInfo(b);
  return bss && (bss->flags & 1) ? bss : nullptr;
}
tHalBssEntry* valid_bss_mut(uint8_t b) {
  tHalBssEntry* bss = halBssTableGetBssInfo(b);
  return bss && (bss->flags & 1) ? bss : nullptr;
}
bool in_ps(const PwrSaveBssPsInfo& p) { return (p.uBssPsFlags & BSS_PS_BMPS) != 0; }

uint32_t chain_bits() { return phyGetChainMode() ? PWRSAVE_VOTE_CHAIN_DUAL : PWRSAVE_VOTE_CHAIN_SINGLE; }

void cast_vote(uint32_t word, uint32_t arg) {
  // The word and argument are recorded before the call, so the statistics show the vote even if
  // the call does not return.
  gPwrSaveChipPwrStats.lastVote = word;
  gPwrSaveChipPwrStats.lastVoteArg = arg;
  pm_vote_power_mode(word, arg);
}


// The collapse handshake: bit 10 of 0xFB21C03C follows bit 9. The hardware must
// answer; one that does not within the bound stops the firmware naming the register.
void collapse_handshake(bool up) {
  // Only the request bit changes; the rest of the register is written back as read. Raising waits
  // for the acknowledge bit to read 1, dropping waits for it to read 0.
  uint32_t v = WLAN_Util_RegRead(PWRSAVE_REG_COLLAPSE);
  v = up ? v | PWRSAVE_COLLAPSE_REQ : v & ~PWRSAVE_COLLAPSE_REQ;
  WLAN_Util_RegWrite(PWRSAVE_REG_COLLAPSE, v);
  HW_WAIT_OR_FATAL(kLogSource, "PwrSave: no collapse acknowledge in reg 0x%x within %d us", PWRSAVE_REG_COLLAPSE,
                   ((WLAN_Util_RegRead(PWRSAVE_REG_COLLAPSE) & PWRSAVE_COLLAPSE_ACK) != 0) == up, 1,
                   PWRSAVE_COLLAPSE_WAIT_US);
}

// The ADU replays the register re-init table; the firmware waits for its done bit
// (5 us apart), bounded, then fatal naming the register.
void start_adu_reinit() {
  PwrSave_HwEvent(PWRSAVE_EV_ADU_START);
  // The table address has to be in place before the start register is written, since that write
  // sets the replay going. The core must already be powered, so both power-up paths call this
  // after core_power_up.
  WLAN_Util_RegWrite(PWRSAVE_REG_ADU_TABLE, gHalFwConfig.regRestoreTable);
  WLAN_Util_RegWrite(PWRSAVE_REG_ADU_START, 1);
  HW_WAIT_OR_FATAL(kLogSource, "PwrSave: ADU re-init not done in reg 0x%x within %d us", PWRSAVE_REG_ADU_STATUS,
                   (WLAN_Util_RegRead(PWRSAVE_REG_ADU_STATUS) & PWRSAVE_ADU_DONE) != 0, 5, PWRSAVE_ADU_WAIT_US);
}

// Milliseconds between two system-timer readings (19.2 MHz), across a wrap.
uint32_t ticks_ms(uint64_t a, uint64_t b) {
  // At 19.2 MHz a millisecond is 19200 ticks, and the division drops the remainder: 48000 ticks
  // give 2 ms.
  return static_cast<uint32_t>((b >= a ? b - a : ~uint64_t{0} - (a - b)) / 19200);
}

void chip_on_at(uint64_t t) {
  PwrSaveChipOn& c = gPwrSaveChipOn;
  c.pwrUpTick = t;
  // A slot outside 0 to 3, such as -1, gets no start stamp; the power-down accounting applies the
  // same test before it charges time to a slot.
  if (c.slot >= 0 && c.slot < 4) c.slotStart[c.slot] = t;
  c.chipOff = 0;
  c.chipOn = 1;
}

void restore_mtu_timer() {
  // Computes the timer from the saved value plus all the time since ullPwrDownTick2, not from the
  // register. Running it again later is therefore harmless: a timer saved at 5000 us is written as
  // 8000 after 3000 us, and as 9000 if repeated 1000 us after that.
  const uint64_t us = halSysTimerTicksToUs(halSysTimerGetTicks() - gPwrSaveChip.ullPwrDownTick2);
  write64(PWRSAVE_REG_MTU_TIMER_LO, PWRSAVE_REG_MTU_TIMER_HI, gPwrSaveChip.ullSavedMtuTimer + us);
}

uint8_t* trace_record() { return gPwrSaveGlobalCtx.psTrace[gPwrSaveGlobalCtx.psTraceIndex % PWRSAVE_TRACE_RECORDS].bytes; }
void trace_put64(uint32_t at, uint64_t v) {
  // An offset whose eight bytes would run past the byte array goes to the record's tsf field
  // instead, so the write stays inside the record.
  if (at + 8 <= sizeof(PwrSaveTraceRecord::bytes)) std::memcpy(trace_record() + at, &v, 8);
  else gPwrSaveGlobalCtx.psTrace[gPwrSaveGlobalCtx.psTraceIndex % PWRSAVE_TRACE_RECORDS].tsf = v;
}

}  // namespace

void PwrSave_HwEvent(uint32_t code) {
  PwrSaveHwEventRing& r = psHwEventLog;
  // The index moves before the write, so it names the newest record, and from a zeroed ring the
  // first event lands in slot 1. After a full turn the oldest record is overwritten.
  r.index = (r.index + 1) % PWRSAVE_HW_EVENT_RING;
  r.rec[r.index] = {halSysTimerGetTicks(), code};
}

uint64_t PwrSave_ReadTsf1(void) { return read64(PWRSAVE_REG_TSF1_LO, PWRSAVE_REG_TSF1_HI); }

// --- Queries and setters ------------------------------------------------------------------

uint32_t PwrSaveUtility_IsSlmJobQueueEmpty(void) {
  return WCONN_Util_IsQueueEmpty(gWlanMtpCtx.workloop, WLANMTP_PRI_SLM_JOB) ? 1 : 0;
}

uint32_t PwrSaveUtility_IsHwMutexHeld(uint32_t* owner) {
  // The low byte is the owner, and the values 0 and 1 both count as not held. The raw byte is
  // handed back either way, and owner may be null.
  const uint32_t byte = WLAN_Util_RegRead(PWRSAVE_REG_HW_MUTEX) & 0xFF;
  if (owner) *owner = byte;
  return byte > 1 ? 1 : 0;
}

void PwrSaveUtility_ReleaseHwMutex(uint32_t release) {
  if (release) WLAN_Util_RegWriteAlt(PWRSAVE_REG_HW_MUTEX, 0x100);
}

// Has to run before the first power-up that needs the routine; while the pointer is null,
// core_power_up does nothing.
void PwrSaveUtility_InitChipPwrUpHook(void) { gPwrSaveChip.pfnCorePwrUp = halGetPwrUpRoutine(); }

namespace {
// The HAL's core power-up routine, when the start-up kept one.
void core_power_up() {
  if (gPwrSaveChip.pfnCorePwrUp) gPwrSaveChip.pfnCorePwrUp();
}
}  // namespace

// A single valid BSS that is not a station, is not in power save or is in another state makes the
// answer 0. With no valid BSS the loop finds no objection and the answer is 1.
uint32_t PwrSaveUtility_AllStaBssInPsState(uint32_t state) {
  for (uint8_t b = 0; b < SLM_NUM_BSS; ++b) {
    const tHalBssEntry* bss = valid_bss(b);
    if (!bss) continue;
    const PwrSaveBssPsInfo* p = PwrSave_GetBssPsInfo(b);
    if (!PwrSave_IsStaRole(bss->systemRole) || !p || !in_ps(*p) || p->bmpsState != state) return 0;
  }
  return 1;
}

void PwrSaveUtility_SetBssPsCtrlBit18(uint32_t on) {
  for (uint8_t b = 0; b < SLM_NUM_BSS; ++b) {
    if (!valid_bss(b)) continue;
    PwrSaveBssPsInfo& p = *PwrSave_GetBssPsInfo(b);
    // Only bit 0 of the argument counts, so passing 2 clears bit 18 just as 0 does. The other
    // control bits are kept.
    p.uBssPsCtrl = (p.uBssPsCtrl & ~(1u << 18)) | (on & 1) << 18;
  }
}

uint32_t PwrSaveUtility_IsBcnFilterActive(void) {
  // A running scan overrides the per-BSS state, so the wake-up sequence then leaves the receive
  // filter and BET alone.
  if (gPwrSaveGlobalCtx.uPsFlags2 & PS_FLAG2_SCAN_RUNNING) return 0;
  for (uint8_t b = 0; b < SLM_NUM_BSS; ++b) {
    const tHalBssEntry* bss = valid_bss(b);
    const PwrSaveBssPsInfo* p = PwrSave_GetBssPsInfo(b);
    if (bss && PwrSave_IsStaRole(bss->systemRole) && in_ps(*p) && (p->uBssPsFlags & BSS_PS_BCN_WAIT)) return 1;
  }
  return 0;
}

void PwrSaveUtility_StopBcnWaitTimers(void) {
  for (uint8_t b = 0; b < SLM_NUM_BSS; ++b) {
    const tHalBssEntry* bss = valid_bss(b);
    PwrSaveBssPsInfo* p = PwrSave_GetBssPsInfo(b);
    // Timers of a BSS that is not a station in power save keep running.
    if (bss && PwrSave_IsStaRole(bss->systemRole) && in_ps(*p)) CorexTimer_Stop(&p->ntbttBcnMissTimer);
  }
}

void PwrSaveUtility_ClearBssPsCounter(void) {
  for (uint8_t b = 0; b < SLM_NUM_BSS; ++b)
    if (valid_bss(b)) PwrSave_GetBssPsInfo(b)->ullBcnTsfReserved = 0;
}

void PwrSaveUtility_ClearSleptIntervals(void) {
  // Invalid entries are cleared too, unlike in the neighbouring walks, so a BSS set up later
  // starts from zero.
  for (uint8_t b = 0; b < SLM_NUM_BSS; ++b) PwrSave_GetBssPsInfo(b)->uSleptLiSum = 0;
}

uint32_t PwrSaveUtility_GetLowestBssBwMode(void) {
  uint32_t lowest = 0xFF;
  for (uint8_t b = 0; b < SLM_NUM_BSS; ++b) {
    const tHalBssEntry* bss = valid_bss(b);
    if (!bss) continue;
    // Clamping at 4 keeps the result within the five-row vote tables: a cbState of 7 counts as 4.
    // The start value 0xFF can't be a real code, so it still standing after the loop means that no
    // BSS was valid, and 0 is returned.
    const uint32_t code = bss->cbState > 4 ? 4u : bss->cbState;
    if (code < lowest) lowest = code;
  }
  if (lowest != 0xFF) return lowest;
  cliLogPrintf(kLog, 2, "\n No valid BSS. Setting BW to WLAN2_4_20 \n");
  return 0;
}

void PwrSaveUtility_WordFill(uint32_t* dst, uint8_t value, uint32_t bytes) {
  // Multiplying by 0x01010101 copies the byte into all four positions, so 0xAB becomes 0xABABABAB.
  // Only whole words are written: a length of 10 fills 8 bytes and leaves the last 2 untouched.
  const uint32_t word = value * 0x01010101u;
  for (uint32_t i = 0; i < bytes / 4; ++i) dst[i] = word;
}

uint32_t PwrSaveUtility_IsLowPowerImageBcnEligible(void) {
  for (uint8_t b = 0; b < SLM_NUM_BSS; ++b) {
    const tHalBssEntry* bss = valid_bss(b);
    if (!bss) continue;
    // Sessions other than 0 and 2 rule the low-power base out. Session 2 passes only when it is
    // not waiting for its first beacon, has not started power save and has no PM1 exchange in
    // progress. No valid BSS counts as eligible.
    if (bss->ucSessionId != 0 && bss->ucSessionId != 2) return 0;
    if (bss->ucSessionId == 2) {
      const PwrSaveBssPsInfo& p = *PwrSave_GetBssPsInfo(b);
      if (P2P_IsWaitingFirstBeacon(b) || (p.uBssPsFlags & BSS_PS_STARTED) || (p.bPm1InProgress & 1)) return 0;
    }
  }
  return 1;
}

// --- Power-down ---------------------------------------------------------------------------

void PwrSaveUtilityPwrDownProcedures(uint32_t type) {
  PwrSaveChipPwrStats& s = gPwrSaveChipPwrStats;
  PwrSaveChipSave& c = gPwrSaveChip;
  PwrSaveGlobalCtx& g = gPwrSaveGlobalCtx;
  tHalMacContext* pMac = halGetMacContext();
  for (uint32_t i = 0; i < 4; ++i) s.sampled[i] = WLAN_Util_RegRead(kSampled[i]);
  cliLogPrintf(kLog, 2, "PowerDownType %u", type);
  const uint64_t t0 = halSysTimerGetTicks();
  // The two arrays are ordered differently: type 2 counts in pwrDowns[2] but stamps
  // lastPwrDownTick[1], and type 3 counts in pwrDowns[1] but stamps lastPwrDownTick[2]. Type 4 is
  // counted without a tick.
  switch (type) {
    case 1: ++s.pwrDowns[0]; s.lastPwrDownTick[0] = t0; break;
    case 2: ++s.pwrDowns[2]; s.lastPwrDownTick[1] = t0; break;
    case 3: ++s.pwrDowns[1]; s.lastPwrDownTick[2] = t0; break;
    case 4: ++s.pwrDowns[3]; break;
    default: ++s.otherTypes; break;
  }
  s.lastType = type;

  // The saves, the vote and the flag change form one locked section, which
  // PwrSaveUtility_WlanChipPwrUp also takes, so a power-up through it can't see a half-made
  // snapshot. The on-time accounting comes after the lock is released.
  const uint32_t token = PwrSaveUtility_EnterLock();
  const uint32_t staBase = WLAN_Util_RegRead(kRegHwStaBase);
  const uint32_t staBytes = uint32_t{halUtil_GetNumHwStationsSupported(pMac)} * kHwStaBytes;
  // Zeroes the hardware station table a word at a time. Each station takes 88 bytes, or 22 words,
  // so 10 stations mean 220 writes.
  for (uint32_t i = 0; i < staBytes / 4; ++i) WLAN_Util_RegWrite(staBase + 4 * i, 0);
  phyUpdateChainCtrlRegs(1);
  collapse_handshake(false);
  // The tick is read right beside the TSFs because the restore adds the time since this tick to
  // the saved values. Work placed between these reads would shift the restored TSFs by its own
  // duration.
  c.ullPwrDownTick = halSysTimerGetTicks();
  c.ullSavedTsf1 = read64(PWRSAVE_REG_TSF1_LO, PWRSAVE_REG_TSF1_HI);
  c.ullSavedTsf3 = read64(PWRSAVE_REG_TSF3_LO, PWRSAVE_REG_TSF3_HI);
  // The MTU timer and its tick are saved as a pair and must be replaced together. Type 3 leaves
  // both alone, and since restore_mtu_timer counts from the paired tick, the older pair still
  // yields the right time.
  if (type == 1 || type == 2) {
    c.ullPwrDownTick2 = c.ullPwrDownTick;
    c.ullSavedMtuTimer = read64(PWRSAVE_REG_MTU_TIMER_LO, PWRSAVE_REG_MTU_TIMER_HI);
  }
  if (gPwrSaveAduSlots.tsf1Lo) *gPwrSaveAduSlots.tsf1Lo = WLAN_Util_RegRead(kRegTsf1CmpLo);
  if (gPwrSaveAduSlots.tsf1Hi) *gPwrSaveAduSlots.tsf1Hi = WLAN_Util_RegRead(kRegTsf1CmpHi);
  // A null slot pointer is skipped. The interval's low 16 bits are dropped, so 0x12340064 is
  // stored as 0x12340000; the wake-up sequence fills them in from the BSS's beacon interval.
  if (gPwrSaveAduSlots.bcnIntv) *gPwrSaveAduSlots.bcnIntv = WLAN_Util_RegRead(kRegBcnIntv) & 0xFFFF0000u;
  // WLAN interrupts go off before the core does, and the power-up paths turn them on again only
  // after the ADU has replayed the registers.
  halDisableCcuWlanFiq();
  if (type == 1 || type == 2) halWlanPwrDownNoLog();
  // Both power-up paths test this flag. Without it the IMPS path would count the wake as spurious
  // and return, and the other would skip the core power-up.
  g.uPwrDownInDown = 1;

  uint32_t vote = 0;
  const uint32_t bw = PwrSaveUtility_GetLowestBssBwMode();
  const bool chainActive = phyIsChainActive(bw >= 2 ? 1 : 0) == 1;
  // The low-power base needs both the matching firmware image and a set of BSSs that allows it;
  // otherwise the ordinary base is used.
  const uint32_t base =
      gHalFwConfig.lowPowerImage == 1 && PwrSaveUtility_IsLowPowerImageBcnEligible() ? PWRSAVE_VOTE_BASE_LPI
                                                                                      : PWRSAVE_VOTE_BASE;
  if (type == 2) {
    // Only this type arms the wake-up event sequence; after a type 3 sleep the core and TSFs come
    // back without it.
    g.bNtbttWake = 1;
    vote = base + PWRSAVE_VOTE_LOW_LATENCY + chain_bits() + (chainActive ? 0 : PWRSAVE_VOTE_RX_ONLY);
    PwrSave_HwEvent(PWRSAVE_EV_VOTE2);
    PwrSave_SetPmuProgress(kProgressBmps);
  } else if (type == 3) {
    slmCoexNotifyPowerDown();
    vote = base + PWRSAVE_VOTE_LOW_LATENCY + chain_bits();
    pm_pfal_event_hook(1, 0);
    const uint64_t now = halSysTimerGetTicks();
    // On entry the field holds a tick reading, on exit the ticks elapsed since it, so it needs a
    // fresh stamp before the next type 3 power-down.
    s.ntbttAwakeTicks = now - s.ntbttAwakeTicks;
    cliLogPrintf(kLog, 2, "<--------BD Slptick %u Diff %d", static_cast<uint32_t>(now),
                 static_cast<int32_t>(s.ntbttAwakeTicks));
    PwrSave_SetPmuProgress(kProgressNtbtt);
    PwrSave_HwEvent(PWRSAVE_EV_VOTE3);
  } else if (type == 1) {
    // CMEM is copied while the core is still powered, ahead of the vote that lets it go down. No
    // other type takes a copy.
    PwrSaveUtility_SaveCmem();
    vote = PWRSAVE_VOTE_IMPS + PWRSAVE_VOTE_HIGH_LATENCY + chain_bits();
    PwrSave_HwEvent(PWRSAVE_EV_VOTE1);
  }
  cast_vote(vote, 0xFFFF);
  halCcu_ClearWlanIntr(pMac);
  WLAN_Util_RegWrite(PWRSAVE_REG_HW_MUTEX, PWRSAVE_HW_MUTEX_DOWN);
  WLAN_Util_RegWrite(kRegAduCtrl, 0);
  ++s.completed;
  PwrSaveUtility_ExitLock(token);

  PwrSaveChipOn& on = gPwrSaveChipOn;
  on.chipOff = 1;
  on.chipOn = 0;
  on.pwrDownTick = halSysTimerGetTicks();
  cliLogPrintf(kLog, 4, "PwrSaveUtilityPwrDownProcedures: Total ChipPowerOn before addition time %u", on.totalOnMs);
  cliLogPrintf(kLog, 4, "PwrSaveUtilityPwrDownProcedures: ChipPowerDownTime %u", static_cast<uint32_t>(on.pwrDownTick));
  cliLogPrintf(kLog, 4, "PwrSaveUtilityPwrDownProcedures: ChipPowerup time %u", static_cast<uint32_t>(on.pwrUpTick));
  // Charges the stretch from the last power-up to now: up at tick 1920000 and down at 3840000 adds
  // 100 ms.
  on.totalOnMs += ticks_ms(on.pwrUpTick, on.pwrDownTick);
  cliLogPrintf(kLog, 2, "PwrSaveUtilityPwrDownProcedures: Total ChipPowerOn time after delta addition  %u", on.totalOnMs);
  cliLogPrintf(kLog, 2, "PwrSaveUtilityPwrDownProcedures: current channel index %u", static_cast<uint32_t>(on.slot));
  if (on.slot >= 0 && on.slot < 4) {
    const uint32_t k = static_cast<uint32_t>(on.slot);
    on.slotEnd[k] = on.pwrDownTick;
    cliLogPrintf(kLog, 2, "PwrSaveUtilityPwrDownProcedures on time before is %u", on.slotOnMs[k]);
    // The slot's own start is used rather than the power-up tick, so the slot's share is measured
    // separately from the chip total.
    const uint32_t delta = ticks_ms(on.slotStart[k], on.slotEnd[k]);
    cliLogPrintf(kLog, 2, "PwrSaveUtilityPwrDownProcedures: start time %u", static_cast<uint32_t>(on.slotStart[k]));
    cliLogPrintf(kLog, 2, "PwrSaveUtilityPwrDownProcedures: end time %u", static_cast<uint32_t>(on.slotEnd[k]));
    cliLogPrintf(kLog, 2, "PwrSaveUtilityPwrDownProcedures: deltaChannelOnTime %u", delta);
    on.slotOnMs[k] += delta;
    cliLogPrintf(kLog, 2, "PwrSaveUtilityPwrDownProcedures on time after is %u", on.slotOnMs[k]);
  }
}

// --- Power-up -----------------------------------------------------------------------------

void PwrSaveUtility_BmpsChipPwrUpCore(void) {
  PwrSaveGlobalCtx& g = gPwrSaveGlobalCtx;
  const uint32_t bw = PwrSaveUtility_GetLowestBssBwMode();
  // While the power-up vote is in progress this flag makes PwrSaveUtility_WlanChipPwrUp skip the
  // core power-up, so one already under way is not started a second time.
  gPwrSaveChip.bChipPwrUpBusy = 1;
  const bool chainActive = phyIsChainActive(bw >= 2 ? 1 : 0) == 1;
  // The index moves first, so the TSF restore that follows in the same power-up adds its value to
  // this record. The old contents are cleared because the ring reuses records.
  g.psTraceIndex = (g.psTraceIndex + 1) % PWRSAVE_TRACE_RECORDS;
  PwrSaveTraceRecord& r = g.psTrace[g.psTraceIndex];
  r.bytes[9] = 0;
  r.bytes[PWRSAVE_TRACE_CODE_BYTE] = 0;
  std::memset(r.bytes + 12, 0, 8);
  std::memset(r.bytes + 40, 0, 8);
  r.tsf = 0;
  const uint64_t start = halSysTimerGetTicks();
  std::memcpy(r.bytes + 20, &start, 8);  // the start tick
  if (bw < 5) {
    const uint32_t word = chainActive ? kActive[bw][0] : kRxOnly[bw];
    cast_vote(word + PWRSAVE_VOTE_LOW_LATENCY + chain_bits(), kActive[bw][1]);
  }
  const uint64_t voted = halSysTimerGetTicks();
  std::memcpy(r.bytes + 28, &voted, 8);  // the tick after the vote
  gPwrSaveChip.bChipPwrUpBusy = 0;
  // The vote has to come first, as it asks for the power mode the core needs to run in. The flag
  // stays set here; the caller clears it after the TSFs are restored.
  if (g.uPwrDownInDown == 1) core_power_up();
  gPwrSaveChipPwrStats.lastBmpsPwrUpTick = halSysTimerGetTicks();
  halCcu_ClearWlanIntr(halGetMacContext());
  start_adu_reinit();
  phyUpdateChainCtrlRegs(0);
  (void)WLAN_Util_RegRead(kRegRfVersion);
  ++gPwrSaveChipPwrStats.bmpsPwrUps;
  halEnableCcuWlanFiq();
}

void PwrSaveUtility_RestoreTsfAfterPwrDown(void) {
  // If any of bits 8 to 10 is set, nothing below happens: no TSF or MTU timer write, no collapse
  // request and no sleep statistics.
  if (WLAN_Util_RegRead(PWRSAVE_REG_BET) & 0x700) return;
  PwrSaveChipSave& c = gPwrSaveChip;
  write64(PWRSAVE_REG_TSF1_LO, PWRSAVE_REG_TSF1_HI, c.ullSavedTsf1);
  write64(PWRSAVE_REG_TSF3_LO, PWRSAVE_REG_TSF3_HI, c.ullSavedTsf3);
  // The saved value goes back without the time slept; the later restore_mtu_timer call replaces it
  // with the advanced one.
  write64(PWRSAVE_REG_MTU_TIMER_LO, PWRSAVE_REG_MTU_TIMER_HI, c.ullSavedMtuTimer);
  collapse_handshake(true);
  const uint64_t now = halSysTimerGetTicks();
  // The sleep is measured after the collapse request has been acknowledged, so that wait is
  // included. With 192000 ticks slept, 10000 us are added, and a TSF1 that reads back as 1000000
  // is written as 1010000.
  const uint64_t slept = now - c.ullPwrDownTick;
  gPwrSaveChipPwrStats.sleptTicks = slept;
  gPwrSaveChipPwrStats.sleptTotalTicks += slept;
  const uint64_t us = halSysTimerTicksToUs(slept);
  const uint64_t tsf1 = read64(PWRSAVE_REG_TSF1_LO, PWRSAVE_REG_TSF1_HI) + us;
  write64(PWRSAVE_REG_TSF1_LO, PWRSAVE_REG_TSF1_HI, tsf1);
  trace_put64(40, tsf1);
  const uint64_t tsf3 = read64(PWRSAVE_REG_TSF3_LO, PWRSAVE_REG_TSF3_HI) + us;
  WLAN_Util_RegWrite(PWRSAVE_REG_TSF3_LO, static_cast<uint32_t>(tsf3));
  WLAN_Util_RegWriteAlt(PWRSAVE_REG_TSF3_HI, static_cast<uint32_t>(tsf3 >> 32));
}

// --- CMEM and the IMPS power-up -----------------------------------------------------------

namespace {
uint8_t* cmem() {
  const uint32_t a = WLAN_Util_PhysToVirt(PWRSAVE_CMEM_BASE);
  // Returns null when the region is not mapped, and save and restore then do nothing.
  return chip_ram_mapped(a, PWRSAVE_CMEM_BYTES) ? static_cast<uint8_t*>(chip_to_host(a, PWRSAVE_CMEM_BYTES)) : nullptr;
}
}  // namespace

void PwrSaveUtility_SaveCmem(void) {
  const uint8_t* src = cmem();
  if (!src) return;
  std::memcpy(gPwrSaveCmem.bytes, src, PWRSAVE_CMEM_BYTES);
  // The flag is set only after a full copy, and it is what allows the restore to write.
  gPwrSaveGlobalCtx.uPsFlags |= PS_FLAG_CMEM_SAVED;
}

// Only a saved copy goes back: a power-up without one leaves CMEM as it is.
void PwrSaveUtility_RestoreCmem(void) {
  uint8_t* dst = cmem();
  if (!dst || !(gPwrSaveGlobalCtx.uPsFlags & PS_FLAG_CMEM_SAVED)) return;
  std::memcpy(dst, gPwrSaveCmem.bytes, PWRSAVE_CMEM_BYTES);
  // Clearing the flag makes the copy good for one restore, so a later power-up can't put old
  // contents over newer ones.
  gPwrSaveGlobalCtx.uPsFlags &= ~PS_FLAG_CMEM_SAVED;
}

void PwrSaveUtilityPwrUpProceduresImps(void) {
  PwrSaveGlobalCtx& g = gPwrSaveGlobalCtx;
  PwrSaveChipPwrStats& s = gPwrSaveChipPwrStats;
  tHalMacContext* pMac = halGetMacContext();
  // With no power-down outstanding, the call is only counted. Going on would replay the registers
  // and load old TSFs into a running core.
  if (!g.uPwrDownInDown) {
    ++s.impsSpuriousPwrUps;
    return;
  }
  PwrSave_HwEvent(PWRSAVE_EV_IMPS_PWRUP);
  const uint32_t bw = PwrSaveUtility_GetLowestBssBwMode();
  // This path votes the active word even when the chain is inactive, and adds the high-latency
  // part where the BMPS path adds the low-latency one.
  if (bw < 5) cast_vote(kActive[bw][0] + PWRSAVE_VOTE_HIGH_LATENCY + chain_bits(), kActive[bw][1]);
  PwrSaveUtility_RestoreCmem();
  core_power_up();
  const uint64_t now = halSysTimerGetTicks();
  s.lastImpsPwrUpTick = now;
  chip_on_at(now);
  gHalLlRadio.startingCcaBusy = WLAN_Util_RegRead(PWRSAVE_REG_CCA_BUSY);
  cliLogPrintf(kLog, 2, "PwrSaveUtilityPwrUpProceduresImps: ChipPowerUpTime %u", static_cast<uint32_t>(now));
  cliLogPrintf(kLog, 2, "PwrSaveUtilityPwrUpProceduresImps: StartingCCABusyTimeVal %u", gHalLlRadio.startingCcaBusy);
  halCcu_ClearWlanIntr(pMac);
  start_adu_reinit();
  phyUpdateChainCtrlRegs(0);
  (void)WLAN_Util_RegRead(kRegRfVersion);
  halEnableCcuWlanFiq();
  PwrSaveUtility_RestoreTsfAfterPwrDown();
  PwrSave_HwEvent(PWRSAVE_EV_ADU_POLL);
  halAdu_PollInitDone(pMac);
  PwrSave_HwEvent(PWRSAVE_EV_ADU_DONE);
  // Needs to follow the TSF restore, which has just written the MTU timer without the time slept.
  restore_mtu_timer();
  const uint32_t csr = WLAN_Util_RegRead(PWRSAVE_REG_DXE_CSR);
  // An unexpected DMA control value is logged and counted, and the power-up carries on.
  if (csr != kDxeEnabled) {
    cliLogPrintf(kLog, 2, "ImpsPwrUp: RWLAN_DXE_0_DMA_CSR_REG:%0x", csr);
    s.impsDxeCsr = csr;
    ++s.impsDxeCsrCnt;
  }
  cliLogPrintf(kLog, 2,
               "ImpsPwrUp:RWLAN_DXE_0_CH0_LST_DESCL_REG = 0x%xRWLAN_DXE_0_CH0_DESCL_REG = 0x%x"
               "RWLAN_DXE_0_CH4_LST_DESCL_REG = 0x%xRWLAN_DXE_0_CH4_DESCL_REG = 0x%x"
               "RWLAN_DXE_0_CH1_LST_DESCL_REG = 0x%xRWLAN_DXE_0_CH1_DESCL_REG = 0x%x"
               "RWLAN_DXE_0_CH3_LST_DESCL_REG = 0x%xRWLAN_DXE_0_CH3_DESCL_REG = 0x%x",
               WLAN_Util_RegRead(0xFB202424), WLAN_Util_RegRead(0xFB20241C), WLAN_Util_RegRead(0xFB202524),
               WLAN_Util_RegRead(0xFB20251C), WLAN_Util_RegRead(0xFB202464), WLAN_Util_RegRead(0xFB20245C),
               WLAN_Util_RegRead(0xFB2024E4), WLAN_Util_RegRead(0xFB2024DC));
  (void)WLAN_Util_RegRead(0xFB80001C);
  (void)WLAN_Util_RegRead(0xFB080090);
  WLAN_Util_RegWrite(PWRSAVE_REG_HW_MUTEX, PWRSAVE_HW_MUTEX_UP);
  // Cleared near the end, once registers, TSFs and timer are back, which makes a repeated call
  // count as spurious.
  g.uPwrDownInDown = 0;
  halRate_UpdateTpeRateTable(pMac, 0, 0x112);
  ++s.impsPwrUps;
  cliLogPrintf(kLog, 2,
               "ImpsPwrUp: RWLAN_DXE_0_DMA_CSR_REG = 0x%xRWLAN_DXE_0_PF_BD_REG = 0x%xRWLAN_DXE_0_PF_PDU_REG = 0x%x",
               WLAN_Util_RegRead(PWRSAVE_REG_DXE_CSR), WLAN_Util_RegRead(0xFB202050), WLAN_Util_RegRead(0xFB202054));
  slmCoexResumeFromPowerDown(1);
  slmStartDiagTimer();
}

void PwrSaveUtility_WlanChipPwrUp(void) {
  PwrSaveGlobalCtx& g = gPwrSaveGlobalCtx;
  const uint32_t token = PwrSaveUtility_EnterLock();
  pm_pfal_event_hook(1, 1);
  PwrSave_HwEvent(PWRSAVE_EV_PWRUP);
  // A chip that is already up, or whose power-up vote is in progress, skips the core work, but the
  // event sequence below is still called.
  if (g.uPwrDownInDown && !gPwrSaveChip.bChipPwrUpBusy) {
    cliLogPrintf(kLog, 2, "->XX");
    chip_on_at(halSysTimerGetTicks());
    cliLogPrintf(kLog, 4, "PwrSaveUtility_WlanChipPwrUp: ChipPowerUpTime %u",
                 static_cast<uint32_t>(gPwrSaveChipOn.pwrUpTick));
    PwrSaveUtility_BmpsChipPwrUpCore();
    PwrSave_HwEvent(PWRSAVE_EV_CORE_UP);
    PwrSaveUtility_RestoreTsfAfterPwrDown();
    // The flag must outlast the two calls above, because the core power-up routine runs only while
    // it is 1.
    g.uPwrDownInDown = 0;
    PwrSave_HwEvent(PWRSAVE_EV_TSF_RESTORED);
  }
  PwrSaveUtilityWlanWakeUpEventSeq(1);
  PwrSave_HwEvent(PWRSAVE_EV_PWRUP_DONE);
  PwrSaveUtility_ExitLock(token);
}

void PwrSaveUtilityWlanWakeUpEventSeq(uint32_t afterPowerUp) {
  PwrSaveGlobalCtx& g = gPwrSaveGlobalCtx;
  // Only a type 2 power-down arms this, and the end of the sequence disarms it, so a second call
  // for the same sleep does nothing.
  if (g.bNtbttWake != 1) return;
  // Here 2 means none found yet. The valid BSS with the lowest index supplies the beacon interval,
  // early-wake time and TSF used below.
  uint8_t first = 2;
  for (uint8_t b = 0; b < SLM_NUM_BSS && first == 2; ++b)
    if (valid_bss(b)) first = b;
  if (first >= SLM_NUM_BSS) return;
  tHalBssEntry* bss = valid_bss_mut(first);
  PwrSaveBssPsInfo& p = *PwrSave_GetBssPsInfo(first);
  tHalMacContext* pMac = halGetMacContext();
  const uint32_t bw = PwrSaveUtility_GetLowestBssBwMode();
  // Only a caller that may just have powered the core up waits for the ADU; the register work
  // below depends on the replay being complete.
  if (afterPowerUp == 1) {
    PwrSave_HwEvent(PWRSAVE_EV_ADU_POLL);
    halAdu_PollInitDone(pMac);
    PwrSave_HwEvent(PWRSAVE_EV_ADU_DONE);
  }
  restore_mtu_timer();
  const uint32_t csr = WLAN_Util_RegRead(PWRSAVE_REG_DXE_CSR);
  if (csr != kDxeEnabled) {
    gPwrSaveChipPwrStats.wakeDxeCsr = csr;
    ++gPwrSaveChipPwrStats.wakeDxeCsrCnt;
  }
  WLAN_Util_RegWrite(PWRSAVE_REG_DXE_CSR, WLAN_Util_RegRead(PWRSAVE_REG_DXE_CSR) | 1);
  // Stations that slept with beacon filtering get filter bit 21 cleared and BET turned off.
  if (PwrSaveUtility_IsBcnFilterActive()) {
    WLAN_Util_RegWrite(kRegRxpFilt, WLAN_Util_RegRead(kRegRxpFilt) & ~(1u << 21));
    PwrSaveBmps_BetOff(0);
  }
  if (bw < 5) cast_vote(kActive[bw][0] + PWRSAVE_VOTE_LOW_LATENCY + chain_bits(), kActive[bw][1]);
  PwrSaveUtility_RestoreRxpTimRegs();
  phyRestoreRegistersOnWakeup(pMac);
  PwrSaveUtility_StopBcnWaitTimers();
  // Either of bits 7 and 8 marks the wake as early, and it is recorded with the early-wake time
  // the BSS was using.
  if (WLAN_Util_RegRead(kRegBetEvents) & (3u << 7))
    PwrSaveBmps_RecordEarlyWake(bss, 0, static_cast<uint8_t>(p.uEarlyWakeMs));
  PwrSaveBmps_UpdateTelescopicLi(PwrSave_GetBssTsf(halBssTableGetBssInfo(first)), 1, 0, bss);
  halRate_UpdateTpeRateTable(pMac, 0, 0x112);
  // The saved arm bits are ORed in, so sources armed since the wake stay armed.
  WLAN_Util_RegWrite(kRegRxpIntrArm, WLAN_Util_RegRead(kRegRxpIntrArm) | g.uSavedRxpIntrArm);
  for (uint32_t src : {0x36u, 0x45u, 0x37u, 0x46u}) halIntrEnable(src, 0, 0);
  WLAN_Util_RegWrite(PWRSAVE_REG_RXP_CFG, WLAN_Util_RegRead(PWRSAVE_REG_RXP_CFG) | 0x20000003u);
  ra_ResetStaState();
  halIntrEnable(0x1C, 0, 0);
  ++gPwrSaveChipPwrStats.wakeUps;
  g.uPerWakeWord = 0;
  gPwrSaveChipPwrStats.wakeTsf1 = PwrSave_ReadTsf1();
  g.uPsFlags &= ~PS_FLAG_CHIP_POWERED_DOWN;
  PwrSaveUtility_ClearMacRegBits(0x1010818);
  slmCoexResumeFromPowerDown(1);
  ra_PostUpdateJob();
  ra_StartPeriodicTimer();
  phyPsWakeHook(pMac, 0);
  slmStartDiagTimer();
  PwrSaveUtility_ResumeQuietProcessing();
  PwrSaveUapsd_ReInitDynWmmPsOperation(0);
  PwrSaveUapsd_ReInitDynWmmPsOperation(1);
  // Completes the register whose low half was dropped at power-down: 0x12340000 with an interval
  // of 100 becomes 0x12340064.
  WLAN_Util_RegWrite(kRegBcnIntv, (WLAN_Util_RegRead(kRegBcnIntv) & 0xFFFF0000u) | bss->beaconInterval);
  WLAN_Util_RegWrite(kRegMtuMask, WLAN_Util_RegRead(kRegMtuMask) & ~0x2000000u);
  WLAN_Util_RegWrite(PWRSAVE_REG_HW_MUTEX, PWRSAVE_HW_MUTEX_UP);
  // The sequence is disarmed only after the registers are restored and the mutex register holds
  // its up value.
  g.bNtbttWake = 0;
  g.uPsFlags2 &= ~PS_FLAG2_PWRDOWN_STARTED;
  PwrSave_HwEvent(PWRSAVE_EV_WAKE_DONE);
  // The wake-up form: the stations' queues back, the P2P session's power-up hook.
  PwrSaveUapsd_ResetToPm1Mode(1);
}
