// Interim versions of later power-save and power-manager entries the timers
// call, each recorded; the issues that build them replace them.
#pragma once

#include <cstdint>

#include "dalsys.h"
#include "slm_coex.h"  // the link manager's coexistence entries


// --- Callees of the engine (pwrsave_pwrdown.cpp, pwrsave_engine.cpp) --------------------
// The regulation-enable byte of a session's coexistence record (coexistence issue;
// test-set: pwrsave_engine_pending.coexRegulate, 1 by default).
struct tHalBssEntry;
struct tHalStaEntry;
uint8_t slmCoexGetRegulateByte(uint8_t bssIdx);


// Callees of the doze cycle (pwrsave_bmps.cpp, pwrsave_rxp.cpp), each recorded in
// pwrsave_interim: the early-wake record and
// the nTBTT timer re-arm (sleep-cycle issue), whether a missed beacon is due to
// the other radio (coexBcnCompromised) and MCC's absence check, the
// traffic regulation's out-of-memory handler (frames-received issue) and the HAL's
// out-of-memory snapshot.
uint32_t slmCoexIsBcnCompromised(void);
uint32_t slmMccIsAbsent(const tHalBssEntry* bss);

struct PwrSaveEnginePending {
  uint8_t coexRegulate = 1;  // slmCoexGetRegulateByte
  uint32_t mccAbsent;       // slmMccIsAbsent
  uint32_t coexBcnCompromised;
};
extern PwrSaveEnginePending pwrsave_engine_pending;

// --- Callees of the power-save message handlers (pwrsave_slm_msgs.cpp) ------------------
// The early-wake margin and the BET restore entries (sleep-cycle issue), the polled regulation start (the BMPS entry
// without the regulation interrupt, power save I) and the low-power
// heartbeat works (offloads issues). Each records its name and first argument.
typedef void (*PwrSaveTimerHandler)(void* arg);
uint32_t PwrSave_GetEarlyWakeMarginUs(tHalBssEntry* bss);
void PwrSaveUtility_RefreshBetEntries(tHalBssEntry* bss);
void PwrSave_StartRegulation(void);

// Callees of the wake entry and the wake-up lead (pwrsave_settings.cpp): the alternate
// register write path (scan/WMI issue), the PHY's NV settle time
// and band option (PHY bring-up issue; test-set: `pwrsave_interim.settleTime` found when
// non-zero, `band2Option`).
struct tHalMacContext;
uint32_t halPhy_GetNvSettleTime(tHalMacContext* pMac, uint8_t band, uint32_t* value);
uint8_t halPhy_GetNvBandOption(tHalMacContext* pMac, uint8_t band);

// The HAL's register-dump message to the host, reached by job 69.
#include "hal_ps_offload.h"

constexpr uint32_t PWRSAVE_INTERIM_KEPT = 64;
struct PwrSaveInterimCall {
  const char* name;
  uintptr_t arg;
};
struct PwrSaveInterimRecord {
  uint32_t count;
  PwrSaveInterimCall calls[PWRSAVE_INTERIM_KEPT];
  uint32_t settleTime;       // the NV settle time (0: the NV data holds none)
  uint8_t band2Option;
};
extern PwrSaveInterimRecord pwrsave_interim;
// Calls of `name` recorded from entry `from` on.
uint32_t pwrsave_interim_count(const char* name, uint32_t from = 0);

// --- Callees of the sleep cycle (pwrsave_chip.cpp, pwrsave_pwrdown_seq.cpp) --------------
// The P2P client power-save and absence checks (P2P issue), the
// coexistence record's power-down request and resume bytes (coexistence issue;
// test-set: pwrsave_sleep_pending.coexPwrDownReq / coexResume), the two platform clock
// registers' writes and the TideLink event; each recorded in pwrsave_interim.
// The HAL's restore of its two words the low-power image handed back (no HAL routine
// says yet which state the two words hold); recorded.
void halPS_LprRestore(uint32_t first, uint32_t second);
uint32_t PwrSave_IsP2pClientPs(uint8_t bssIdx);
uint32_t slmP2pIsPwrDownOk(void);
void halPlatformClkRegsWrite(uint32_t first, uint32_t second);
// Coexistence's power event (slot 4 of its scheme) and its beacon-miss check (slot
// 8), the RSSI penalty sample of a missed listen interval (RSSI monitor issue).
void slmCoexPowerEvent(uint8_t bssIdx, uint32_t code);
uint32_t slmCoexBcnMissCheck(uint8_t bssIdx);
void PwrSave_PushRssiPenalty(tHalBssEntry* bss);
// The P2P session's power-up and power-down hooks, reached by the U-APSD reset to
// PM1; recorded.
void slmP2pPowerUp(tHalBssEntry* bss);
void slmP2pPowerDown(tHalBssEntry* bss);
struct PwrSaveSleepPending {
  uint8_t coexPwrDownReq, coexResume;  // the coexistence record's two bytes
  uint32_t p2pClientPs;                // PwrSave_IsP2pClientPs
  uint32_t p2pPwrDownOk = 1;           // slmP2pIsPwrDownOk
  uint8_t coexProbeBits;               // the session's coexistence record bits 0 and 4
  uint32_t coexBcnMissCheck = 1;       // slot 8 of the coexistence scheme's operations
  uint32_t coexPowerEvents;            // slmCoexPowerEvent
  uint32_t rssiPenalties;              // PwrSave_PushRssiPenalty
};
extern PwrSaveSleepPending pwrsave_sleep_pending;
