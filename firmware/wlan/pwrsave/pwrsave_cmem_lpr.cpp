// The WLAN client of the low-power mode: registration with the power manager, the
// shared record's fill before the mode and its read-back after it, the exit event's
// handler on the "MTP" workloop, the jump-to-DDR log and the debug print of the
// low-power image's WLAN log.
#include "pwrsave_cmem_lpr.h"

#include <cstring>

#include "chip_io.h"
#include "cli_log.h"
#include "hal_clock.h"
#include "hal_core.h"
#include "hal_named_only.h"
#include "hal_phy.h"
#include "hal_ps.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "kvt_pm_timer.h"
#include "phy_rf_config.h"
#include "pwrsave_adu_table.h"
#include "pwrsave_bss.h"
#include "pwrsave_chip.h"
#include "pwrsave_engine.h"
#include "pwrsave_lock.h"
#include "pwrsave_ntbtt.h"
#include "slm_coex.h"
#include "pwrsave_timer.h"
#include "pwrsave_txptrn.h"
#include "slm_common.h"
#include "slm_main.h"
#include "ubsp.h"
#include "ubsp_wlan.h"
#include "wlan_mtp.h"
#include "wlan_util_io.h"

// Carries the WLAN power-save state into the low-power image's shared record and back out again.
// The enter callback gives valid BSSs consecutive slots and packs their state; the exit callback
// unpacks the same slots through the slot-to-BSS map that enter filled, so enter has to run first.
// Exit masks the WLAN IRQ and FIQ. For an early wake it then unmasks at once; for other reasons it
// triggers an event whose handler finishes the wake-up on the workloop and unmasks there. The
// record pointer, map, event handle, counters and jump log are shared through gCmemLpr.
CmemLprState gCmemLpr;

namespace {

constexpr uint32_t kLog = CLI_LOG_MODULE_PWRSAVE;
constexpr uint32_t kErr = 2, kInfo = 4;
constexpr uint32_t kExitEventAttr = 0x10;
constexpr uint8_t kNoBss = 0xFF;
// Subtracted from the wake lead before hand-over, so the record carries the distance above this
// base: a lead of 2500 is stored as 500.
constexpr uint32_t kWakeLeadBase = 2000;
// The power-save word the start-up sets to 2000 and nothing changes afterwards.
constexpr uint32_t kPsWord = 2000;
constexpr uint8_t kSlotTable[3] = {52, 54, 55};
constexpr uint32_t kRegMacIntrEnable = 0xFB080E48;
constexpr uint32_t kRegRfVersion = 0xFB000010;
constexpr uint32_t kEvExit = 20, kEvPhyRestore = 21, kEvWakeSeq = 22;
constexpr uint32_t kRoleSta = 3, kRoleP2pClient = 6;

void put8(uint8_t* p, uint32_t at, uint32_t v) { p[at] = static_cast<uint8_t>(v); }
// The multi-byte helpers go through memcpy because record offsets need not be aligned for the
// type. Values are stored in the CPU's own byte order, and put16 drops everything above bit 15 of
// its argument.
void put16(uint8_t* p, uint32_t at, uint32_t v) {
  const uint16_t x = static_cast<uint16_t>(v);
  std::memcpy(p + at, &x, 2);
}
void put32(uint8_t* p, uint32_t at, uint32_t v) { std::memcpy(p + at, &v, 4); }
void put64(uint8_t* p, uint32_t at, uint64_t v) { std::memcpy(p + at, &v, 8); }
uint8_t get8(const uint8_t* p, uint32_t at) { return p[at]; }
uint16_t get16(const uint8_t* p, uint32_t at) {
  uint16_t v;
  std::memcpy(&v, p + at, 2);
  return v;
}
uint32_t get32(const uint8_t* p, uint32_t at) {
  uint32_t v;
  std::memcpy(&v, p + at, 4);
  return v;
}
uint64_t get64(const uint8_t* p, uint32_t at) {
  uint64_t v;
  std::memcpy(&v, p + at, 8);
  return v;
}
// Takes n bits of v starting at bit lo: bits(0x1234, 4, 8) is 0x123 & 0xFF = 0x23. n has to stay
// below 32, since 1u << 32 is undefined.
uint32_t bits(uint32_t v, uint32_t lo, uint32_t n) { return v >> lo & ((1u << n) - 1); }
// The inverse of bits(): it masks first and shifts second, so an oversized value loses its high
// bits instead of spilling into the neighbouring field. place(0x1F, 10, 4) keeps 0xF and gives
// 0x3C00.
uint32_t place(uint32_t v, uint32_t lo, uint32_t n) { return (v & ((1u << n) - 1)) << lo; }

// The shared record from the low-power image's allocator: the same block for the
// client on every call.
uint8_t* allocate_record() {
  // An address of 0 is taken as no block and becomes nullptr, which the callers test before they
  // touch the record.
  const uint32_t at = ubsp_cmem_alloc(CMEM_LPR_RECORD_BYTES, UBSP_CMEM_ID_WLAN);
  return at ? static_cast<uint8_t*>(chip_to_host(at, CMEM_LPR_RECORD_BYTES)) : nullptr;
}
// The context handed in by the power manager or the workloop wins; the pointer kept in gCmemLpr
// stands in when that context is null. The result can still be null, so callers check it.
uint8_t* record_of(void* record) { return record ? static_cast<uint8_t*>(record) : gCmemLpr.pCmemRecord; }
uint8_t* slot_of(uint8_t* record, uint32_t slot) { return record + CMEM_LPR_SLOT0 + CMEM_LPR_SLOT_BYTES * slot; }

// A table entry counts only while bit 0 of its flags is set; a missing entry and an unset bit both
// give nullptr.
const tHalBssEntry* valid_bss(uint8_t b) {
  const tHalBssEntry* bss = halBssTableGetBssInfo(b);
  return bss && (bss->flags & 1) ? bss : nullptr;
}

// Host pointers mean nothing to the low-power image, so they are translated first. A null pointer,
// or one with no chip address, goes over as 0.
uint32_t chip_address(const void* host) {
  uint32_t a = 0;
  return host && host_to_chip(host, &a) ? a : 0;
}

// The four saved chain-control words of the PHY, in the record's order.
uint32_t* chain_words[4] = {&pttPhyRecord.saved044, &pttPhyRecord.saved120, &pttPhyRecord.saved124,
                            &pttPhyRecord.savedExtra};

// The element filter in the low-power image's form: the beacon interval it must see,
// no capability check, the watched element ids in both bitmaps and one entry each.
void save_ie_filter(uint8_t* s, const PwrSaveBssPsInfo& p, uint16_t beaconInterval) {
  // The area is cleared first because the bitmaps below are built by OR; element ids left from an
  // earlier hand-over would otherwise stay watched.
  std::memset(s + CMEM_LPR_S_IE_FILTER, 0, CMEM_LPR_S_IE_FILTER_BYTES);
  put16(s, UB_CAP_IGNORE, 0xFFFF);
  put16(s, UB_BI_SEEN, beaconInterval);
  // The count is held to the smaller of the two table sizes, so neither the source array nor the
  // record's entry area is overrun. Entries beyond that are dropped without a log.
  uint32_t n = p.uBcnIeFilterCount < PWRSAVE_IE_FILTER_ENTRIES ? p.uBcnIeFilterCount : PWRSAVE_IE_FILTER_ENTRIES;
  if (n > UB_MON_SLOTS) n = UB_MON_SLOTS;
  put16(s, UB_MON_COUNT, n);
  for (uint32_t e = 0; e < n; ++e) {
    const PwrSaveIeFilterEntry& f = p.aBcnIeFilter[e];
    // One bit per element id, 8 ids to a byte: id 221 lands in byte 27 (221 / 8), bit 5 (221 % 8).
    s[UB_MON_BITMAP + f.id / 8] = static_cast<uint8_t>(s[UB_MON_BITMAP + f.id / 8] | 1u << (f.id % 8));
    s[UB_EXPECT_BITMAP + f.id / 8] = static_cast<uint8_t>(s[UB_EXPECT_BITMAP + f.id / 8] | 1u << (f.id % 8));
    uint8_t* entry = s + UB_MON_ENTRIES + e * UB_MON_ENTRY_BYTES;
    entry[0] = f.id;
    // An entry is 18 bytes: id, number of checks, then four bytes each of offsets, values, ignore
    // masks and learned values. The number of checks is capped at 4 because those arrays hold four
    // bytes.
    entry[1] = f.checks < 4 ? f.checks : 4;
    std::memcpy(entry + 2, f.offset, 4);
    std::memcpy(entry + 6, f.value, 4);
    std::memcpy(entry + 10, f.ignoreMask, 4);
    std::memcpy(entry + 14, f.learned, 4);
  }
}

// The text is passed as an argument to "%s", so a percent sign in it is printed and not read as a
// format.
void log_line(const char* text) { cliLogPrintf(kLog, kErr, "%s", text); }

}  // namespace

