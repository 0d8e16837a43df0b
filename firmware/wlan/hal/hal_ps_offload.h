// The HAL's side of the host-sleep offloads: the host's offload requests (beacon
// filters, wake patterns and wake-on-WLAN, ARP/NS answers, keep-alive, group-key
// rekey) turned into messages for the link manager, and the link manager's
// indications (wake reason, group-key information, keys to install) turned into host
// messages; the RSSI queries, the P2P group owner's absence and TSF requests, the
// multicast/broadcast filters and the host-suspend switch, the debug register dump.
#pragma once

#include <cstdint>

struct tHalMacContext;
struct tHalStatsRspHolder;
typedef void (*tHalScanPsCallback)(tHalMacContext* pMac, uint32_t status, void* msg);

// --- Host requests (message table rows; each frees the request unless named below) ----
uint32_t halPS_HandleAddBeaconFilter(tHalMacContext* pMac, void* msg, uint32_t len);  // 84
uint32_t halPS_HandleRemBeaconFilter(tHalMacContext* pMac, void* msg, uint32_t len);  // 85
// `answer` 1: a host request, answered with 108/109; 0: the magic-packet pattern.
uint32_t halPS_AddWowlPatternToFw(tHalMacContext* pMac, void* msg, uint32_t len, uint32_t answer);
uint32_t halPS_RemoveWowlPatternAtFw(tHalMacContext* pMac, void* msg, uint32_t len, uint32_t answer);
uint32_t halPS_HandleAddWowlPattern(tHalMacContext* pMac, void* msg, uint32_t len);  // 86
uint32_t halPS_HandleDelWowlPattern(tHalMacContext* pMac, void* msg, uint32_t len);  // 87
uint32_t halPS_AddMagicPacketPatternToFw(tHalMacContext* pMac, const uint8_t* mac, uint8_t bssIdx);
uint32_t halPS_RemoveMagicPacketPatternAtFw(tHalMacContext* pMac, uint8_t bssIdx);
uint32_t halPS_EnterWowlReq(tHalMacContext* pMac, void* msg, uint32_t len);  // 88
uint32_t halPS_ExitWowlReq(tHalMacContext* pMac, void* msg, uint32_t len);   // 89
void halPS_UpdateBssWoWConfig(tHalMacContext* pMac, uint8_t bssIdx, const uint8_t* enterReq, uint32_t enter);
// `free` 1 frees the request (the host's row); the WMI layer reuses its request.
uint32_t halPS_SetHostOffloadInFw(tHalMacContext* pMac, void* msg, uint32_t len, uint32_t free);
uint32_t halPS_HandleHostOffloadReq(tHalMacContext* pMac, void* msg, uint32_t len);  // 90
uint32_t halPS_SetKeepAliveInFw(tHalMacContext* pMac, void* msg, uint32_t len);       // 145
uint32_t halMsg_ProcessGTKOffloadReq(tHalMacContext* pMac, void* msg, uint32_t len);        // 171
uint32_t halMsg_ProcessGTKOffloadGetInfoReq(tHalMacContext* pMac, void* msg, uint32_t len); // 173

