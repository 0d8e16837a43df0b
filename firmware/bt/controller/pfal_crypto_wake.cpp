// The wake-ahead timer, a one-shot timer event (the power manager's timer stands
// on it): armed by the scheduler's sleep
// planning for the first job due, it settles the wake request and kicks the wake
// workloop when it expires.
#include "pfal_crypto_wake.h"

#include "bt_buf.h"
#include "bt_core.h"
#include "bt_dbg.h"
#include "bt_services.h"
#include "bt_smdl.h"
#include "dalsys.h"
#include "slc_dispatcher.h"
#include "sys_db.h"
#include "sys_wake.h"

uint32_t pfal_crypto_wake_us;
uint32_t pfal_crypto_wake_handle = 0xFFFFFFFFu;

namespace {
DALSYSEventHandle g_event;
constexpr uint32_t kMinTimerUs = 750;  // the timer is armed this much early
}  // namespace

void PFAL_CRYPTO_WakeTimerInit(void) {
  if (g_event) return;
  if (DALSYS_EventCreate(DALSYS_EVENT_ATTR_TIMER_EVENT | DALSYS_EVENT_ATTR_CALLBACK_EVENT, &g_event, nullptr) !=
      DAL_SUCCESS) {
    g_event = nullptr;
    PFAL_DBG_Fault("PFAL_CRYPTO", __LINE__);
    return;
  }
  (void)DALSYS_SetupCallbackEvent(g_event, PFAL_CRYPTO_WakeTimerExpired, nullptr);
}

void PFAL_CRYPTO_WakeTimerStop(void) {
  if (g_event) (void)DALSYS_StopTimerEvent(g_event);
}

uint8_t PFAL_CRYPTO_GetWakeLeadTime(void) { return static_cast<uint8_t>(pfal_smdl_wake_lead); }

uint32_t PFAL_CRYPTO_ScheduleWake(uint32_t instant) {
  BT_BufLock();
  uint32_t now = SYS_DB_GetPiconetClock(SLC_dispatcher.current_piconet);
  uint32_t result = 0;
  uint32_t lead = PFAL_CRYPTO_GetWakeLeadTime();
  if (((now - instant) & BT_CLOCK_MASK) >= 0x8000000) {  // the instant lies ahead
    uint32_t d = ((instant | 0x10000000) - now) & BT_CLOCK_MASK;
    // Too close for a timer, or so close that the early margin would take the
    // whole wait (the subtraction would wrap to a timer of about 71 minutes).
    if (d + 4 > lead) {
      uint32_t us = 625 * (d - lead + 4) / 2;
      if (us > kMinTimerUs) {
        pfal_crypto_wake_us = us - kMinTimerUs;
        if (g_event) (void)DALSYS_StartTimerEvent(g_event, pfal_crypto_wake_us, 0);  // one-shot
        result = 1;
      }
    }
  }
  BT_BufUnlock();
  return result;
}

void PFAL_CRYPTO_WakeTimerExpired(void*) {
  pm_pfal_event_hook(1, 1);
  PFAL_CRYPTO_WakeTimerStop();
  BT_BufLock();
  uint32_t wake = SLC_WakeRequest();
  BT_BufUnlock();
  if (wake) {
    if (bt_ant_pending) BT_DBG_LogText(1, "SLP WKE HDLR FIX");
    else PFAL_SYS_KickWake();
  }
  pm_pfal_event_hook(1, 0);
}

uint32_t PFAL_CRYPTO_DurationToUs(uint32_t n, uint32_t unit) {
  switch (unit) {
    case 1: return n * 625;
    case 2: return n * 1250;
    default: return n * 1000;
  }
}
