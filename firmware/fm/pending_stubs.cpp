#include <cstring>

#include "fm_ctrl.h"
#include "fm_pending_stubs.h"

fm_pending_counts fm_pending_calls;
PFAL_FM_CORE_PlatformRec PFAL_FM_CORE_Platform;

// --- Chip core and tuning (FM chip layer) ------------------------------------------
int PFAL_FM_CORE_PlatformSetup(void) { return ++fm_pending_calls.platform_setup, 0; }
void PFAL_FM_CORE_SetSide(uint8_t side) {
  ++fm_pending_calls.set_side;
  fm_pending_calls.last_side = side;
}
void PFAL_FM_CORE_Cleanup(void) {}
bool PFAL_FM_IsRegWindowMode(void) { return false; }
void PFAL_FM_TableToItem(void) { ++fm_pending_calls.table_moves; }
void PFAL_FM_ItemToTable(void) { ++fm_pending_calls.table_moves; }
void PFAL_FM_TEST_Setup(void) { ++fm_pending_calls.test_setups; }
void PFAL_FM_SYS_GetMetrics(PFAL_FM_SYS_Metrics* out) { std::memset(out, 0, sizeof *out); }

// --- Item apply steps (FM receiver and transmitter set-up, RDS intake) -------------
void PFAL_FM_RX_LoadItem21(void) { ++fm_pending_calls.item_loads; }
void PFAL_FM_RX_LoadItem32(void) { ++fm_pending_calls.item_loads; }
void PFAL_FM_RX_LoadItem38(void) { ++fm_pending_calls.item_loads; }
void PFAL_FM_RX_LoadItems40to42(void) { ++fm_pending_calls.item_loads; }
void PFAL_FM_RX_LoadItem49(void) { ++fm_pending_calls.item_loads; }
void PFAL_FM_RX_LoadItem51(void) { ++fm_pending_calls.item_loads; }
void PFAL_FM_RX_LoadItem52(void) { ++fm_pending_calls.item_loads; }
void PFAL_FM_TX_LoadItem55(void) { ++fm_pending_calls.item_loads; }
void PFAL_FM_TX_LoadItem56(void) { ++fm_pending_calls.item_loads; }
void PFAL_FM_RDS_LoadConfig(void) { ++fm_pending_calls.item_loads; }

// --- RDS receive decoding and transmit group building -----------------------------
void FM_RX_RDS_ResetPsList(void) { ++fm_pending_calls.ps_list_resets; }
void FM_RX_RDS_ClearStat(uint32_t) { ++fm_pending_calls.stat_clears; }
uint32_t FM_RX_RDS_QueueCount(void) { return fm_pending_calls.rds_queued; }
void FM_RX_RDS_ProcessNext(void) {
  ++fm_pending_calls.rds_process;
  if (fm_pending_calls.rds_queued) --fm_pending_calls.rds_queued;
}
void FM_TX_RDS_ApplyPsItem(void) { ++fm_pending_calls.tx_ps_applies; }
void FM_TX_RDS_ApplyRtItem(void) { ++fm_pending_calls.tx_rt_applies; }
void FM_TX_RDS_ApplyRawItem(const uint8_t item[10]) {
  ++fm_pending_calls.raw_items;
  std::memcpy(fm_pending_calls.last_raw_item, item, 10);
}

// --- Receive and transmit state machines, station search ---------------------------
// A step takes its event out of the queue, as the machines will.
void FM_RX_STATE_Dispatch(void) {
  if (FM_RX_STATE_GetEvent(fm_pending_calls.last_rx_event)) ++fm_pending_calls.rx_dispatch;
}
void FM_TX_STATE_Dispatch(void) {
  if (FM_TX_STATE_GetEvent(fm_pending_calls.last_tx_event)) ++fm_pending_calls.tx_dispatch;
}
uint16_t FM_RX_SRCH_GetChannel(void) { return 0; }

// --- Audio command mailbox (Bluetooth platform's audio service) --------------------
uint32_t AudioMailbox_Start(void) { return ++fm_pending_calls.mailbox_start, 0; }