// --- Registration -------------------------------------------------------------------------

namespace {
// These adapters fit the WLAN functions to the callback table's signatures and drop the second
// argument. Init receives a pointer to the context so that it can store the record there; enter
// and exit receive the context itself.
void init_cb(void** context, void*) { WLAN_PS_CmemInitLPR(context); }
void enter_cb(void* context, void*) { WLAN_PS_CmemEnterLPR(context); }
void exit_cb(void* context, void*) { WLAN_PS_CmemExitLPR(context); }
}  // namespace

void WLAN_PS_RegisterLPRCallbacks(void) {
  CmemLprState& c = gCmemLpr;
  cliLogPrintf(kLog, kErr, "WLAN_PS_RegisterLPRCallbacks");
  // Static, so the pointer given to the power manager stays valid after this function returns.
  // Only the init, enter and exit entries are filled.
  static const pm_ubsp_client_cb table = {init_cb, nullptr, enter_cb, nullptr, exit_cb, nullptr};
  pm_register_ubsp_client(0, &table);
  c.pCmemRecord = allocate_record();
  if (c.pCmemRecord) std::memset(c.pCmemRecord, 0, CMEM_LPR_RECORD_BYTES);
  // An event left from an earlier registration is destroyed before a new one is made, so
  // registering again does not leak the handle. The handle and the added flag are then reset,
  // which leaves a consistent state if the creation below fails.
  if (c.hWLLpwrExitEvent) DALSYS_DestroyObject(c.hWLLpwrExitEvent);
  c.hWLLpwrExitEvent = nullptr;
  c.bExitEventAdded = 0;
  if (DALSYS_EventCreate(kExitEventAttr, &c.hWLLpwrExitEvent, &c.exitEventObj) != DAL_SUCCESS) {
    c.hWLLpwrExitEvent = nullptr;
    cliLogPrintf(kLog, kErr, "WLAN_PS_RegisterLPRCallbacks: Failed to Create hWLLpwrExitEvent");
    return;
  }
  if (DALSYS_AddEventToWorkLoop(gWlanMtpCtx.workloop, slmPsLpwrExitIndHandler, c.pCmemRecord, c.hWLLpwrExitEvent,
                                nullptr) != DAL_SUCCESS) {
    cliLogPrintf(kLog, kErr, "WLAN_PS_RegisterLPRCallbacks: Failed to Add hWLLpwrExitEvent to MTP Workloop");
    return;
  }
  // Set only once the workloop has accepted the event. The deregistration uses it to decide
  // whether there is anything to remove from the workloop.
  c.bExitEventAdded = 1;
  cliLogPrintf(kLog, kInfo, "WLAN_PS_RegisterLPRCallbacks: hWLLpwrExitEvent Object created successfully ");
}

void WLAN_PS_DeRegisterLPRCallbacks(void) {
  CmemLprState& c = gCmemLpr;
  cliLogPrintf(kLog, kErr, "WLAN_PS_DeRegisterLPRCallbacks");
  // Registering an all-null table takes the callbacks out. This comes before the record is cleared
  // and the event destroyed, so the pieces they use go away after them.
  static const pm_ubsp_client_cb none = {};
  pm_register_ubsp_client(0, &none);
  if (c.pCmemRecord) std::memset(c.pCmemRecord, 0, CMEM_LPR_RECORD_BYTES);
  if (c.hWLLpwrExitEvent) {
    // The event leaves the workloop before it is destroyed, so the workloop is not left waiting on
    // a dead handle. A failure in either step is logged and the teardown goes on.
    if (c.bExitEventAdded &&
        DALSYS_DeleteEventFromWorkLoop(gWlanMtpCtx.workloop, c.hWLLpwrExitEvent) != DAL_SUCCESS)
      cliLogPrintf(kLog, kErr, "WLAN_PS_DeRegisterLPRCallbacks: Failed to Delete hWLLpwrExitEvent from MTP Workloop");
    if (DALSYS_DestroyObject(c.hWLLpwrExitEvent) != DAL_SUCCESS)
      cliLogPrintf(kLog, kErr, "WLAN_PS_DeRegisterLPRCallbacks: Failed to Delete hWLLpwrExitEvent");
  }
  c.hWLLpwrExitEvent = nullptr;
  c.bExitEventAdded = 0;
  cliLogPrintf(kLog, kInfo, "WLAN_PS_DeRegisterLPRCallbacks: hWLLpwrExitEvent Object destroyed successfully ");
}

