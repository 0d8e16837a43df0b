// The FM radio's frame: its module entries for the radio start-up, the start
// sequence, the workloop "fm_main_wl" with its ten events, the FM buffer pools and
// queues, and the port "APPS_FM" that carries FM HCI commands in and events out.
#pragma once

#include <cstdint>

#include "bt_buf.h"
#include "dalsys.h"
#include "smd.h"
#include "tmc.h"

int FM_GetModuleInterface(radio_module_if* record);
int FM_ModuleSetup(void);
int FM_ModuleInit(void);
int FM_ModuleStart(void);
int PF_FmStart(void);
void PF_PlatformInit(void);

constexpr uint32_t FM_WL_STACK_BYTES = 5120;
constexpr uint32_t FM_WL_PRIORITY = 235;
constexpr uint32_t FM_WL_EVENT_COUNT = 10;
enum FM_WorkloopEvent : uint32_t {
  FM_WL_EV_SEND_EVENTS = 1,
  FM_WL_EV_PORT_READ = 2,
  FM_WL_EV_TIMER = 4,
  FM_WL_EV_TIMER11 = 5,
  FM_WL_EV_COMMANDS = 6,
  FM_WL_EV_RX_STATE = 7,
  FM_WL_EV_TX_STATE = 8,
  FM_WL_EV_RDS_BLOCK = 9,
};

struct FM_OsContext {
  uint32_t reserved;  // cleared by the timer initialisation
  DALSYSWorkLoopHandle workloop;
  DALSYSEventHandle* events;        // the ten workloop events
  DALSYSEventHandle* timer_events;  // the 21 timer events
  DALSYSEventHandle start_event;
};
extern FM_OsContext FM_OsCtx;

void PFAL_OS_Init(void);
void PFAL_OS_CreateWorkloop(void);
void PFAL_OS_CreateEvents(void);
void PFAL_OS_StartWorkloop(void);
uint32_t PFAL_OS_WorkloopHandler(DALSYSEventHandle event, void* context);
void PFAL_OS_TriggerEvent(uint32_t index);
void PFAL_OS_ReadPort(void);
void PFAL_OS_SendEvents(void);
void PFAL_OS_DispatchCommands(void);

// Pools in their creation order; the port pool comes with the port.
enum FM_PoolIndex : uint32_t {
  FM_POOL_CMD_LARGE,
  FM_POOL_EVT_LARGE,
  FM_POOL_CMD_SMALL,
  FM_POOL_EVT_SMALL,
  FM_POOL_SPARE,
  FM_POOL_PORT,
  FM_POOL_COUNT
};
constexpr uint16_t FM_LARGE_PAYLOAD = 260;
constexpr uint16_t FM_SMALL_PAYLOAD = 36;
extern BT_BufPool FM_Pools[FM_POOL_COUNT];
extern BT_BufQueue FM_CommandQueue;
extern BT_BufQueue FM_EventQueue;

// --- FM HCI transport ---------------------------------------------------------------
constexpr uint32_t FM_PORT_EDGE = 6;
constexpr uint32_t FM_PORT_FIFO = 8192;
// The writer keeps this much of the port free: room for the largest FM event.
constexpr int32_t FM_PORT_HEADROOM = 1028;

struct FM_PortStatus {
  uint32_t unused;
  uint32_t waiting_for_room;
};
extern FM_PortStatus FM_PortStat;
extern smdl_handle_type FM_Port;

void HCI_FM_AllocCommand(uint32_t length, uint8_t** out);
void HCI_FM_AllocEvent(int32_t total_length, uint8_t** out);
void HCI_FM_AllocFallback(uint32_t length, uint8_t** out);
void HCI_FM_SendEvent(uint8_t* buffer);
// A command read from the port: false when it lacks its 3-byte header; a length
// byte that claims more parameters than were received is cut to those received.
bool HCI_FM_CheckCommand(uint8_t* buffer, int32_t received);
void HCI_FM_QueueCommand(uint32_t kind, uint8_t* buffer);
void HCI_FM_PortNotify(smdl_handle_type port, smdl_event_type event, void* data);
void HCI_FM_OpenPort(void);
void HCI_FM_WriteEvents(void);
uint32_t HCI_FM_ReadCommands(uint32_t flag);

struct PF_FM_TXP_Interface {
  void (*open)(void);
  void (*entry1)(void);
  void (*entry2)(void);
  void (*write)(void);
  uint32_t (*read)(uint32_t flag);
};
const PF_FM_TXP_Interface* PF_FM_TXP_GetInterface(void);
void PF_FM_TXP_Init(void);
