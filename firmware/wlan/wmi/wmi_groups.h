// The WMI handler groups beyond vdevs and peers: pdev settings, roam-scan routing,
// suspend and resume, station power save, beacon templates and filter, block-ack,
// wake-on-WLAN, offloads and statistics, factory test and NAN; and the event writers
// the HAL's indications call.
#pragma once

#include <cstdint>

#include "wmi_tlv.h"

struct tHalMacContext;
struct tWmiVdevEntry;

#define WMI_GROUP_HANDLERS(X) \
  X(WLANWMI_ScanRoamOffloadCommandHandler) \
  X(WLANWMI_SuspendResumeCommandHandler) \
  X(WLANWMI_PdevCommandHandler) \
  X(WLANWMI_BcnMgmtCommandHandler) \
  X(WLANWMI_BcnFilterCommandHandler) \
  X(WLANWMI_P2PCommandHandler) \
  X(WLANWMI_BaCommandHandler) \
  X(WLANWMI_PwrSaveCommandHandler) \
  X(WLANWMI_WowCommandHandler) \
  X(WLANWMI_OffloadCommandHandler) \
  X(WLANWMI_ObssScanCommandHandler) \
  X(WLANWMI_NANCommandHandler)
#define WMI_GROUP_HANDLER_DECL(name) \
  uint32_t name(tHalMacContext* pMac, uint32_t id, WmiTlvParamInfo* tlvs, uint32_t tlv_len, uint8_t* free_flag);
WMI_GROUP_HANDLERS(WMI_GROUP_HANDLER_DECL)
#undef WMI_GROUP_HANDLER_DECL
uint32_t WLANWMI_StatsCommandHandler(tHalMacContext* pMac, uint32_t id, WmiTlvParamInfo* tlvs, uint32_t tlv_len);
uint32_t WLANWMI_MccSchedTrafficStatsCommandHandler(tHalMacContext* pMac, uint32_t id, WmiTlvParamInfo* tlvs);
uint32_t WLANWMI_FtmCommandHandler(tHalMacContext* pMac, WmiTlvParamInfo* tlvs, uint32_t tlv_len);

// --- Pdev (wmi_pdev.cpp) --------------------------------------------------------------------------
void WLANWMI_PdevSetParamHandler(tHalMacContext* pMac, uint32_t param_id, uint32_t value);
void WLANWMI_SetProtectionMode(tHalMacContext* pMac, uint32_t param_id, uint32_t mode);
// One access category's 4-byte EDCA record from {cwmin, cwmax, aifs, txoplimit, acm}.
void WLANWMI_ConvertWmmParams(uint8_t* out, uint32_t ac, const uint8_t* wmm);
// A 14-byte beacon-parameter block (byte 0 BSS, 2 and 6-7 protection flags, u16 at 12
// the change bitmap) sent in a 22-byte request.
uint32_t WLANWMI_updateBeaconParam(tHalMacContext* pMac, const uint8_t* block);

// --- Suspend and resume (wmi_suspend.cpp) ----------------------------------------------------------
uint32_t WLANWMI_PdevSuspend(tHalMacContext* pMac, uint32_t value);
uint32_t WLANWMI_PdevResume(tHalMacContext* pMac, uint32_t value);

// --- Station power save (wmi_pwrsave.cpp) ----------------------------------------------------------
// Link state 2 after a STA vdev's association, 0 when its AP peer goes.
void WLANWMI_LinkStateUpdate(tHalMacContext* pMac, tWmiVdevEntry* vdev, uint32_t state);

// --- Block-ack (wmi_ba.cpp) ------------------------------------------------------------------------
void WLANWMI_BA_BtCoexIndication(tHalMacContext* pMac, uint32_t state, const uint16_t* addr);
uint32_t WLANWMI_SendAddBaReq(tHalMacContext* pMac, uint8_t session_id, uint8_t win_size);

// --- Wake-on-WLAN (wmi_wow.cpp) --------------------------------------------------------------------
// The HAL's wake indication: byte 8 reason, bytes 12-15 {first data byte, packet
// length, -, BSS index}, word at 16 packet present, the packet from 28 (`len` bytes
// in all: what lies past them is not read).
uint32_t WLANWMI_SendWowWakeupEvent(tHalMacContext* pMac, const uint8_t* ind, uint32_t len);
uint32_t WLANWMI_WowWakeReason(uint32_t hal_reason, uint8_t first_byte);

// --- Offloads and statistics (wmi_offload.cpp) -----------------------------------------------------
constexpr uint32_t WMI_UPDATE_STATS_EVENT_LEN = 196;
// WMI_UPDATE_STATS_EVENTID: with `empty` only the vdev id; else the counters of the
// HAL statistics response `rsp` (`len` bytes; offsets past them read as 0) of the
// BSS `bssIdx` and the station entry `staIdx`.
uint32_t WLANWMI_SendUpdateStatsEvent(tHalMacContext* pMac, const uint8_t* rsp, uint32_t len, uint32_t staIdx,
                                      uint32_t bssIdx, uint32_t empty, uint32_t vdev_id);
// The GTK rekey indication (word 6 and the 8 bytes at 16 reported, BSS in word 10).
uint32_t WLANWMI_SendGtkOffloadStatusEvent(tHalMacContext* pMac, const uint8_t* ind);

// --- Factory test and NAN (wmi_ftm_nan.cpp) --------------------------------------------------------
uint32_t WLANWMI_FtmSendResponse(tHalMacContext* pMac, const uint8_t* msg);
uint32_t WLANWMI_NANSendResponseToHost(const uint8_t* msg, uint32_t len);
// 1 when a command buffer of `size` bytes can still be had for an event.
uint32_t WCONN_Util_CmdBuffAvailable(uint32_t size);

// --- Shared by the group files --------------------------------------------------------------------
namespace wmi_groups {
// A little-endian u16 of a request.
inline void put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
// A zeroed command buffer (null when none).
uint8_t* alloc_zeroed(uint32_t len);
// A request handed to a HAL step, seen by the tap first.
uint32_t to_hal(const char* name, uint32_t (*step)(tHalMacContext*, void*, uint32_t), tHalMacContext* pMac,
                uint8_t* msg, uint32_t len);
// The fixed record of a command at least `len` bytes long (the check-and-pad gives the
// firmware's size or null).
const uint8_t* fixed(WmiTlvParamInfo* tlvs, uint32_t i = 0);
// The byte array at `i`: its bytes and its length (0 and null when absent).
const uint8_t* byte_array(WmiTlvParamInfo* tlvs, uint32_t i, uint32_t* len);
}  // namespace wmi_groups
