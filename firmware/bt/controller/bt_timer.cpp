#include "bt_timer.h"

#include "pfal_crypto_wake.h"

#include "bt_core.h"
#include "bt_adapt.h"
#include "pfal_coex.h"
#include "bt_llm.h"
#include "dal_device.h"
#include "dal_timer.h"
#include "bt_services.h"
#include "sys_db.h"
#include "sys_le_store.h"
#include "ant.h"

namespace {

DalDeviceHandle* g_timer_dev;
DALSYSEventHandle g_timer_events[BT_TIMER_COUNT];
struct {
  uint32_t value, unit;
} g_period48;  // timer 48 restarts with the period it was last started with

void hif_expiry(void* context) {
  const BT_TimerEntry* e = static_cast<const BT_TimerEntry*>(context);
  bt_core_timer_stop(e->bit);
  bt_core_SetBit(&bt_hif_wl.timer_pending, e->bit);
  bt_hif_TriggerEvent(BT_HIF_EV_TIMER);
}

void llm_expiry(void* context) {
  const BT_TimerEntry* e = static_cast<const BT_TimerEntry*>(context);
  bt_core_timer_stop(e->bit + BT_TIMER_LLM_FIRST);
  bt_core_SetBit(&bt_llm_wl.timer_pending, e->bit);
  bt_llm_TriggerEvent(BT_LLM_EV_TIMER);
}

void nothing(uint16_t) {}
void hif_transport_slot9(uint16_t) {
  if (pf_txp_interface && pf_txp_interface->slot9) pf_txp_interface->slot9();
}
void llm_index(uint16_t index) { LLM_timerExpired(index); }
void llm_45(uint16_t) { LLM_timer45(); }
void llm_46(uint16_t) { LLM_timer46(); }
void periodic_1s(uint16_t) {
  bt_core_timer_start(BT_TIMER_PERIODIC_1S, 1000, BT_TIMER_UNIT_MS);
  LLM_periodicWork();
  BT_AdaptTick();
}
void periodic_cfg(uint16_t) {
  // The period comes from configuration item 21, which the host may overwrite: a
  // period of 0 runs the evaluation once instead of re-arming at once for ever.
  if (g_period48.value) bt_core_timer_start(BT_TIMER_PERIODIC_CFG, g_period48.value, g_period48.unit);
  LLM_timer48();
}
void ant_start(uint16_t) { ANT_TimerStart(); }
void wlan_apply(uint16_t) { PFAL_COEX_WlanApply(); }
void wlan_restore(uint16_t) { PFAL_COEX_WlanRestore(); }
void llm_52(uint16_t) { LLM_timer52(); }
void llm_53(uint16_t) { LLM_timer53(); }
void ant_timer(uint16_t) { ANT_Timer(); }
void db_timed(uint16_t) { SYS_DB_ExpireTimedEntries(SYS_DB_GetNativeClock()); }

constexpr BT_TimerEntry hif(uint32_t id, uint32_t param, void (*cb)(uint16_t)) {
  return {hif_expiry, param, id, cb};
}
constexpr BT_TimerEntry llm(uint32_t id, uint32_t param, void (*cb)(uint16_t)) {
  return {llm_expiry, param, id - BT_TIMER_LLM_FIRST, cb};
}
#define BT_HIF_LINK(id) hif(id, (id) - 2, nothing)
#define BT_LLM_INDEX(id) llm(id, (id) - 31, llm_index)

}  // namespace

