/*
 * Runs one-shot timers, each made of a system event and a record in two arrays indexed by timer
 * id. PFAL_TMR_Init must run first: it attaches the timer device, creates the events and ties each
 * to PFAL_TMR_Expired with its record as context. Starting registers the event with the device,
 * and the expiry wakes the workloop and posts to the state machine of the current mode.
 */
#include "pf_tmr.h"

#include "dal_timer.h"
#include "fm_state_queue.h"
#include "pfal_os.h"

namespace {

DalDeviceHandle* g_device;
DALSYSEventHandle g_events[PF_TMR_COUNT];
PF_TMR_Record g_records[PF_TMR_COUNT];

const DalTimerInterface* device() {
  return g_device ? reinterpret_cast<const DalTimerInterface*>(g_device->pVtbl) : nullptr;
}

}  // namespace

void PF_TMR_Init(void) { PFAL_TMR_Init(); }

void PFAL_TMR_Init(void) {
  FM_OsCtx.reserved = 0;
  FM_OsCtx.timer_events = g_events;
  if (!g_device && DAL_DeviceAttachEx(nullptr, DALDEVICEID_TIMER, 0x10001, &g_device) != DAL_SUCCESS)
    g_device = nullptr;
  // Events made by an earlier call are kept, while every record goes back to inactive.
  for (uint32_t id = 0; id < PF_TMR_COUNT; ++id) {
    g_records[id] = {static_cast<uint8_t>(id), 0};
    if (g_events[id]) continue;
    if (DALSYS_EventCreate(DALSYS_EVENT_ATTR_TIMER_EVENT | DALSYS_EVENT_ATTR_CALLBACK_EVENT, &g_events[id],
                           nullptr) != DAL_SUCCESS) {
      // A timer without an event stays usable as a flag: start and stop change its record and skip
      // the device.
      g_events[id] = nullptr;
      continue;
    }
    (void)DALSYS_SetupCallbackEvent(g_events[id], PFAL_TMR_Expired, &g_records[id]);
  }
}

void PF_TMR_Start(uint32_t id, uint32_t ticks) {
  if (ticks == 0) return;  // a running timer keeps running
  // 40 ticks become 200 ms, which PFAL_TMR_Start passes to the device as 200000.
  PFAL_TMR_Start(id, PF_TMR_TICK_MS * ticks);
}

// A restart disarms the earlier expiry: the timer fires once, after the new time.
void PFAL_TMR_Start(uint32_t id, uint32_t milliseconds) {
  if (id >= PF_TMR_COUNT) return;
  g_records[id].active = 1;
  const DalTimerInterface* t = device();
  if (!t || !g_events[id]) return;
  (void)t->UnRegister(g_device, g_events[id]);
  (void)t->Register(g_device, g_events[id], 1000 * milliseconds);
}

void PF_TMR_Stop(uint32_t id) { PFAL_TMR_Stop(id); }

void PFAL_TMR_Stop(uint32_t id) {
  if (id >= PF_TMR_COUNT) return;
  g_records[id].active = 0;
  const DalTimerInterface* t = device();
  if (t && g_events[id]) (void)t->UnRegister(g_device, g_events[id]);
}

void PF_TMR_StopAll(void) { PFAL_TMR_StopAll(); }

void PFAL_TMR_StopAll(void) {
  for (uint32_t id = 0; id < PF_TMR_COUNT; ++id) PFAL_TMR_Stop(id);
}

uint8_t PF_TMR_IsActive(uint32_t id) { return PFAL_TMR_IsActive(id); }
uint8_t PFAL_TMR_IsActive(uint32_t id) { return id < PF_TMR_COUNT && g_records[id].active == 1; }

void PFAL_TMR_Expired(void* context) {
  PF_TMR_Record* record = static_cast<PF_TMR_Record*>(context);
  // Stopping first marks the timer inactive before anyone hears of the expiry.
  PFAL_TMR_Stop(record->id);
  PFAL_OS_TriggerEvent(FM_WL_EV_TIMER);
  // Timer 11 serves blocking waits, so it signals its own event and posts nothing to a state
  // machine.
  if (record->id == PF_TMR_TIMER_CHIP_WAIT) {
    PFAL_OS_TriggerEvent(FM_WL_EV_TIMER11);
  } else if (FM_GetMode() == FM_MODE_RX) {
    // The timer id travels in the second byte: timer 2 expiring in receive mode arrives as 8, 2,
    // 0. With the radio off, nothing is posted.
    const uint8_t event[3] = {8, record->id, 0};
    (void)FM_RX_STATE_PostEvent(event);
  } else if (FM_GetMode() == FM_MODE_TX) {
    const uint8_t event[3] = {12, record->id, 0};
    (void)FM_TX_STATE_PostEvent(event);
  }
  record->active = 0;
}
