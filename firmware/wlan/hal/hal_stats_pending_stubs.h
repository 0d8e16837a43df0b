// Entries that the statistics, filter, power, peer, encrypted-data and indication
// messages call and later work builds (power save, link manager, TX-power manager,
// scan and WMI layers), with their final names and signatures. Each temporary version
// records its call in pending_stats_calls and succeeds unless a test steers it.
#pragma once

#include <cstdint>

struct tHalMacContext;
struct tHalStatsRspHolder;

// Power save: the RSSI of a deferred statistics response. The stand-in keeps the
// request and the holder until the test releases them with an RSSI.
uint32_t halPS_GetRssi(tHalMacContext* pMac, void* msg, uint32_t len, uint8_t staIdx, uint32_t mask,
                       uint32_t arg, tHalStatsRspHolder* holder);
// Completes the held response with the RSSI and sends it; 0 when nothing was held.
uint32_t pending_stats_release_rssi(tHalMacContext* pMac, int32_t rssi);

// The link manager's IBSS peer count of a BSS (its BSS record's station count); the
// stand-in answers the test's count, or the HAL's peers of the BSS.
uint32_t slmCommonGetIbssPeerCount(uint8_t bssIdx);

// The P2P messages the HAL hands the link manager, kept for the HAL's tests until
// they read the link manager's own P2P state. The link manager: its suspend record.
void pending_stats_p2p_trace(const uint8_t* msg, uint32_t len);
void slmClearSuspendRecord(void);
// Power save: the suspend filters and the P2P NoA start.
void halPS_SetMcastBcastFilter(tHalMacContext* pMac, uint32_t setting, uint32_t suspend);
void halPS_UpdateHostSuspendFilters(tHalMacContext* pMac, uint32_t resume);
void halPS_SendNoAStartIndToHost(tHalMacContext* pMac, const uint8_t* record);
void halPS_HandleFwP2pNoAStarted(tHalMacContext* pMac, const uint8_t* record);

struct pending_stats_record {
  uint32_t rssi_requests, rssi_held;
  uint32_t p2p_msgs;
  uint8_t p2p_msg[48];
  uint32_t suspend_record_clears;
  uint32_t filter_calls, filter_setting, filter_suspend, suspend_filter_calls, suspend_filter_arg;
  uint32_t noa_to_host, noa_to_ps;
  uint8_t noa_record[16];
};
extern pending_stats_record pending_stats_calls;
struct pending_stats_controls {
  int32_t ibss_peer_count;  // -1: the HAL's own count
};
extern pending_stats_controls pending_stats_steer;