const BT_TimerEntry bt_core_timer_table[BT_TIMER_COUNT] = {
    hif(0, BT_TIMER_NO_PARAM, nothing), hif(1, BT_TIMER_NO_PARAM, hif_transport_slot9),
    BT_HIF_LINK(2),  BT_HIF_LINK(3),  BT_HIF_LINK(4),  BT_HIF_LINK(5),  BT_HIF_LINK(6),
    BT_HIF_LINK(7),  BT_HIF_LINK(8),  BT_HIF_LINK(9),  BT_HIF_LINK(10), BT_HIF_LINK(11),
    BT_HIF_LINK(12), BT_HIF_LINK(13), BT_HIF_LINK(14), BT_HIF_LINK(15), BT_HIF_LINK(16),
    BT_HIF_LINK(17), BT_HIF_LINK(18), BT_HIF_LINK(19), BT_HIF_LINK(20), BT_HIF_LINK(21),
    BT_HIF_LINK(22), BT_HIF_LINK(23), BT_HIF_LINK(24), BT_HIF_LINK(25), BT_HIF_LINK(26),
    BT_HIF_LINK(27), BT_HIF_LINK(28), BT_HIF_LINK(29), BT_HIF_LINK(30),
    BT_LLM_INDEX(31), BT_LLM_INDEX(32), BT_LLM_INDEX(33), BT_LLM_INDEX(34), BT_LLM_INDEX(35),
    BT_LLM_INDEX(36), BT_LLM_INDEX(37), BT_LLM_INDEX(38), BT_LLM_INDEX(39), BT_LLM_INDEX(40),
    BT_LLM_INDEX(41), BT_LLM_INDEX(42), BT_LLM_INDEX(43), BT_LLM_INDEX(44),
    llm(45, BT_TIMER_NO_PARAM, llm_45), llm(46, BT_TIMER_NO_PARAM, llm_46),
    llm(47, BT_TIMER_NO_PARAM, periodic_1s), llm(48, BT_TIMER_NO_PARAM, periodic_cfg),
    llm(49, BT_TIMER_NO_PARAM, ant_start), llm(50, BT_TIMER_NO_PARAM, wlan_apply),
    llm(51, BT_TIMER_NO_PARAM, wlan_restore), llm(52, BT_TIMER_NO_PARAM, llm_52),
    llm(53, BT_TIMER_NO_PARAM, llm_53), llm(54, BT_TIMER_NO_PARAM, ant_timer),
    llm(55, BT_TIMER_NO_PARAM, db_timed),
    llm(56, BT_TIMER_NO_PARAM, nothing),  // the coexistence transport's acknowledgement wait: no action
};

// The encryption engine's duration conversion: slots, frames or milliseconds.
uint32_t bt_core_timer_ToMicroseconds(uint32_t value, uint32_t unit) { return PFAL_CRYPTO_DurationToUs(value, unit); }

void bt_core_TimerInit(void) {
  if (DAL_DeviceAttach(DALDEVICEID_TIMER, &g_timer_dev) != DAL_SUCCESS) g_timer_dev = nullptr;
  for (uint32_t id = 0; id < BT_TIMER_COUNT; ++id) {
    if (DALSYS_EventCreate(DALSYS_EVENT_ATTR_TIMER_EVENT | DALSYS_EVENT_ATTR_CALLBACK_EVENT,
                           &g_timer_events[id], nullptr) != DAL_SUCCESS)
      continue;
    const BT_TimerEntry& e = bt_core_timer_table[id];
    (void)DALSYS_SetupCallbackEvent(g_timer_events[id],
                                    e.expiry,
                                    const_cast<BT_TimerEntry*>(&e));
  }
}

void bt_core_timer_start(uint32_t id, uint32_t value, uint32_t unit) {
  uint32_t us = bt_core_timer_ToMicroseconds(value, unit);
  if (id >= BT_TIMER_COUNT) {
    PFAL_DBG_Fault("bt_core_timers", __LINE__);
    return;
  }
  if (id == BT_TIMER_PERIODIC_CFG) g_period48 = {value, unit};
  if (!g_timer_dev || !g_timer_events[id]) return;
  auto* timer = reinterpret_cast<const DalTimerInterface*>(g_timer_dev->pVtbl);
  (void)timer->Register(g_timer_dev, g_timer_events[id], us);
}

void bt_core_timer_stop(uint32_t id) {
  if (id >= BT_TIMER_COUNT) {
    PFAL_DBG_Fault("bt_core_timers", __LINE__);
    return;
  }
  if (!g_timer_dev || !g_timer_events[id]) return;
  auto* timer = reinterpret_cast<const DalTimerInterface*>(g_timer_dev->pVtbl);
  (void)timer->UnRegister(g_timer_dev, g_timer_events[id]);
}

void bt_core_timer_RunCallback(uint32_t id) {
  if (id >= BT_TIMER_COUNT) return;
  const BT_TimerEntry& e = bt_core_timer_table[id];
  if (!e.callback) return;
  e.callback(e.param == BT_TIMER_NO_PARAM ? 0 : static_cast<uint16_t>(e.param));
}
