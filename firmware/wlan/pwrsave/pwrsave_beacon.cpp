// Beacon early termination (BET) on and off, with the restore values the wake-up
// writes back and their refresh, and the reset of a BSS's beacon-tracking state at BMPS entry.
#include "pwrsave_beacon.h"
#include "slm_sw_templates.h"

#include <cstring>

#include "cli_log.h"
#include "hal_ps.h"
#include "pwrsave_chip.h"
#include "hal_table_entries.h"
#include "pwrsave_engine.h"
#include "slm_coex.h"
#include "pwrsave_rssi.h"
#include "wlan_util_io.h"

// Switching BET changes the live registers and, on request, the restore slots, so that a wake-up
// brings back the same setting. The refresh works the other way, deriving both slots from the RXP
// configuration register without writing hardware. Entry to BMPS clears the tracking state of one
// BSS, which makes the next usable beacon set a new reference. It also switches off filters whose
// periods are zero and counts each case in the statistics here.
PwrSaveBcnStats gPwrSaveBcnStats;

namespace {

constexpr uint32_t kLog = 4;
constexpr uint32_t kRestoreBetOn = 0x60000001, kRestoreBetOff = 0x20000001;
// Bits 19-26 hold the DTIM period that the beacon tracking reads, so after entry no reference is
// adjusted until a period is stored again.
constexpr uint32_t kFlagsClearedAtEntry = BSS_PS_BCN_WAIT | 0x7F80000u;  // bit 4 and bits 19-26
constexpr uint32_t kCtrlRegulateNull = BSS_PS_CTRL_REGULATE_NULL;

void hw_event(uint8_t code) { PwrSave_HwEvent(code); }

// Network types on which the hardware can end a beacon early.
bool bet_network(const tHalBssEntry* bss) { return bss->nwType == 0 || bss->nwType == 1; }

}  // namespace

// Does nothing without a BSS, the BET feature or a suitable network type, whereas the off switch
// has no such conditions and works without a BSS.
void PwrSaveBmps_BetOn(uint32_t updateRestore, const tHalBssEntry* bss) {
  if (!bss || !(bss->psParams.uPsFeatures & PS_FEAT_BET) || !bet_network(bss)) return;
  cliLogPrintf(kLog, 3, "Bet ON");
  hw_event(PWRSAVE_HW_EVENT_BET_ON);
  const uint32_t rxp = WLAN_Util_RegRead(PWRSAVE_REG_RXP_CFG) | PWRSAVE_RXP_CFG_BET;
  WLAN_Util_RegWrite(PWRSAVE_REG_RXP_CFG, rxp);
  WLAN_Util_RegWrite(PWRSAVE_REG_BET, PWRSAVE_BET_ON);
  if (!updateRestore) return;
  // The extra restore bits go only into the slot, not into the register written above; either slot
  // pointer may be null and is then skipped.
  if (gPwrSaveAduSlots.rxpCfg) *gPwrSaveAduSlots.rxpCfg = rxp | kRestoreBetOn;
  if (gPwrSaveAduSlots.bet) *gPwrSaveAduSlots.bet = PWRSAVE_BET_ON;
}

void PwrSaveBmps_BetOff(uint32_t updateRestore) {
  cliLogPrintf(kLog, 3, "Bet OFF");
  hw_event(PWRSAVE_HW_EVENT_BET_OFF);
  const uint32_t rxp = WLAN_Util_RegRead(PWRSAVE_REG_RXP_CFG) & ~PWRSAVE_RXP_CFG_BET;
  WLAN_Util_RegWrite(PWRSAVE_REG_RXP_CFG, rxp);
  WLAN_Util_RegWrite(PWRSAVE_REG_BET, PWRSAVE_BET_OFF);
  if (!updateRestore) return;
  if (gPwrSaveAduSlots.rxpCfg) *gPwrSaveAduSlots.rxpCfg = rxp | kRestoreBetOff;
  if (gPwrSaveAduSlots.bet) *gPwrSaveAduSlots.bet = PWRSAVE_BET_OFF;
}

