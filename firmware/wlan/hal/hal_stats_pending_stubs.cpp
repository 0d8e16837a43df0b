// Temporary versions of the neighbours of the statistics and small message families
// (see hal_stats_pending_stubs.h).
#include "hal_stats_pending_stubs.h"

#include <cstring>

#include "hal_internal.h"
#include "hal_disa.h"
#include "hal_context.h"
#include "hal_stats.h"
#include "hal_table.h"
#include "wlan_pal.h"

pending_stats_record pending_stats_calls;
pending_stats_controls pending_stats_steer = {-1};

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




uint32_t slmCommonGetIbssPeerCount(uint8_t bssIdx) {
  if (pending_stats_steer.ibss_peer_count >= 0) return static_cast<uint32_t>(pending_stats_steer.ibss_peer_count);
  tHalMacContext* pMac = halGetMacContext();
  uint32_t n = 0;
  for (uint8_t s = 0; s < HAL_NUM_STA; ++s) {
    uint8_t type = 255, bss = 0;
    if (halTable_GetStaType(pMac, s, &type) == 0 && type == 1 && halTable_GetBssIndexForSta(pMac, &bss, s) == 0 &&
        bss == bssIdx)
      ++n;
  }
  return n;
}

void pending_stats_p2p_trace(const uint8_t* msg, uint32_t len) {
  ++pending_stats_calls.p2p_msgs;
  std::memcpy(pending_stats_calls.p2p_msg, msg, len < 48 ? len : 48);
}
void slmClearSuspendRecord(void) { ++pending_stats_calls.suspend_record_clears; }
void halPS_SetMcastBcastFilter(tHalMacContext*, uint32_t setting, uint32_t suspend) {
  ++pending_stats_calls.filter_calls;
  pending_stats_calls.filter_setting = setting;
  pending_stats_calls.filter_suspend = suspend;
}
void halPS_UpdateHostSuspendFilters(tHalMacContext*, uint32_t resume) {
  ++pending_stats_calls.suspend_filter_calls;
  pending_stats_calls.suspend_filter_arg = resume;
}
void halPS_SendNoAStartIndToHost(tHalMacContext*, const uint8_t* record) {
  ++pending_stats_calls.noa_to_host;
  std::memcpy(pending_stats_calls.noa_record, record, 16);
}
void halPS_HandleFwP2pNoAStarted(tHalMacContext*, const uint8_t* record) {
  ++pending_stats_calls.noa_to_ps;
  std::memcpy(pending_stats_calls.noa_record, record, 16);
}
