// WLAN start-up and the "MTP" workloop: the module interface the "tmc" task
// calls, the workloop's four message priorities and events, the state of the
// port "WLAN_CTRL" and its read loop, and the port event log.
#pragma once

#include <cstdint>

#include "dal_device.h"
#include "dalsys.h"
#include "smd.h"
#include "tmc.h"
#include "wconn_util.h"

// The state of "WLAN_CTRL".
enum : uint8_t {
  WLANMTP_STATE_IDLE = 0,
  WLANMTP_STATE_MTP_STARTED = 1,  // the port is not (yet or any more) open
  WLANMTP_STATE_PORT_OPEN = 2,    // the MTP is not started yet
  WLANMTP_STATE_ACTIVE = 3,
  WLANMTP_STATE_WRITE_BLOCKED = 4,
};

// The MTP priorities of WCONN_Util_PriorityMsgTable.
constexpr uint32_t WLANMTP_PRI_HAL2HOST = 2;
constexpr uint32_t WLANMTP_PRI_HOST2HAL = 3;
constexpr uint32_t WLANMTP_PRI_SLM_JOB = 4;
constexpr uint32_t WLANMTP_PRI_SELVARN_CTRL = 5;

struct WLANMTP_Channel {
  volatile uint8_t smdChannelState;
  uint16_t eventLogIndex;
  uint8_t initialised;
  uint8_t started;
  smdl_handle_type port;
};

struct WLANMTP_Context {
  DALSYSWorkLoopHandle workloop;
  DalDeviceHandle* timer_device;
  DALSYSEventHandle hWLStartEvent;
  DALSYSEventHandle hWLHalIntrEvent;
  DALSYSEventHandle hWLCBCCompleteEvent;
  DALSYSEventHandle hWLSmdReadEvent;
};

struct WCONN_Util_PriorityMsgEntry {
  uint8_t priority;
  WCONN_Util_MsgHandler handler;
};
extern const WCONN_Util_PriorityMsgEntry WCONN_Util_PriorityMsgTable[];
constexpr int WCONN_UTIL_PRIORITY_MSG_ENTRIES = 4;

extern WLANMTP_Channel gWlanMtpChannel;
extern WLANMTP_Context gWlanMtpCtx;
extern uint16_t gWlanChipCheckResult;

int WLAN_GetModuleInterface(radio_module_if* record);
int WLAN_ModuleStart(void);
int WLAN_ModuleInit(void);

int WLANMTP_Init(void);
int WLANMTP_Deinit(void);
uint32_t WLANMTP_StartEventHandler(DALSYSEventHandle event, void* context);
void WLANMTP_SmdlCb(smdl_handle_type port, smdl_event_type event, void* data);
uint32_t WLANMTP_ReadMsgs(DALSYSEventHandle event, void* context);
int WLANMTP_EnableDog(void);
int WLANMTP_DisableDog(void);

// Port event log: 256 entries of 24 bytes. Kinds of entry:
constexpr uint8_t WLANMTP_EVENT_FROM_HOST = 0;
constexpr uint8_t WLANMTP_EVENT_TO_HOST_DEFERRED = 1;
constexpr uint8_t WLANMTP_EVENT_TO_HOST_DIRECT = 2;
constexpr int WLANMTP_EVENT_LOG_ENTRIES = 256;
struct WLANMTP_PortEvent {
  uint8_t kind;
  uint8_t type;
  uint8_t pad[2];
  uint64_t ticks;
  uint32_t irq_masked;  // 0x80 when IRQs were masked
  uint32_t task_word;   // the kernel's current-task word
};
static_assert(sizeof(WLANMTP_PortEvent) == 24, "24-byte entries");
extern WLANMTP_PortEvent gWlanMtpPortEventLog[WLANMTP_EVENT_LOG_ENTRIES];
// Callers hold the event-log lock.
void WLANMTP_LogPortEvent(uint8_t type, uint8_t kind);

// Writable events seen by the port callback; a writer that found no room
// compares it before and after to catch one that came in between.
extern volatile uint32_t gWlanMtpWritableEvents;
// The control channel's reader stopped for lack of buffers: the MTP resumes it.
void WLANMTP_ControlReadStalled(void);
// Runs the writable event's transition (state 4 to 3, priority 2 resumed).
void WLANMTP_PortWritable(void);