// The restore list's BET entries brought up to the switch's present state, with the
// values the on and off switches write into them.
void PwrSaveUtility_RefreshBetEntries(tHalBssEntry*) {
  // The BET bit in this register alone decides on or off; the BET register itself is not read.
  const uint32_t rxp = WLAN_Util_RegRead(PWRSAVE_REG_RXP_CFG);
  const bool on = (rxp & PWRSAVE_RXP_CFG_BET) != 0;
  if (gPwrSaveAduSlots.rxpCfg) *gPwrSaveAduSlots.rxpCfg = rxp | (on ? kRestoreBetOn : kRestoreBetOff);
  if (gPwrSaveAduSlots.bet) *gPwrSaveAduSlots.bet = on ? PWRSAVE_BET_ON : PWRSAVE_BET_OFF;
}

void PwrSaveBmps_InitBssPsState(tHalBssEntry* bss) {
  PwrSaveBssPsInfo* info = bss ? PwrSave_GetBssPsInfo(bss->bssIdx) : nullptr;
  if (!info) return;
  PwrSaveBssPsInfo& p = *info;
  tHalBssPsParams& ps = bss->psParams;
  // The history and the air time feed the late-beacon re-base test, so values from an earlier
  // session must not survive into this one.
  std::memset(p.earlyWakeHist, 0, sizeof p.earlyWakeHist);
  p.earlyWakeHistIdx = 0;
  p.uMaxBcnAirUs = 0;
  p.ucDtimSkip = static_cast<uint8_t>(ps.keepAliveWord & 0xFF);
  p.uBcnSinceReset = 5;
  p.ullRefTbtt = p.ullBcnDtimTbtt = p.ullLastDtimTbtt = 0;
  // The interval occupies bits 13-28 and the other bits are kept; 100 TU is stored as 0xC8000.
  p.uBcnIntvWord = (p.uBcnIntvWord & ~(0xFFFFu << 13)) | uint32_t{bss->beaconInterval} << 13;
  p.bmpsState = BMPS_STATE_DOZE;
  p.uBssPsFlags = (p.uBssPsFlags & ~kFlagsClearedAtEntry) | BSS_PS_STARTED;
  p.uapsdAcState = 0;
  p.uBssPsCtrl &= ~kCtrlRegulateNull;
  p.uLastLeftAdjUs = 0;
  p.uDelivAcMask = 0;
  p.uConsBcnMiss = 0;
  p.uBcnWaitBudget = 0;
  const uint32_t level = (p.uBssPsCtrl >> 10) & 0xF;
  // Only three levels are used as an index; a higher value from the 4-bit field counts as listen
  // interval 0.
  const uint32_t li = level < 3 ? p.aLiLevel[level].listenInterval : 0;
  // A listen interval of 0 or 1 gives a budget of 3, and longer ones add 3, so 2 gives 5 and 10
  // gives 13.
  p.uBcnWaitBudget = li < 2 ? 3 : li + 3;
  p.uMissedAtLastCheck = p.uMissedWord = 0;
  if ((ps.uPsFeatures & PS_FEAT_RSSI_FILTER) && (ps.numBcnPerRssiAvg == 0 || ps.rssiFilterPeriod == 0)) {
    // The feature bit is cleared in the BSS's own parameters, so the filter stays off after this
    // call until something sets the bit again.
    ps.uPsFeatures &= ~PS_FEAT_RSSI_FILTER;
    ++gPwrSaveBcnStats.rssiFilterOff;
  }
  if ((ps.uPsFeatures & PS_FEAT_BCN_FILTER) && ps.bcnFilterPeriod == 0) {
    ps.uPsFeatures &= ~PS_FEAT_BCN_FILTER;
    ++gPwrSaveBcnStats.bcnFilterOff;
  }
  PwrSave_ResetRssiSamples(bss);
  p.ullBcnTsfReserved = 0;
  slmComposePsPollTemplate(bss->bssIdx);
}
