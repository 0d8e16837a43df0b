// The WMI layer's entries that the HAL reaches. The WMI layer sits above the HAL, so
// the references are weak: every image links the layer; a program without it
// would have them null.
#pragma once

#include <cstdint>

struct tHalMacContext;

__attribute__((weak)) uint32_t WLANWMI_MessageHandler(tHalMacContext* pMac, void* msg, uint32_t len,
                                                      uint32_t direction);
__attribute__((weak)) uint32_t WLANWMI_Deinit(void);
__attribute__((weak)) uint32_t WLANWMI_ShouldSendHalRsp(void);
__attribute__((weak)) const char* WLANWMI_GetCmdName(uint32_t word);
__attribute__((weak)) const char* WLANWMI_GetEventName(uint32_t id);
// The state-machine engine's enable flag, set by the upper-MAC start and cleared
// by its stop.
__attribute__((weak)) void wlan_sm_enable(void);
__attribute__((weak)) void wlan_sm_disable(void);
// The handler of link-manager job type 43 (state-machine events), given the job's
// parameter area.
__attribute__((weak)) void wlan_sm_process_event_job(tHalMacContext* pMac, void* params);
// The vdev and peer layer's response hooks: the HAL's response senders hand their
// answers to these while WMI runs, instead of answering in the HAL format.
__attribute__((weak)) void WLANWMI_VdevConfigBssRspHandler(tHalMacContext* pMac, const void* body,
                                                           const uint8_t* selfMac);
__attribute__((weak)) void WLANWMI_VdevDelBssRspHandler(tHalMacContext* pMac, uint32_t status, uint8_t bssIdx);
__attribute__((weak)) void WLANWMI_DelStaSelfRspHandler(tHalMacContext* pMac, uint32_t status, const uint8_t* mac);
__attribute__((weak)) void WLANWMI_PeerConfigStaRspHandler(tHalMacContext* pMac, const void* record);
// The vdev restart's answer: the channel switch's status.
__attribute__((weak)) void WLANWMI_VdevRestartRspHandler(tHalMacContext* pMac, uint32_t status);
// The WMI events the HAL's answers become while WMI runs: the statistics response as
// WMI_UPDATE_STATS_EVENTID (the response, its length, the station, its BSS, 0 for
// counters present, the vdev id when empty), the coexistence manager's aggregation
// switch (state, the self MAC as three u16), and a recipient block-ack agreement's
// follow-up request (session id, window size; the HAL step's status).
__attribute__((weak)) uint32_t WLANWMI_SendUpdateStatsEvent(tHalMacContext* pMac, const uint8_t* rsp, uint32_t len,
                                                            uint32_t staIdx, uint32_t bssIdx, uint32_t empty,
                                                            uint32_t vdev_id);
__attribute__((weak)) void WLANWMI_BA_BtCoexIndication(tHalMacContext* pMac, uint32_t state, const uint16_t* addr);
__attribute__((weak)) uint32_t WLANWMI_SendAddBaReq(tHalMacContext* pMac, uint8_t session_id, uint8_t win_size);
// The indications the HAL hands to the WMI layer while it runs: the transmit
// completion (status), a station the firmware removed (its MAC), and a frame whose
// transmitter is unknown (receiver MAC, transmitter MAC, the received descriptor).
__attribute__((weak)) uint32_t WLANWMI_SendTxCompleteInd(tHalMacContext* pMac, uint32_t status);
__attribute__((weak)) uint32_t WLANWMI_SendStaKickoutEvent(tHalMacContext* pMac, const uint8_t* mac);
__attribute__((weak)) uint32_t WLANWMI_SendRxErrorInd(tHalMacContext* pMac, const uint8_t* rxMac,
                                                      const uint8_t* txMac, const uint8_t* bd);
