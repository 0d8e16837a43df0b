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