// --- The power manager's callbacks --------------------------------------------------------

void WLAN_PS_CmemInitLPR(void** record) {
  CmemLprState& c = gCmemLpr;
  c.pCmemRecord = allocate_record();
  if (record) *record = c.pCmemRecord;
  if (c.pCmemRecord) std::memset(c.pCmemRecord, 0, CMEM_LPR_RECORD_BYTES);
  // The map entries are single bytes, so a byte fill with 0xFF marks each slot as unused and an
  // exit has no BSS to restore.
  std::memset(c.aCmemBssMap, kNoBss, sizeof c.aCmemBssMap);
  c.bCmemLprInit = 1;
  cliLogPrintf(kLog, kErr, "WLAN_PS_CmemInitLPR");
}

void WLAN_PS_CmemEnterLPR(void* recordArg) {
  CmemLprState& c = gCmemLpr;
  const PwrSaveGlobalCtx& g = gPwrSaveGlobalCtx;
  cliLogPrintf(kLog, kErr, "WLAN_PS_CmemEnterLPR");
  uint8_t* r = record_of(recordArg);
  if (!r) return;
  // Both fields start from zero because WLAN_PS_CmemSaveBss only adds to them, one BSS after
  // another. Clearing them after the loop would lose what the BSSs contributed.
  put16(r, CMEM_LPR_BET_OFF, 0);
  put32(r, CMEM_LPR_FLAGS, 0);
  uint32_t slot = 0;
  for (uint8_t b = 0; b < SLM_NUM_BSS; ++b) {
    if (!valid_bss(b)) continue;
    // slot counts valid BSSs and not table indexes: with only BSS 1 valid, it goes into slot 0 and
    // the map records 0 -> 1. Valid BSSs beyond the record's capacity are logged and left out.
    if (slot >= CMEM_LPR_MAX_BSS) {
      cliLogPrintf(kLog, kErr, "WLAN_PS_CmemEnterLPR: Exceeding Max BSS in cMEM");
      break;
    }
    uint8_t* s = slot_of(r, slot);
    c.aCmemBssMap[slot] = b;
    // Bit 0 marks the slot valid and the bits from 1 up hold its number, so slot 2 gives 1 | 2 <<
    // 1 = 5. It has to be written before WLAN_PS_CmemSaveBss, which reads the slot number back
    // from it.
    put16(s, CMEM_LPR_S_WORD0, 1u | slot << 1);
    put8(s, CMEM_LPR_S_SESSION, halBssTableGetBssInfo(b)->ucSessionId);
    WLAN_PS_CmemSaveBss(r, s, halBssTableGetBssInfo(b));
    ++slot;
  }
  // A slot no BSS took this time hands nothing over: an entry left valid from an
  // earlier hand-over would have the low-power image follow a BSS that is gone.
  for (uint32_t s = slot; s < CMEM_LPR_MAX_BSS; ++s) {
    c.aCmemBssMap[s] = kNoBss;
    put16(slot_of(r, s), CMEM_LPR_S_WORD0, 0);
  }
  // Read back instead of rebuilt, because the BSS loop has already put the chain mode and PHY
  // capability bits here. Only the bits owned by this step are cleared and set again.
  uint32_t flags = get32(r, CMEM_LPR_FLAGS) & ~CMEM_LPR_F_NO_PHY_RESTORE;
  flags = (flags & ~(CMEM_LPR_F_DOWN | CMEM_LPR_F_RXP_TIM | CMEM_LPR_F_HAL)) | (g.uPwrDownInDown & 1);
  if (g.uPsFlags & PS_FLAG_RXP_TIM_SWAPPED) flags |= CMEM_LPR_F_RXP_TIM;
  if (c.thru.halFlagByte & 1) flags |= CMEM_LPR_F_HAL;
  put32(r, CMEM_LPR_FLAGS, flags);
  put32(r, CMEM_LPR_WAKE_LEAD, g.uWakeLeadUs - kWakeLeadBase);
  put32(r, CMEM_LPR_FW_CONFIG0, gHalFwConfig.regRestoreTable);
  put32(r, CMEM_LPR_PS_WORD, kPsWord);
  put64(r, CMEM_LPR_PWRDOWN_TICK, gPwrSaveChip.ullPwrDownTick);
  put32(r, CMEM_LPR_MODE, (c.thru.halFlagWord & 1) | (c.thru.fwConfigWord15C & 1) << 1);
  put32(r, CMEM_LPR_LEVEL, c.thru.fwConfigByte160);
  put32(r, CMEM_LPR_HOST_INTR_MASK, g.uHostIntrMask);
  const PwrSaveAduSlots& a = gPwrSaveAduSlots;
  // Places in the ADU table, handed over as chip addresses in the order RXP configuration, BET,
  // BMU packet memory, BMU threshold 0. A slot without an address is stored as 0.
  put32(r, CMEM_LPR_ADU_SLOTS, chip_address(a.rxpCfg));
  put32(r, CMEM_LPR_ADU_SLOTS + 4, chip_address(a.bet));
  put32(r, CMEM_LPR_ADU_SLOTS + 8, chip_address(a.bmuPktMem));
  put32(r, CMEM_LPR_ADU_SLOTS + 12, chip_address(a.bmuThr0));
  put8(r, CMEM_LPR_ADU_THR0_IN_BATCH, a.bmuThr0InBatch);
  put32(r, CMEM_LPR_RXP_TIM, g.uSavedRxpTim0);
  put32(r, CMEM_LPR_RXP_TIM + 4, g.uSavedRxpTim1);
  put16(r, CMEM_LPR_HANDLING, 0);
  put32(r, CMEM_LPR_PHY_WORDS, c.thru.phyWords[0]);
  put32(r, CMEM_LPR_PHY_WORDS + 4, c.thru.phyWords[1]);
  put32(r, CMEM_LPR_HAL_WORD0, c.thru.halWords[0]);
  // The MAC interrupts the low-power image runs the core with.
  put32(r, CMEM_LPR_HAL_WORD1, WLAN_Util_RegRead(kRegMacIntrEnable));
  put32(r, CMEM_LPR_HAL_WORD2, c.thru.halWords[1]);
  // The exit callback writes these four words back through the same pointer table, so the order of
  // chain_words is part of the record's layout on both sides.
  for (uint32_t i = 0; i < 4; ++i) put32(r, CMEM_LPR_CHAIN_CTRL + 4 * i, *chain_words[i]);
  put8(r, CMEM_LPR_PS_BYTE, g.bBcnMissAssert);
  put32(r, CMEM_LPR_PS_WORD2, g.uBcnMissAssertLimit);
}

