// The WMI layer's and the scan engine's entries that the off-channel arbiter reaches.
// Both sit above the link manager (firmware/wlan/wmi, firmware/wlan/scan_wmi), so the
// references are weak: every image links them (firmware/image names them); a program
// without them would have them null, and the arbiter then has no machine to run.
#pragma once

#include <cstdint>

#include "../wmi/wlan_sm.h"

struct tHalMacContext;

// The shared state-machine engine (firmware/wlan/wmi/wlan_sm.h).
__attribute__((weak)) WlanSmDef* sm_shared_create(uint32_t owner, uint32_t unused_a, uint32_t unused_b, uint8_t sm_id,
                                                  const WlanSmDesc* desc, uint32_t hook_a, uint32_t hook_b);
__attribute__((weak)) void sm_shared_delete(WlanSmDef* handle);
__attribute__((weak)) void wlan_sm_init_state(WlanSmDef* handle, WlanSmInfo* info);
__attribute__((weak)) uint8_t wlan_sm_get_state(const WlanSmInfo* info);
__attribute__((weak)) uint32_t wlan_sm_dispatch(WlanSmDef* handle, WlanSmInfo* info, void* ctx, uint32_t event,
                                                uint32_t data_len, const void* data);
__attribute__((weak)) void wlan_sm_transition(WlanSmDef* handle, WlanSmInfo* info, void* ctx, uint8_t new_state);
// The BSS indexes of the vdevs that are up as stations or access points (frame type 2
// through `frameType`), and a vdev's MAC address (0 copied, 1 no such vdev).
__attribute__((weak)) uint32_t WLANWMI_GetUpStaList(tHalMacContext* pMac, uint8_t* bssList, uint8_t* frameType);
__attribute__((weak)) uint32_t WLANWMI_GetVdevMacAddr(tHalMacContext* pMac, uint32_t vdev_id, uint8_t* mac);
// The WMI layer's view of each HAL request it hands over (tests set the tap).
__attribute__((weak)) void WLANWMI_TapHalRequest(const char* handler, const void* msg, uint32_t len);
// 1 while the scan engine runs the special suspension, which never asks for an absence.
__attribute__((weak)) uint32_t WLANSCAN_IsSpecialScan(tHalMacContext* pMac);
