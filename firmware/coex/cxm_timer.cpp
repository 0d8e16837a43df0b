// The coexistence clock and the four compare timers of the coexistence block at
// 0xfb208000, their interrupt (130), and two lookups over the coexistence state.
#include <cstddef>

#include "chip_io.h"
#include "cxm_interval.h"
#include "cxm_named_only.h"
#include "cxm_state.h"
#include "dal_interrupt.h"

namespace {
constexpr const char* kLogSource = "cxm_timer";
constexpr uint32_t kBase = 0xfb208000u;
constexpr uint32_t kLive = kBase + 0x0c, kLatchStrobe = kBase + 0x14, kLatchEnable = kBase + 0x18,
                   kLatched = kBase + 0x1c, kReloadEnable = kBase + 0x20, kEnable = kBase + 0x24,
                   kIntEnable = kBase + 0x28, kStrobe = kBase + 0x2c, kCompare0 = kBase + 0x98,
                   kReload0 = kBase + 0xa8;
constexpr uint32_t kTimerInterrupt = 130;
constexpr uint32_t kWlanGrantBit = 0x8;

struct TimerEntry {
  CxM_TimerCallback callback;
  uint32_t argument;
};
TimerEntry g_timers[4];
DalDeviceHandle* g_intc;

void set_bit(uint32_t reg, uint32_t bit, bool on) { out_dword_masked(reg, bit, on ? bit : 0); }

uint32_t timer_index(uint32_t bit) {
  switch (bit) {
    case 0x2: return 1;
    case 0x4: return 2;
    case 0x8: return 3;
    default: return 0;
  }
}

void isr_entry(void*) { (void)CxM_TIMER_Isr(); }
}  // namespace

uint32_t CxM_CLOCK_Get(void) {
  out_dword(kLatchEnable, 0);
  out_dword(kLatchStrobe, 1);
  out_dword(kLatchStrobe, 0);
  DALSYS_BusyWait(2);
  uint32_t value = in_dword(kLatched);
  out_dword(kLatchEnable, 1);
  return value;
}

uint32_t CxM_CLOCK_GetLive(void) {
  (void)in_dword(kLive);
  return in_dword(kLive);
}

int32_t CxM_TIMER_Init(void) {
  if (DAL_DeviceAttach(DALDEVICEID_INTERRUPTCONTROLLER, &g_intc) != DAL_SUCCESS || !g_intc) return -1;
  if (DalInterruptController_RegisterISR(g_intc, kTimerInterrupt, isr_entry, nullptr,
                                         DALINTRCTRL_ENABLE_RISING_EDGE_TRIGGER) != DAL_SUCCESS)
    return -1;
  CxM_TIMER_Reset();
  return 0;
}

uint32_t CxM_TIMER_Assign(uint32_t time, uint32_t period, CxM_TimerCallback callback, uint32_t argument,
                          uint32_t unit) {
  cxm_lock(CxM_State.intervalMutex);
  uint32_t t = 0;
  while (t < 3 && g_timers[t].callback) ++t;
  if (t == 3) {
    CXM_LOG(CXM_ERR, "CxM - ERROR - Unable to allocate timer, no free timers");
    cxm_unlock(CxM_State.intervalMutex);
    CXM_LOG(CXM_TMR, "CxM - Assigned Timer 0x%02x Clock Value = %u", 3u, 0u);
    return 1;
  }
  g_timers[t] = {callback, argument};
  uint32_t now = CxM_CLOCK_Get();
  uint32_t bit = 1u << t;
  uint32_t expiry = now + (unit == 1 ? time : cxm_us_to_ticks(time));
  if (period) {
    set_bit(kReloadEnable, bit, true);
    out_dword(kReload0 + 4 * t, unit == 0 ? cxm_us_to_ticks(period) : period);
  } else {
    set_bit(kReloadEnable, bit, false);
  }
  out_dword(kCompare0 + 4 * t, expiry);
  set_bit(kEnable, bit, true);
  set_bit(kIntEnable, bit, true);
  cxm_unlock(CxM_State.intervalMutex);
  CXM_LOG(CXM_TMR, "CxM - Assigned Timer 0x%02x Clock Value = %u", bit, now);
  return 0;
}