void WLAN_PS_CmemSaveBss(uint8_t* r, uint8_t* s, tHalBssEntry* bss) {
  // The slot's word 0 must already hold the valid bit and slot number. The `& 0xF` below keeps
  // those and drops the rest, so the beacon filter bit reflects only the present feature setting.
  if (!r || !s || !bss) return;
  const PwrSaveBssPsInfo& p = *PwrSave_GetBssPsInfo(bss->bssIdx);
  const tHalBssPsParams& prm = bss->psParams;
  const uint32_t slot = bits(get16(s, CMEM_LPR_S_WORD0), 1, 3);
  uint16_t w0 = get16(s, CMEM_LPR_S_WORD0) & 0xF;
  if (prm.uPsFeatures & PS_FEAT_BCN_FILTER) w0 |= 1u << 4;
  put16(s, CMEM_LPR_S_WORD0, w0);
  put16(s, CMEM_LPR_S_BI, bss->beaconInterval);
  // The eight bits 19-26 of the BSS flags. The value goes over twice, as a 16-bit period here and
  // as a byte in CMEM_LPR_S_DTIM further down; the restore reads only the byte.
  const uint32_t dtim = bits(p.uBssPsFlags, 19, 8);
  put16(s, CMEM_LPR_S_DTIM_PERIOD, dtim);
  put8(s, CMEM_LPR_S_LI, prm.fwListenInterval);
  const uint32_t ctrl = p.uBssPsCtrl;
  // Packs fields scattered over several words into one: control bits 10-13 go to 0-3, 14-17 to 4-7
  // and 19 to 8, the TIM count to 9-16, the DTIM skip to 17-24, and single bits to 25, 26 and 29.
  // A TIM count of 3 adds 3 << 9 = 0x600. WLAN_PS_CmemRestoreBss undoes this bit for bit, so a
  // change here needs the matching change there.
  const uint32_t state = place(bits(ctrl, 10, 4), 0, 4) | place(bits(ctrl, 14, 4), 4, 4) | place(bits(ctrl, 19, 1), 8, 1) |
                         place(p.ucTimCount, 9, 8) | place(p.ucDtimSkip, 17, 8) | place(bits(ctrl, 27, 1), 25, 1) |
                         place(bits(p.uPsPollRetryWord, 8, 1), 26, 1) | place(bits(p.rssi.savedFlags, 1, 1), 29, 1);
  put32(s, CMEM_LPR_S_STATE, state);
  put32(s, CMEM_LPR_S_LEFT_ADJUST, p.uLeftAdjust);
  put32(s, CMEM_LPR_S_MAX_BCN_AIR, p.uMaxBcnAirUs);
  std::memset(s + CMEM_LPR_S_HISTORY, 0, CMEM_LPR_S_HISTORY_BYTES);
  std::memcpy(s + CMEM_LPR_S_HISTORY, p.earlyWakeHist, sizeof p.earlyWakeHist);
  put8(s, CMEM_LPR_S_HISTORY_IDX, p.earlyWakeHistIdx);
  put32(s, CMEM_LPR_S_TSF_REG, p.pTsfLoReg);
  put64(s, CMEM_LPR_S_REF_TBTT, p.ullRefTbtt);
  // A P2P client runs on the TSF saved from pair 3 and the other roles on pair 1. The restore
  // picks by the same role test, so the value returns to the variable it came from.
  put64(s, CMEM_LPR_S_SAVED_TSF, bss->systemRole == kRoleP2pClient ? gPwrSaveChip.ullSavedTsf3 : gPwrSaveChip.ullSavedTsf1);
  put64(s, CMEM_LPR_S_NEXT_WAKE, p.ullNextWakeTbtt);
  put64(s, CMEM_LPR_S_LAST_BCN, p.ullLastBcnTsf);
  put64(s, CMEM_LPR_S_AFTER_LAST_BCN, p.ullBcnTsfReserved);
  std::memcpy(s + CMEM_LPR_S_TABLE, kSlotTable, sizeof kSlotTable);
  const PwrSaveBssTimers* t = PwrSave_GetBssTimers(bss->bssIdx);
  // The timer handle sits in bits 1-4, so handle 3 is stored as 6, and a BSS without timers gets
  // 0. Bit 0 is always written as 0 here; the exit handler acts on a link loss only if it finds
  // that bit set.
  put8(s, CMEM_LPR_S_SLOT_BYTE, t ? place(t->ntbtt.hTimer, 1, 4) : 0);
  put8(s, CMEM_LPR_S_MISSED_AT_CHECK, p.uMissedAtLastCheck);
  put8(s, CMEM_LPR_S_SLEPT_LI, p.uSleptLiSum);
  put8(s, CMEM_LPR_S_CONS_MISS, p.uConsBcnMiss);
  put32(s, CMEM_LPR_S_CONS_MISS32, p.rssi.consBcnMiss);
  put8(s, CMEM_LPR_S_BCN_SINCE_RESET, p.uBcnSinceReset);
  put8(s, CMEM_LPR_S_WINDOW, prm.ucBcnRxWindowMs);
  put8(s, CMEM_LPR_S_FLT_PERIOD, p.ucBcnFltPeriod);
  for (uint32_t i = 0; i < 3; ++i) {
    const uint32_t at = CMEM_LPR_S_LI_LEVELS + CMEM_LPR_S_LI_LEVEL_BYTES * i;
    put16(s, at, p.aLiLevel[i].listenInterval);
    put16(s, at + 2, 0);
    // The dwell time is cut to its low 32 bits, while the entry time keeps all 64.
    put32(s, at + 4, static_cast<uint32_t>(p.aLiLevel[i].dwellUs));
    put64(s, at + 8, p.aLiLevel[i].enteredTsf);
  }
  const PwrSaveRssiBlock& q = p.rssi;
  put8(s, CMEM_LPR_S_RSSI_IDX, q.ucRssiSampleIdx);
  // The samples are copied as a block together with their index, count, pointer and sum. These
  // belong together: a sum carried over without its samples would no longer match the ring.
  std::memcpy(s + CMEM_LPR_S_RSSI_RING, q.aRssiSamples, sizeof q.aRssiSamples);
  put8(s, CMEM_LPR_S_RSSI_COUNT, q.ucNumRssiSamples);
  put8(s, CMEM_LPR_S_RSSI_PTR, q.rssiPtr);
  put32(s, CMEM_LPR_S_RSSI_SUM, static_cast<uint32_t>(q.rssiSum));
  std::memcpy(s + CMEM_LPR_S_RSSI_AVG, q.acRssiAvgSamples, sizeof q.acRssiAvgSamples);
  put8(s, CMEM_LPR_S_RSSI_FILTER_COUNT, p.rssiMon.filterCount);
  put8(s, CMEM_LPR_S_DTIM, dtim);
  put16(s, CMEM_LPR_S_LAST_LEFT_ADJ, p.uLastLeftAdjUs);
  put32(s, CMEM_LPR_S_DYN_WMM, p.bDynWmmPs);
  put8(s, CMEM_LPR_S_RX_WINDOW, prm.ucBcnRxWindowMs);
  // One per-BSS word feeds two fields: bits 16-23 go here and bits 0-15 go to
  // CMEM_LPR_S_BSS_WORD_LO below.
  put8(s, CMEM_LPR_S_WINDOW_MIN, bits(gCmemLpr.thru.bssWord[bss->bssIdx & 1], 16, 8));
  put8(s, CMEM_LPR_S_MISS_WAIT, prm.ucBcnMissWaitBi);
  put8(s, CMEM_LPR_S_CFG71, prm.cfg71Value);
  put8(s, CMEM_LPR_S_FLT_MISS_LIMIT, bits(prm.keepAliveWord, 0, 8));
  put16(s, CMEM_LPR_S_EARLY_STEP, bits(prm.earlyWakeWord, 0, 16));
  put16(s, CMEM_LPR_S_FLT_RELOAD, prm.bcnFilterPeriod);
  put16(s, CMEM_LPR_S_BSS_WORD_LO, bits(gCmemLpr.thru.bssWord[bss->bssIdx & 1], 0, 16));
  save_ie_filter(s, p, bss->beaconInterval);
  std::memcpy(s + CMEM_LPR_S_BSSID, bss->bssid, 6);
  put8(s, CMEM_LPR_S_RSSI_CFG, prm.rssiFilterPeriod);
  put8(s, CMEM_LPR_S_RSSI_CFG + 1, prm.numBcnPerRssiAvg);
  for (uint32_t i = 0; i < 3; ++i) put8(s, CMEM_LPR_S_THRESHOLDS + i, prm.rssiThresholds[i]);
  // Bits 0-5 carry the threshold flags and bit 6 (0x40) says that the RSSI filter feature is on.
  // The restore takes back only the low six bits, so the feature setting is not changed by the
  // low-power image.
  put8(s, CMEM_LPR_S_NOTIFY, bits(prm.rssiThresholdFlags, 0, 6) | ((prm.uPsFeatures & PS_FEAT_RSSI_FILTER) ? 0x40 : 0));
  put8(s, CMEM_LPR_S_NOA, 0);
  // The header bits a BSS sets.
  uint32_t flags = get32(r, CMEM_LPR_FLAGS) & ~(0x3u << CMEM_LPR_F_CHAIN_SHIFT | CMEM_LPR_F_PHY_CAP0 | CMEM_LPR_F_PHY_CAP1);
  // These header bits describe the PHY and not one BSS. They are cleared and set again for each
  // saved BSS, so the values from the last one stand.
  flags |= place(phyGetChainMode(), CMEM_LPR_F_CHAIN_SHIFT, 2);
  if (phyIsChipFamily52or53() == 1) flags |= CMEM_LPR_F_PHY_CAP0;
  if (phyIsExtPa2gOnChip13() == 1) flags |= CMEM_LPR_F_PHY_CAP1;
  put32(r, CMEM_LPR_FLAGS, flags);
  // One bit per slot, not per BSS index: slot 1 sets 0x2. The restore tests the bit by the same
  // slot number.
  if (ctrl & BSS_PS_CTRL_BET_OFF) put16(r, CMEM_LPR_BET_OFF, get16(r, CMEM_LPR_BET_OFF) | 1u << slot);
}

