// The bus abstraction layer between the port "WLAN_CTRL" and the layers above:
// host messages go to the resource manager and from it to the HAL; HAL-to-host
// messages are written to the port or deferred at MTP priority 2 while it is full.
#pragma once

#include <cstdint>

#include "dal_device.h"
#include "dal_interrupt.h"

typedef int (*WLANBAL_MsgCback)(void* context, uint32_t direction, void* data, uint32_t length);
typedef void (*WLANBAL_IntrCback)(void* context);

// Direction codes of WLANBAL_SendMsg.
enum : uint32_t {
  WLANBAL_DIR_HOST2HAL = 0,
  WLANBAL_DIR_SLM2HAL = 1,
  WLANBAL_DIR_HAL2HOST = 2,
  WLANBAL_DIR_HAL2SLM = 3,
  WLANBAL_DIR_HAL2HAL = 4,
  WLANBAL_DIR_MTP_BLOCK = 5,
  WLANBAL_DIR_SLM_SIGNAL = 6,
};

// Results of WLANBAL_WriteHal2HostMsg.
constexpr int WLANBAL_WRITTEN = 0;
constexpr int WLANBAL_NOT_DELIVERED = 2;  // the message is still the caller's
constexpr int WLANBAL_DEFERRED = 3;        // queued at priority 2; no longer the caller's

struct WLANBAL_HalCbacks {
  void* rx_context;
  WLANBAL_MsgCback rx;
  void* tx_err_context;
  WLANBAL_MsgCback tx_err;
};
struct WLANBAL_RMCbacks {
  void* context;
  WLANBAL_MsgCback msg;
};
struct WLANBAL_SlmCbacks {
  void* context;
  WLANBAL_MsgCback msg;
};
struct WLANBAL_IntrRegistration {
  DalDeviceHandle* intc;
  DALISR routine_a;
  DALISR routine_b;
  DALISR routine_c;
  uint32_t trigger;
};

// Flow counters, in order.
struct WLANBAL_FlowCounters {
  uint32_t full;
  uint32_t full_since_write;
  uint32_t deferred;
  uint32_t deferred_since_write;
  uint32_t direct;
};

int WLANBAL_Init(void);
int WLANBAL_Deinit(void);
int WLANBAL_MTPInit(void);
int WLANBAL_MTPDeinit(void);
int WLANBAL_RegisterHalCbacks(const WLANBAL_HalCbacks* cbacks);
int WLANBAL_RegisterRMCbacks(const WLANBAL_RMCbacks* cbacks);
int WLANBAL_RegisterSlmCbacks(const WLANBAL_SlmCbacks* cbacks);
int WLANBAL_SendMsg(uint32_t direction, void* data, uint32_t length);
int WLANBAL_WriteHal2HostMsg(void* data, uint32_t length);
void WLANBAL_Hal2hostMsgHandler(void* data, uint32_t length);
int WLANBAL_Host2halMsgHandler(void* data, uint32_t length);
int WLANBAL_Host2halMsgDeliver(void* data, uint32_t length);
void WLANBAL_SLMReadyNotifier(uint32_t status);
uint32_t WLANBAL_HALIntrEventHandler(void* event, void* context);
DalDeviceHandle* WLANBAL_RegisterInterrupts(WLANBAL_IntrRegistration* reg);

const WLANBAL_FlowCounters& WLANBAL_GetFlowCounters(void);
// The two locks the port event log and the channel-state change take.
void* WLANBAL_EventLogLock(void);
void* WLANBAL_ChannelStateLock(void);
