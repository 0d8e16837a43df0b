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

// The transmit path of the encrypted-data test: hands halMsg_EncryptDataRsp the bytes
// the test set (pending_stats_steer.disa_frame), or no data (status 5).
uint32_t slmTransmitEncryptedMsg_disa(tHalMacContext* pMac, const uint8_t* record);

// Power save: a changed power-save configuration item applied.
void halPS_HandleCfgChange(tHalMacContext* pMac, uint32_t cfgId, uint32_t value);
// TX-power manager: a global constraint marked unset (6 for a kind of 6 or more).
uint32_t wlanTxPwrMgr_ResetConstraintGlobal(tHalMacContext* pMac, uint32_t kind);

// The link manager's IBSS peer count of a BSS (its BSS record's station count); the
// stand-in answers the test's count, or the HAL's peers of the BSS. The scan module: its handle (null while stopped, as the test steers)
// and its channel list.
uint32_t slmCommonGetIbssPeerCount(uint8_t bssIdx);
void* WLANSCAN_GetScanHandle(tHalMacContext* pMac);
uint32_t WLANSCAN_SetChanList(void* scanHandle, const void* records, uint32_t count);
uint32_t WLANWMI_ScanUpdate11dChanListPower(tHalMacContext* pMac);

// The WMI layer's events.
void WLANWMI_SendUpdateStatsEvent(tHalMacContext* pMac, const uint8_t* rsp, uint32_t length, uint32_t staIdx,
                                  uint32_t arg);
void WLANWMI_SendTxCompleteEvent(tHalMacContext* pMac, uint32_t status);

struct pending_stats_record {
  uint32_t rssi_requests, rssi_held;
  uint32_t cfg_changes, cfg_ids[8], cfg_values[8];
  uint32_t constraint_resets, last_reset_kind;
  uint32_t tx_complete_events, tx_complete_status;
  uint32_t chan_lists, chan_count, chan_first[2], chan_last[2], power_updates;
  uint32_t disa_transmits;
  uint8_t disa_record[288];
  uint32_t update_stats_events, update_stats_length, update_stats_sta;
  uint8_t update_stats[256];
};
extern pending_stats_record pending_stats_calls;
struct pending_stats_controls {
  const uint8_t* disa_frame;  // null: the transmit path fails
  uint32_t disa_length;
  void (*on_disa_transmit)(void);  // run before the answer, when set
  uint32_t no_scan_module;         // WLANSCAN_GetScanHandle answers null
  uint32_t chan_list_status;
  int32_t ibss_peer_count;  // -1: the HAL's own count
};
extern pending_stats_controls pending_stats_steer;