void WLAN_PS_CmemRestoreBss(uint8_t* r, uint8_t* s, tHalBssEntry* bss) {
  // A map entry may name a BSS whose valid bit is no longer set by the time of the exit; its slot
  // is then skipped and none of its counters are taken over.
  if (!r || !s || !bss || !(bss->flags & 1)) return;
  PwrSaveBssPsInfo& p = *PwrSave_GetBssPsInfo(bss->bssIdx);
  tHalBssPsParams& prm = bss->psParams;
  const uint32_t slot = bits(get16(s, CMEM_LPR_S_WORD0), 1, 3);
  const uint32_t state = get32(s, CMEM_LPR_S_STATE);
  // The control bits the record carries. The others keep their present value, and the fields go
  // back to their old places: a state of 0x53 gives 3 << 10 | 5 << 14 = 0x14C00.
  constexpr uint32_t kCtrlMask = 0xFu << 10 | 0xFu << 14 | 1u << 19 | 1u << 27;
  p.uBssPsCtrl = (p.uBssPsCtrl & ~kCtrlMask) | place(bits(state, 0, 4), 10, 4) | place(bits(state, 4, 4), 14, 4) |
                 place(bits(state, 8, 1), 19, 1) | place(bits(state, 25, 1), 27, 1);
  p.ucTimCount = static_cast<uint8_t>(bits(state, 9, 8));
  p.ucDtimSkip = static_cast<uint8_t>(bits(state, 17, 8));
  p.uPsPollRetryWord = (p.uPsPollRetryWord & ~(1u << 8)) | place(bits(state, 26, 1), 8, 1);
  p.rssi.savedFlags = static_cast<uint8_t>((p.rssi.savedFlags & ~2u) | place(bits(state, 29, 1), 1, 1));
  // The wait can only be switched on here; a clear bit in the record leaves the flag as it was.
  if (state & CMEM_LPR_SS_BCN_WAIT) p.uBssPsFlags |= BSS_PS_BCN_WAIT;
  p.uLeftAdjust = get32(s, CMEM_LPR_S_LEFT_ADJUST);
  p.uMaxBcnAirUs = get32(s, CMEM_LPR_S_MAX_BCN_AIR);
  std::memcpy(p.earlyWakeHist, s + CMEM_LPR_S_HISTORY, sizeof p.earlyWakeHist);
  // The index stays inside the history whatever the low-power image left.
  p.earlyWakeHistIdx = static_cast<uint8_t>(get8(s, CMEM_LPR_S_HISTORY_IDX) % 50);
  p.ullRefTbtt = get64(s, CMEM_LPR_S_REF_TBTT);
  (bss->systemRole == kRoleP2pClient ? gPwrSaveChip.ullSavedTsf3 : gPwrSaveChip.ullSavedTsf1) =
      get64(s, CMEM_LPR_S_SAVED_TSF);
  p.ullNextWakeTbtt = get64(s, CMEM_LPR_S_NEXT_WAKE);
  p.ullLastBcnTsf = get64(s, CMEM_LPR_S_LAST_BCN);
  p.ullBcnTsfReserved = get64(s, CMEM_LPR_S_AFTER_LAST_BCN);
  p.uMissedAtLastCheck = get8(s, CMEM_LPR_S_MISSED_AT_CHECK);
  p.uMissedWord = 0;
  p.uSleptLiSum = get8(s, CMEM_LPR_S_SLEPT_LI);
  p.uConsBcnMiss = get8(s, CMEM_LPR_S_CONS_MISS);
  p.rssi.consBcnMiss = get32(s, CMEM_LPR_S_CONS_MISS32);
  p.uBcnSinceReset = get8(s, CMEM_LPR_S_BCN_SINCE_RESET);
  p.ucBcnFltPeriod = get8(s, CMEM_LPR_S_FLT_PERIOD);
  PwrSaveRssiBlock& q = p.rssi;
  // Positions in the sample ring are reduced modulo its size, while the count below is clamped,
  // because a full ring is a valid count but not a valid index.
  q.ucRssiSampleIdx = static_cast<uint8_t>(get8(s, CMEM_LPR_S_RSSI_IDX) % PWRSAVE_RSSI_SLOTS);
  std::memcpy(q.aRssiSamples, s + CMEM_LPR_S_RSSI_RING, sizeof q.aRssiSamples);
  q.ucNumRssiSamples = get8(s, CMEM_LPR_S_RSSI_COUNT);
  if (q.ucNumRssiSamples > PWRSAVE_RSSI_SLOTS) q.ucNumRssiSamples = PWRSAVE_RSSI_SLOTS;
  q.rssiPtr = static_cast<uint8_t>(get8(s, CMEM_LPR_S_RSSI_PTR) % PWRSAVE_RSSI_SLOTS);
  q.rssiSum = static_cast<int32_t>(get32(s, CMEM_LPR_S_RSSI_SUM));
  std::memcpy(q.acRssiAvgSamples, s + CMEM_LPR_S_RSSI_AVG, sizeof q.acRssiAvgSamples);
  p.rssiMon.filterCount = get8(s, CMEM_LPR_S_RSSI_FILTER_COUNT);
  // Written back into bits 19-26 only, so the other BSS flags survive, including the beacon wait
  // that may have been set above.
  p.uBssPsFlags = (p.uBssPsFlags & ~(0xFFu << 19)) | place(get8(s, CMEM_LPR_S_DTIM), 19, 8);
  p.uLastLeftAdjUs = get16(s, CMEM_LPR_S_LAST_LEFT_ADJ);
  prm.rssiThresholdFlags = static_cast<uint8_t>((prm.rssiThresholdFlags & ~0x3Fu) | bits(get8(s, CMEM_LPR_S_NOTIFY), 0, 6));
  // What the low-power image counted goes into the firmware's statistics.
  if (bss->bssIdx < 2) gPwrSaveNtbttStats.bcnRx[bss->bssIdx] += get32(s, CMEM_LPR_S_BCN_RX);
  // Cleared once added, so a second exit without new counts does not add the same beacons again.
  // The on-time below is treated the same way.
  put32(s, CMEM_LPR_S_BCN_RX, 0);
  const uint32_t onMs = get32(s, CMEM_LPR_S_ON_MS);
  gPwrSaveChipOn.totalOnMs += onMs;
  // The slot is -1 when none is active. The total still grows then, but no per-slot time is
  // charged.
  if (gPwrSaveChipOn.slot >= 0 && gPwrSaveChipOn.slot < 4) gPwrSaveChipOn.slotOnMs[gPwrSaveChipOn.slot] += onMs;
  put32(s, CMEM_LPR_S_ON_MS, 0);
  gPwrSaveChipOn.pwrUpTick = get64(s, CMEM_LPR_S_UP_TICK);
  // A set bit turns the BET off for this BSS; a clear one does not turn it on again.
  if (get16(r, CMEM_LPR_BET_OFF) >> slot & 1) p.uBssPsCtrl |= BSS_PS_CTRL_BET_OFF;
}

