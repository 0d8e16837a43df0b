/*
 * Answers calls from the power-save code with preset values, and logs many of those calls with
 * their name and one argument in the ring held by pwrsave_interim. The values come from that
 * record and from pwrsave_engine_pending and pwrsave_sleep_pending, so whoever fills these in
 * decides what the callers see. pwrsave_interim_count reads the ring back to tell how often a
 * function was called.
 */
#include "pwrsave_pending_stubs.h"

#include <cstring>

#include "hal_ps.h"
#include "pwrsave_lock.h"
#include "wlan_bal.h"
#include "wlan_util_io.h"

PwrSaveEnginePending pwrsave_engine_pending;
uint8_t slmCoexGetRegulateByte(uint8_t) { return pwrsave_engine_pending.coexRegulate; }

// --- Callees of the power-save message handlers -------------------------------------------
PwrSaveInterimRecord pwrsave_interim;
namespace {
// count is a running total and only the slot index wraps, so with 64 slots call 64 overwrites slot
// 0. The name pointer is kept, not the text, so it must outlive the entry; the callers pass
// literals.
void note(const char* name, uintptr_t arg = 0) {
  pwrsave_interim.calls[pwrsave_interim.count++ % PWRSAVE_INTERIM_KEPT] = {name, arg};
}
uintptr_t word(const void* p) { return reinterpret_cast<uintptr_t>(p); }
}  // namespace
uint32_t pwrsave_interim_count(const char* name, uint32_t from) {
  const uint32_t count = pwrsave_interim.count;
  // Overwritten entries are not counted: with count 70 the oldest one left is 6, so from = 0
  // searches 6 to 69.
  const uint32_t oldest = count > PWRSAVE_INTERIM_KEPT ? count - PWRSAVE_INTERIM_KEPT : 0;
  uint32_t n = 0;
  for (uint32_t i = from > oldest ? from : oldest; i < count; ++i)
    n += std::strcmp(pwrsave_interim.calls[i % PWRSAVE_INTERIM_KEPT].name, name) == 0;
  return n;
}
uint32_t halPhy_GetNvSettleTime(tHalMacContext*, uint8_t band, uint32_t* value) {
  note("halPhy_GetNvSettleTime", band);
  // On this failure return *value is left unwritten.
  if (!pwrsave_interim.settleTime) return 1;
  *value = pwrsave_interim.settleTime;
  return 0;
}
uint8_t halPhy_GetNvBandOption(tHalMacContext*, uint8_t) { return pwrsave_interim.band2Option; }
#define PWRSAVE_INTERIM_BSS(fn) \
  void fn(tHalBssEntry* bss) { note(#fn, word(bss)); }
PWRSAVE_INTERIM_BSS(PwrSaveUtility_RefreshBetEntries)
#undef PWRSAVE_INTERIM_BSS
uint32_t PwrSave_GetEarlyWakeMarginUs(tHalBssEntry* bss) { return note("PwrSave_GetEarlyWakeMarginUs", word(bss)), 0; }
void PwrSave_StartRegulation(void) { note("PwrSave_StartRegulation"); }

// --- Callees of the doze cycle ------------------------------------------------------------
uint32_t slmCoexIsBcnCompromised(void) { return pwrsave_engine_pending.coexBcnCompromised; }
uint32_t slmMccIsAbsent(const tHalBssEntry*) { return pwrsave_engine_pending.mccAbsent; }

PwrSaveSleepPending pwrsave_sleep_pending;
void halPS_LprRestore(uint32_t first, uint32_t second) { note("halPS_LprRestore", first ^ second); }
uint32_t PwrSave_IsP2pClientPs(uint8_t) { return pwrsave_sleep_pending.p2pClientPs; }
uint32_t slmP2pIsPwrDownOk(void) { return pwrsave_sleep_pending.p2pPwrDownOk; }
// Both words share one logged argument: first 2 and second 5 give 0x205.
void halPlatformClkRegsWrite(uint32_t first, uint32_t second) { note("halPlatformClkRegsWrite", first << 8 | second); }
void slmCoexPowerEvent(uint8_t, uint32_t code) {
  ++pwrsave_sleep_pending.coexPowerEvents;
  note("slmCoexPowerEvent", code);
}
uint32_t slmCoexBcnMissCheck(uint8_t) { return pwrsave_sleep_pending.coexBcnMissCheck; }
void PwrSave_PushRssiPenalty(tHalBssEntry*) { ++pwrsave_sleep_pending.rssiPenalties; }
void slmP2pPowerUp(tHalBssEntry* bss) { note("slmP2pPowerUp", word(bss)); }
void slmP2pPowerDown(tHalBssEntry* bss) { note("slmP2pPowerDown", word(bss)); }