// --- The link manager's indications (SLM 534, 536, 537; the dispatcher frees them) ----
uint32_t halPS_HandleFwWOWLIndication(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halPS_HandleFwGTKGetInfoRspMsg(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halPS_HandleFwInstallGTKKeysMsg(tHalMacContext* pMac, void* msg, uint32_t len);
// 1 when a SET_BSSKEY request is an internal key install built from SLM 537.
uint32_t halPS_CheckInternalSetKeyRequest(tHalMacContext* pMac, const void* msg, uint32_t len);
// Link-manager job 36: the internal SET_BSSKEY it carries, run through the key handler.
uint32_t halFW_HandleInternalSetKeyJob(void* params);
constexpr uint8_t HAL_PS_INSTALL_KEY_JOB = 36;
constexpr uint32_t HAL_PS_INSTALL_KEY_JOB_LEN = 252;

// --- RSSI ------------------------------------------------------------------------------
// The statistics request's RSSI (in power save, or with host capability 8): the held
// answer `pending` is completed by SLM 529 and sent. The request is freed.
uint32_t halPS_GetRssi(tHalMacContext* pMac, void* msg, uint32_t len, uint8_t staIdx, uint32_t mask, uint32_t arg,
                       tHalStatsRspHolder* pending);
uint32_t halPS_GetRoamRssi(tHalMacContext* pMac, void* msg, uint32_t len);  // 185
uint32_t halPS_HandleFwRssiInd(tHalMacContext* pMac, void* msg, uint32_t len);         // 526
uint32_t halPS_HandleFwGetRssiRsp(tHalMacContext* pMac, void* msg, uint32_t len);      // 529
uint32_t halPS_HandleFwGetRoamRssiRsp(tHalMacContext* pMac, void* msg, uint32_t len);  // 540
// The firmware status message's missed beacon: 5 under WMI (handed to the scan module
// and the roam event), else the host's message 50.
uint32_t halPS_HandleFwMissedBeaconInd(tHalMacContext* pMac, uint8_t bssIdx);
// Statistics answers held for an RSSI (tests and the fuzz harness read the count).
uint32_t halPS_HeldRssiAnswers(void);

// --- P2P absence and TSF ---------------------------------------------------------------
uint32_t halPS_UpdateSingleNoA(tHalMacContext* pMac, tHalScanPsCallback callback, void* request, uint32_t waitFlag);
uint32_t halPS_WaitForSingleNoA(tHalMacContext* pMac, tHalScanPsCallback callback, void* arg);
uint32_t halPS_TsfSynchRequest(tHalMacContext* pMac, tHalScanPsCallback callback, void* arg);
uint32_t halPS_GetP2pGoBssIdx(tHalMacContext* pMac, uint8_t* bssIdx);
uint32_t halPS_IsNoaActive(tHalMacContext* pMac, uint8_t bssIdx);
// 532 (record: the firmware message), also the HAL's job 32 with the host's capability.
void halPS_HandleFwP2pNoAStarted(tHalMacContext* pMac, const uint8_t* record);
void halPS_SendNoAStartIndToHost(tHalMacContext* pMac, const uint8_t* record);
uint32_t halPS_HandleFwP2pNoAStartedMsg(tHalMacContext* pMac, void* msg, uint32_t len);  // 532
uint32_t halPS_HandleFwP2PNoAAttr(tHalMacContext* pMac, void* msg, uint32_t len);        // 533
uint32_t halPS_HandleFwP2pNoAStopped(tHalMacContext* pMac, void* msg, uint32_t len);     // 538
uint32_t halPS_HandleFwP2PTsfSynchResp(tHalMacContext* pMac, void* msg, uint32_t len);   // 539

// --- Receive filters and the host-suspend switch ----------------------------------------
void halPS_SetMcastBcastFilter(tHalMacContext* pMac, uint32_t setting, uint32_t value);
uint32_t halPS_ConfigureRxpFilter(tHalMacContext* pMac, void* msg, uint32_t len);  // 83
uint32_t halPS_HandleAppsAwakeReq(tHalMacContext* pMac, void* msg, uint32_t len);  // 94
void halPS_UpdateHostSuspendFilters(tHalMacContext* pMac, uint32_t awake);

// --- The debug register dump (host message 259) -----------------------------------------
void halMsg_SendDebugInfo(uint32_t reason, uint32_t value);

// Host message ids and lengths of this family.
constexpr uint16_t HAL_ADD_BCN_FILTER_RSP = 104, HAL_REM_BCN_FILTER_RSP = 105, HAL_HOST_OFFLOAD_RSP = 107,
                   HAL_ADD_WOWL_PTRN_RSP = 108, HAL_DEL_WOWL_PTRN_RSP = 109, HAL_ENTER_WOWL_RSP = 110,
                   HAL_EXIT_WOWL_RSP = 111, HAL_KEEP_ALIVE_RSP = 146, HAL_WAKE_REASON_IND = 170,
                   HAL_GTK_OFFLOAD_RSP = 172, HAL_GTK_OFFLOAD_GETINFO_RSP = 174, HAL_RSSI_NOTIFICATION_IND = 112,
                   HAL_GET_RSSI_RSP = 113, HAL_APPS_AWAKE_RSP = 114, HAL_RXP_FILTER_RSP = 103,
                   HAL_GET_ROAM_RSSI_RSP = 186, HAL_MISSED_BEACON_IND = 50, HAL_NOA_START_IND = 184,
                   HAL_NOA_ATTR_IND = 138, HAL_PRINT_REG_INFO_IND = 259;
// The magic packet's pattern id (the last of 23).
constexpr uint8_t HAL_PS_MAGIC_PATTERN_ID = 22;
// The host's request layouts: the bytes each handler reads.
constexpr uint32_t HAL_ADD_BCN_FILTER_MIN = 18, HAL_ADD_WOWL_PTRN_LEN = 525, HAL_DEL_WOWL_PTRN_LEN = 10,
                   HAL_ENTER_WOWL_LEN = 28, HAL_EXIT_WOWL_LEN = 9, HAL_HOST_OFFLOAD_LEN = 99,
                   HAL_HOST_OFFLOAD_SLOT_LEN = 103, HAL_KEEP_ALIVE_LEN = 28, HAL_GTK_OFFLOAD_LEN = 53,
                   HAL_GTK_GETINFO_LEN = 9, HAL_REM_BCN_FILTER_LEN = 9, HAL_ROAM_RSSI_REQ_LEN = 10,
                   HAL_RXP_FILTER_LEN = 10, HAL_APPS_AWAKE_LEN = 9;
// uPsFeatures bits of wake-on-WLAN (PS_FEAT_WOWL is bit 0).
constexpr uint32_t HAL_WOW_UFF = 1u << 1, HAL_WOW_NWF = 1u << 3, HAL_WOW_MPF = 1u << 4, HAL_WOW_SAVED_SHIFT = 8,
                   HAL_WOW_EAP = 1u << 13, HAL_WOW_4WAY = 1u << 14, HAL_WOW_GTK = 1u << 15,
                   HAL_WOW_CONN_LOSS = 1u << 16, HAL_WOW_DEAUTH = 1u << 17, HAL_WOW_DISASSOC = 1u << 18,
                   HAL_WOW_BIT19 = 1u << 19;
