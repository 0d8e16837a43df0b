// The WMI message layer: host commands in (checked, padded and dispatched to the
// handler groups), events and HTT messages out, the WMI-initialised state that
// decides whether the HAL still answers in its own format.
#pragma once

#include <cstdint>

#include "wmi_tlv.h"

struct tHalMacContext;

enum : uint32_t { WMI_DIR_HOST2FW = 0, WMI_DIR_FW2HOST = 1 };

// The three firmware-initialisation requests, whole first words.
constexpr uint32_t WMI_FW_NV_DOWNLOAD_REQ = 0x10000000;
constexpr uint32_t WMI_FW_CFG_DOWNLOAD_REQ = 0x10000001;
constexpr uint32_t WMI_FW_WLAN_HAL_STOP_REQ = 0x10000002;

constexpr uint32_t WMI_INIT_CMDID = 0x1;
constexpr uint32_t WMI_SERVICE_READY_EVENTID = 0x1;
constexpr uint32_t WMI_READY_EVENTID = 0x2;
constexpr uint32_t WMI_EVENT_MARKER = 0x80;  // byte 3 of an event's first word

// Event envelope handed to WLANWMI_MessageHandler with direction 1 (length = TLV
// length + 12).
struct WmiEventEnvelope {
  uint32_t event_id;
  uint32_t tlv_len;
  const void* tlv;
};
constexpr uint32_t WMI_EVENT_ENVELOPE_LEN = 12;

// HTT messages ride in one buffer descriptor: at most 52 payload bytes from offset 76.
constexpr uint32_t WMI_HTT_MAX_PAYLOAD = 52;
constexpr uint32_t WMI_HTT_PAYLOAD_OFFSET = 76;
constexpr uint32_t WMI_BD_SIZE = 128;
constexpr uint32_t WMI_BMU_FREE_BD_POP = 0xfb81082c;
constexpr uint32_t WMI_BMU_HOST_QUEUE_PUSH = 0xfb800400;  // work queue 4, the host's

constexpr uint32_t WMI_MSG_HISTORY_ENTRIES = 256;
struct WmiMsgHistoryRecord {
  uint8_t direction;
  uint32_t word;  // the command's first word, or the event id
  uint64_t time;
};
struct WmiMsgHistory {
  WmiMsgHistoryRecord records[WMI_MSG_HISTORY_ENTRIES];
  uint16_t index;
};
extern WmiMsgHistory WLANWMI_MsgHistory;

struct WmiState {
  uint8_t initialized;
  uint32_t skip_notice_logged;
};
extern WmiState WLANWMI_State;

// HTT messages refused for want of a free buffer descriptor.
extern uint32_t WLANWMI_HttDrops;

uint32_t WLANWMI_MessageHandler(tHalMacContext* pMac, void* msg, uint32_t len, uint32_t direction);
uint32_t WLANWMI_SendEvent(tHalMacContext* pMac, uint32_t event_id, const void* tlv, uint32_t tlv_len);
uint32_t WLANWMI_Host2FWCmdHandler(tHalMacContext* pMac, void* msg, uint32_t len, uint8_t* free_flag);
uint32_t WLANWMI_GenerateFW2HostEvent(tHalMacContext* pMac, const WmiEventEnvelope* env, uint32_t len);
uint32_t WLANWMI_EventToHost(tHalMacContext* pMac, const void* tlv, uint32_t tlv_len, uint32_t event_id);
uint32_t WLANWMI_SendUmacMsg(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t WLANWMI_SendHTTMessage(tHalMacContext* pMac, const void* payload, uint32_t len);
void WLANWMI_Print_MacAddress(tHalMacContext* pMac, const char* label, const uint8_t* mac);
uint32_t WLANWMI_IsInitialized(void);
uint32_t WLANWMI_ShouldSendHalRsp(void);
uint32_t WLANWMI_Init(tHalMacContext* pMac);
// 1 between a successful WLANWMI_Init and the next WLANWMI_Deinit.
uint32_t WLANWMI_IsRunning(void);
uint32_t WLANWMI_Deinit(void);

// The handler group of start-up and the test commands, and the initialisation
// requests (wmi_misc.cpp).
uint32_t WLANWMI_FwInitializationHandler(tHalMacContext* pMac, void* msg, uint32_t len, uint8_t* free_flag);
uint32_t WLANWMI_MiscCommandHandler(tHalMacContext* pMac, uint32_t id, WmiTlvParamInfo* tlvs, uint32_t tlv_len,
                                    uint8_t* free_flag);
uint32_t WLANWMI_FwInitSendServiceReadyEvent(tHalMacContext* pMac);
uint32_t WLANWMI_FwInitSendReadyEvent(tHalMacContext* pMac, const void* init_fixed);
uint32_t WLANWMI_SetHostFeatCaps(tHalMacContext* pMac);

// The layer's own log lines: module 4, errors at level 2, traces at 4.
#define WMI_LOG(level, ...) WLAN_LOG(WLAN_MODULE_HAL, (level), __VA_ARGS__)