void WLAN_PS_CmemExitLPR(void* recordArg) {
  CmemLprState& c = gCmemLpr;
  PwrSaveGlobalCtx& g = gPwrSaveGlobalCtx;
  uint8_t* r = record_of(recordArg);
  if (!r) return;
  ++c.exits;
  const uint8_t reason = get8(r, CMEM_LPR_REASON);
  cliLogPrintf(kLog, kErr, "WLAN_PS_CmemExitLPR: JDDR Reason %d", reason);
  // Masked before any state is copied, so the WLAN interrupt paths do not run on half-restored
  // data. The early wake branch or the event handler unmasks them.
  halDisableCcuWlanIrq();
  halDisableCcuWlanFiq();
  for (uint32_t slot = 0; slot < CMEM_LPR_MAX_BSS; ++slot)
    if (c.aCmemBssMap[slot] != kNoBss)
      WLAN_PS_CmemRestoreBss(r, slot_of(r, slot), halBssTableGetBssInfo(c.aCmemBssMap[slot]));
  const uint32_t flags = get32(r, CMEM_LPR_FLAGS);
  gPwrSaveChip.ullPwrDownTick = get64(r, CMEM_LPR_PWRDOWN_TICK);
  g.uPwrDownInDown = flags & CMEM_LPR_F_DOWN;
  // The swapped flag follows the record in both directions, so a swap made or undone during the
  // mode is reflected in the power-save flags.
  g.uPsFlags = (flags & CMEM_LPR_F_RXP_TIM) ? g.uPsFlags | PS_FLAG_RXP_TIM_SWAPPED : g.uPsFlags & ~PS_FLAG_RXP_TIM_SWAPPED;
  for (uint32_t i = 0; i < 4; ++i) *chain_words[i] = get32(r, CMEM_LPR_CHAIN_CTRL + 4 * i);
  // An early wake needs no event: the IRQ is unmasked here, and the FIQ too unless the core is
  // still marked as powered down. For the other reasons the rest of the work runs later on the
  // workloop, after this callback has put the BSS state back.
  if (reason == CMEM_LPR_REASON_EARLY_WAKE) {
    ++c.earlyWakes;
    halEnableCcuWlanIrq();
    if (!(flags & CMEM_LPR_F_DOWN)) halEnableCcuWlanFiq();
    cliLogPrintf(kLog, kErr, "DDR Early wakeup requested by UBSP Session %d", get32(r, CMEM_LPR_SESSION));
  } else if (c.hWLLpwrExitEvent) {
    DALSYS_EventCtrlEx(c.hWLLpwrExitEvent, DALSYS_EVENT_CTRL_TRIGGER, 0, nullptr, 0);
  }
  // Taken after the restore, so the beacon and on-time counters of the restored slots already read
  // 0 in the copy.
  std::memcpy(c.snapshot, r, CMEM_LPR_RECORD_BYTES);
}

