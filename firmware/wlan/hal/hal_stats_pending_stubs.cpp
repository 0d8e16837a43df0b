// Temporary versions of the neighbours of the statistics and small message families
// (see hal_stats_pending_stubs.h).
#include "hal_stats_pending_stubs.h"

#include <cstring>

#include "hal_internal.h"
#include "hal_disa.h"
#include "hal_stats.h"
#include "wlan_pal.h"

pending_stats_record pending_stats_calls;
pending_stats_controls pending_stats_steer;

namespace {
void* g_rssi_msg;
tHalStatsRspHolder* g_rssi_holder;
uint32_t g_rssi_sta;
}  // namespace

uint32_t halPS_GetRssi(tHalMacContext*, void* msg, uint32_t, uint8_t staIdx, uint32_t, uint32_t,
                       tHalStatsRspHolder* holder) {
  ++pending_stats_calls.rssi_requests;
  if (g_rssi_msg) palFreeCommandBuff(g_rssi_msg);
  if (g_rssi_holder) {
    palFreeCommandBuff(g_rssi_holder->rsp);
    palFreeMemory(g_rssi_holder);
  }
  g_rssi_msg = msg;
  g_rssi_holder = holder;
  g_rssi_sta = staIdx;
  pending_stats_calls.rssi_held = 1;
  return 0;
}

uint32_t pending_stats_release_rssi(tHalMacContext* pMac, int32_t rssi) {
  if (!g_rssi_holder) return 0;
  tHalStatsRspHolder* h = g_rssi_holder;
  hal_bytes::st32(h->rssi, static_cast<uint32_t>(rssi));
  halMsg_SendGetStatsRsp(pMac, h->rsp, h->length, g_rssi_sta);
  palFreeMemory(h);
  palFreeCommandBuff(g_rssi_msg);
  g_rssi_holder = nullptr;
  g_rssi_msg = nullptr;
  pending_stats_calls.rssi_held = 0;
  return 1;
}

void WLANWMI_SendUpdateStatsEvent(tHalMacContext*, const uint8_t* rsp, uint32_t length, uint32_t staIdx, uint32_t) {
  auto& r = pending_stats_calls;
  ++r.update_stats_events;
  r.update_stats_length = length;
  r.update_stats_sta = staIdx;
  std::memcpy(r.update_stats, rsp, length < sizeof r.update_stats ? length : sizeof r.update_stats);
}

uint32_t slmTransmitEncryptedMsg_disa(tHalMacContext* pMac, const uint8_t* record) {
  ++pending_stats_calls.disa_transmits;
  std::memcpy(pending_stats_calls.disa_record, record, sizeof pending_stats_calls.disa_record);
  const pending_stats_controls& c = pending_stats_steer;
  if (c.on_disa_transmit) c.on_disa_transmit();
  halMsg_EncryptDataRsp(pMac, c.disa_frame, c.disa_frame ? c.disa_length : 0);
  return c.disa_frame ? 0 : 5;
}

void halPS_HandleCfgChange(tHalMacContext*, uint32_t cfgId, uint32_t value) {
  auto& r = pending_stats_calls;
  r.cfg_ids[r.cfg_changes % 8] = cfgId;
  r.cfg_values[r.cfg_changes % 8] = value;
  ++r.cfg_changes;
}

uint32_t wlanTxPwrMgr_ResetConstraintGlobal(tHalMacContext*, uint32_t kind) {
  ++pending_stats_calls.constraint_resets;
  pending_stats_calls.last_reset_kind = kind;
  return kind >= 6 ? 6 : 0;
}

void WLANWMI_SendTxCompleteEvent(tHalMacContext*, uint32_t status) {
  ++pending_stats_calls.tx_complete_events;
  pending_stats_calls.tx_complete_status = status;
}