void CxM_TIMER_Free(uint32_t timer_bit) {
  cxm_lock(CxM_State.intervalMutex);
  uint32_t t = timer_index(timer_bit);
  uint32_t bit = 1u << t;
  set_bit(kEnable, bit, false);
  set_bit(kIntEnable, bit, false);
  g_timers[t] = {nullptr, 0};
  cxm_unlock(CxM_State.intervalMutex);
}

void CxM_TIMER_StopByCallback(CxM_TimerCallback callback) {
  cxm_lock(CxM_State.intervalMutex);
  for (uint32_t t = 0; t < 3; ++t)
    if (g_timers[t].callback == callback) CxM_TIMER_Free(1u << t);
  cxm_unlock(CxM_State.intervalMutex);
}

void CxM_TIMER_Reset(void) {
  for (uint32_t t = 0; t < 3; ++t) {
    set_bit(kEnable, 1u << t, false);
    set_bit(kIntEnable, 1u << t, false);
    g_timers[t] = {nullptr, 0};
  }
  CxM_State.wlanGrantArmed = 0;
}

void CxM_TIMER_ArmWlanGrant(uint32_t time_us) {
  cxm_lock(CxM_State.intervalMutex);
  uint32_t now = CxM_CLOCK_Get();
  set_bit(kReloadEnable, kWlanGrantBit, false);
  out_dword(kCompare0 + 12, now + cxm_us_to_ticks(time_us));
  set_bit(kEnable, kWlanGrantBit, true);
  set_bit(kIntEnable, kWlanGrantBit, true);
  cxm_unlock(CxM_State.intervalMutex);
}

void CxM_TIMER_StopWlanGrant(void) {
  CxM_State.wlanGrantArmed = 0;
  CxM_TIMER_Free(kWlanGrantBit);
}

uint32_t CxM_TIMER_Isr(void) {
  uint32_t strobe = in_dword(kStrobe) & 0xf;
  uint32_t enable = in_dword(kEnable) & 0xf;
  uint32_t int_enable = in_dword(kIntEnable) & 0xf;
  CXM_LOG(CXM_TMR, "CxM TIMER FIRED - Strobe - %x , CxM Clk = %u", strobe, CxM_CLOCK_Get());
  for (uint32_t t = 0; t < 4; ++t) {
    uint32_t bit = 1u << t;
    bool fired = (strobe & bit) || ((enable & bit) && !(int_enable & bit));
    if (!fired) continue;
    if (t == 3) {
      CxM_TIMER_Free(kWlanGrantBit);
      if (CxM_WlanCallbacksRecord.coexWlanCoexTimer) CxM_WlanCallbacksRecord.coexWlanCoexTimer();
      continue;
    }
    TimerEntry e = g_timers[t];
    if (e.callback) {
      if (in_dword(kReload0 + 4 * t) == 0 || !(in_dword(kReloadEnable) & bit)) CxM_TIMER_Free(bit);
      e.callback(e.argument);
      CXM_LOG(CXM_TMR, "CxM - Serviced and Free'd Timer 0x%02x", bit);
    } else {
      CxM_TIMER_Free(bit);
    }
  }
  return 0;
}

uint32_t CxM_BLE_FindLink(uint32_t handle) {
  for (uint32_t i = 0; i < CXM_BLE_ENTRIES; ++i)
    if (CxM_State.ble[i].handle == handle) return i;
  return 255;
}

uint32_t CxM_ANT_OverlapsWlan(void) {
  uint8_t c = static_cast<uint8_t>(CxM_WlanSession.channel);
  if (c > 14) return 0;
  uint32_t f = (c >= 1 && c <= 13) ? 2412 + 5 * (c - 1u) : 2484;
  for (const CxM_AntEntry& e : CxM_State.ant) {
    uint32_t r = e.rf;
    if (r == 0 || r > 124) continue;
    uint32_t lo = r < 25 ? 2400 + r : 2400 + r - 25;
    uint32_t hi = 2400 + r + 25;
    if (f >= lo && f <= hi) return 1;
  }
  return 0;
}