uint8_t WLAN_PS_CmemSlotToBssIdx(uint32_t slot) {
  // A slot number from the record may be out of range, so it is checked here; such a slot gives
  // 0xFF, the same answer as an unused one.
  return slot < CMEM_LPR_MAX_BSS ? gCmemLpr.aCmemBssMap[slot] : kNoBss;
}

uint32_t slmPsLpwrExitIndHandler(DALSYSEventHandle, void* recordArg) {
  CmemLprState& c = gCmemLpr;
  uint8_t* r = record_of(recordArg);
  if (!r) {
    // Even without a record the IRQ is unmasked, since the exit callback had masked it.
    halEnableCcuWlanIrq();
    return 0;
  }
  ++c.exitEvents;
  const uint8_t reason = get8(r, CMEM_LPR_REASON);
  cliLogPrintf(kLog, kErr, "slmPsLpwrExitIndHandler: JumpToDDR Reason Code %d\n", reason);
  PwrSave_HwEvent(kEvExit);
  WLAN_PS_LogJumpToDdr(reason, get64(r, CMEM_LPR_JUMP_TIME));
  const uint32_t flags = get32(r, CMEM_LPR_FLAGS);
  // With the core still marked as powered down, the PHY restore, the wake-up sequence, the FIQ
  // unmask and the action for the reason are all skipped; only the IRQ is unmasked at the end.
  if (!(flags & CMEM_LPR_F_DOWN)) {
    if (!(flags & CMEM_LPR_F_NO_PHY_RESTORE)) {
      PwrSave_HwEvent(kEvPhyRestore);
      halRestoreLowPowerWords(halGetMacContext());
      // The lock covers only the chain control update. The chain words used for the hand-over were
      // already put back by the exit callback, which ran before this event was triggered.
      const uint32_t token = PwrSaveUtility_EnterLock();
      phyUpdateChainCtrlRegs(0);
      PwrSaveUtility_ExitLock(token);
      uint32_t unused = 0;
      halNormalReadRegister(halGetMacContext(), kRegRfVersion, &unused);
    }
    // The argument is inverted from the flag: with CMEM_LPR_F_WAKE0 set the sequence runs with 0,
    // otherwise with 1, its after-power-up form.
    PwrSaveUtilityWlanWakeUpEventSeq((flags & CMEM_LPR_F_WAKE0) ? 0 : 1);
    PwrSave_HwEvent(kEvWakeSeq);
    halEnableCcuWlanFiq();
    // The slot comes from the low-power image: one that maps to no BSS gets no action.
    const uint8_t slot = get8(r, CMEM_LPR_SESSION);
    const uint8_t bssIdx = WLAN_PS_CmemSlotToBssIdx(slot);
    // An out-of-range slot is pointed at slot 0 to keep the address inside the record. Nothing is
    // read from it in that case, because the switch below then runs on 0.
    const uint8_t* s = slot_of(r, slot < CMEM_LPR_MAX_BSS ? slot : 0);
    const bool known = bssIdx != kNoBss;
    if (!known && (reason == CMEM_LPR_REASON_LINK_LOSS || reason == CMEM_LPR_REASON_RSSI || reason == CMEM_LPR_REASON_TX_PTRN))
      cliLogPrintf(kLog, kErr, "slmPsLpwrExitIndHandler: no BSS for slot %d", slot);
    switch (known ? reason : 0) {
      case CMEM_LPR_REASON_LINK_LOSS:
        if (get8(s, CMEM_LPR_S_SLOT_BYTE) & 1) {
          cliLogPrintf(kLog, kErr, "slmPsLpwrExitIndHandler: Link loss detected for BSSIDX %d", bssIdx);
          PwrSaveUtility_SendFwStatusMsg(10, nullptr, bssIdx);
          gPwrSaveGlobalCtx.uPsFlags |= PS_FLAG_LINK_LOSS;
        }
        break;
      case CMEM_LPR_REASON_RSSI: {
        // The message starts 4 bytes into the job, behind the job code. Its first six bytes are
        // three 16-bit words ending in the sequence number; the bytes not written below stay 0
        // from the initialiser. The sequence number advances even if the post fails, which is
        // counted separately.
        uint8_t job[SLM_JOB_LEN] = {PWRSAVE_JOB_FORWARD, 0};
        uint8_t* msg = job + 4;
        const uint16_t head[3] = {526, 16, gPwrSaveGlobalCtx.uFwStatusSeqNum++};
        std::memcpy(msg, head, sizeof head);
        msg[8] = bssIdx;
        msg[9] = get8(r, CMEM_LPR_SESSION + 1);
        for (uint32_t i = 0; i < 3; ++i) msg[12 + i] = get8(r, CMEM_LPR_RSSI_T + i);
        msg[15] = static_cast<uint8_t>(bits(get8(r, CMEM_LPR_RSSI_FLAGS), 0, 6));
        if (slmJobPost(job, 1) != 0) ++c.rssiPostFailures;
        break;
      }
      case CMEM_LPR_REASON_TX_PTRN:
        cliLogPrintf(kLog, kErr, "slmPsLpwrExitIndHandler: Periodic TX ptrn BSSIDX %d", bssIdx);
        // Looked up again because a mapped BSS may have lost its valid bit; no pattern is sent
        // then.
        if (const tHalBssEntry* bss = valid_bss(bssIdx))
          PwrSave_SendPeriodicTxPtrn(bss->selfStaIdx);
        break;
      default: break;
    }
  }
  halEnableCcuWlanIrq();
  return 0;
}

void WLAN_PS_LogJumpToDdr(uint32_t reason, uint64_t requestTime) {
  CmemLprState& c = gCmemLpr;
  // The index is checked before the write as well as wrapped after it, so a bad value cannot put
  // an entry outside the log. Once the log is full, the oldest entry is overwritten.
  if (c.jumpToDdrLogIdx >= CMEM_LPR_JUMP_LOG_ENTRIES) c.jumpToDdrLogIdx = 0;
  c.jumpToDdrLog[c.jumpToDdrLogIdx] = {reason, requestTime, halSysTimerGetTicks()};
  if (++c.jumpToDdrLogIdx == CMEM_LPR_JUMP_LOG_ENTRIES) c.jumpToDdrLogIdx = 0;
}

// --- The debug print ----------------------------------------------------------------------

void WLAN_PS_PrintUbspLog(void) {
  CmemLprState& c = gCmemLpr;
  const uint32_t ctx = UW_CONTEXT;
  const uint32_t counters = UW_COUNTERS;
  for (uint32_t slot = 0; slot < CMEM_LPR_MAX_BSS; ++slot) {
    if (c.aCmemBssMap[slot] == kNoBss) continue;
    cliLogPrintf(kLog, kErr, " Printing Bss beacon info for BSS idx = %d", c.aCmemBssMap[slot]);
    cliLogPrintf(kLog, kErr, " TimSetCnt = %d :TimClrCnt = %d :BcnMissCnt = %d :BcnFltCnt = %d",
                 static_cast<int>(in_dword(ctx + UWC_TO_HOST)), static_cast<int>(in_dword(ctx + UWC_HANDLED)),
                 static_cast<int>(in_dword(ctx + UWC_MISSES)), static_cast<int>(in_word(ctx + UWC_EARLY)));
    // The print starts at the index modulo the ring size and wraps, so the records come out in
    // ring order: with next at 3 it starts at record 3 and ends at record 2.
    const uint32_t next = in_dword(counters + UWN_WAKE_INDEX) % UWC_WAKE_COUNT;
    for (uint32_t i = 0; i < UWC_WAKE_COUNT; ++i) {
      const uint32_t n = (next + i) % UWC_WAKE_COUNT;
      const uint32_t w = ctx + UWC_WAKES + n * UWC_WAKE_BYTES;
      cliLogPrintf(kLog, kErr,
                   "Idx= %3d :LI= %2d :BS= %2x :BFC= %3d:TIME= %6d :BMTIME= %5d :PTSF= %u :RTSF= %u :WTSF= %u "
                   ":BCNRXTSF= %u",
                   static_cast<int>(n), static_cast<int>(in_dword(w + UWW_LI)), in_dword(w + UWW_END),
                   static_cast<int>(in_dword(w + UWW_COUNTDOWN)), static_cast<int>(in_dword(w + UWW_DELAY)),
                   static_cast<int>(in_dword(w + UWW_TIMEOUT)), in_dword(w + UWW_TSF_AFTER),
                   in_dword(w + UWW_TSF_RESTORED), in_dword(w + UWW_TARGET), in_dword(w + UWW_BEACON_TSF));
    }
  }
  log_line(" Printing Global info");
  for (uint32_t i = 0; i < UWC_WAKE_COUNT; ++i) {
    // Each record is two 32-bit ticks, power-down first. This ring is printed from record 0, so
    // its lines are not sorted by age.
    const uint32_t e = ctx + UWC_POWER_RING + 8 * i;
    cliLogPrintf(kLog, kErr, "Idx= %3d :PDWN TICK= %u :PUP TICK= %u ", static_cast<int>(i), in_dword(e),
                 in_dword(e + 4));
  }
  log_line(" Printing Jump to DDR info");
  for (uint32_t i = 0; i < CMEM_LPR_JUMP_LOG_ENTRIES; ++i) {
    // jumpToDdrLogIdx is the next place to be written, so a full log prints from the oldest entry
    // to the newest. In a log that has not yet wrapped, the unwritten entries come first.
    const uint32_t n = (c.jumpToDdrLogIdx + i) % CMEM_LPR_JUMP_LOG_ENTRIES;
    const CmemLprJumpLogEntry& e = c.jumpToDdrLog[n];
    cliLogPrintf(kLog, kErr, "Idx= %3d :Reason Code= %u :JumpRequest TICK= %u %u :AfterJump Tick= %u %u",
                 static_cast<int>(n), e.reason, static_cast<uint32_t>(e.requestTime >> 32),
                 static_cast<uint32_t>(e.requestTime), static_cast<uint32_t>(e.loggedTicks >> 32),
                 static_cast<uint32_t>(e.loggedTicks));
  }
  log_line("UBSP Slow Power down stats");
  // Ten consecutive 32-bit words, printed in pairs: a count followed by the value that goes with
  // it, at offsets 0/4 up to 32/36.
  const uint32_t st = ctx + UWC_SLOW_STATS;
  cliLogPrintf(kLog, kErr, "SPD IntrPend1 Cnt %u, Intr Pend1 Status %08x", in_dword(st), in_dword(st + 4));
  cliLogPrintf(kLog, kErr, "SPD BDPDU Fail 1 Cnt %u, NumBdPdu 1 %u", in_dword(st + 8), in_dword(st + 12));
  cliLogPrintf(kLog, kErr, "SPD IntrPend2 Cnt %u, Intr Pend2 Status %08x", in_dword(st + 16), in_dword(st + 20));
  cliLogPrintf(kLog, kErr, "SPD BDPDU Fail 2 Cnt %u, NumBdPdu 2 %u", in_dword(st + 24), in_dword(st + 28));
  cliLogPrintf(kLog, kErr, "SPD Reset Tbtt fail Cnt %u, Fail step %u", in_dword(st + 32), in_dword(st + 36));
}

void CmemLpr_PrintWlanLog(void) { WLAN_PS_PrintUbspLog(); }
