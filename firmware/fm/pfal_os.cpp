// The FM module's entries, its start sequence and the workloop "fm_main_wl" that
// runs all FM work: port reading, command dispatch, event writing and one step of
// the receive, transmit or RDS work per wake-up.
#include "pfal_os.h"

#include "dal_device.h"
#include "fm_ctrl.h"
#include "fm_hci.h"
#include "fm_log.h"
#include "audio_mailbox.h"
#include "pfal_fm_core.h"
#include "fm_rx_rds.h"
#include "fm_tx_state.h"
#include "fm_rx_state.h"
#include "pf_cfg.h"
#include "pf_platform.h"
#include "pf_tmr.h"

FM_OsContext FM_OsCtx;
BT_BufPool FM_Pools[FM_POOL_COUNT];
BT_BufQueue FM_CommandQueue;
BT_BufQueue FM_EventQueue;

namespace {

constexpr DALDEVICEID kPinControlDevice = 0x2000020;
constexpr uint32_t kInterfaceVersion = 0x10001;
DALSYSEventHandle g_events[FM_WL_EVENT_COUNT];

int nothing(void) { return 0; }

struct PoolSpec {
  uint16_t payload;
  uint8_t count;
};
// Creation order: large command, large event, small command, small event, spare.
constexpr PoolSpec kPools[FM_POOL_PORT] = {{FM_LARGE_PAYLOAD, 2}, {FM_LARGE_PAYLOAD, 2},
                                           {FM_SMALL_PAYLOAD, 4}, {FM_SMALL_PAYLOAD, 14},
                                           {46, 5}};

void platform_hook(void) {}

}  // namespace

int FM_GetModuleInterface(radio_module_if* record) {
  if (!record) return TMC_GETTER_NULL_RECORD;
  record->setup = FM_ModuleSetup;
  record->init = FM_ModuleInit;
  record->start = FM_ModuleStart;
  record->unused3 = nothing;
  record->unused4 = nothing;
  record->unused5 = nothing;
  return 0;
}

int FM_ModuleSetup(void) { return PFAL_FM_CORE_PlatformSetup(); }
int FM_ModuleInit(void) { return 0; }
int FM_ModuleStart(void) { return PF_FmStart(); }

int PF_FmStart(void) {
  PF_TMR_Init();
  PF_PlatformInit();
  FM_ResetStateMachines();
  PFAL_OS_StartWorkloop();
  return 0;
}

void PF_PlatformInit(void) {
  platform_hook();
  (void)PF_CFG_RestoreDefaults();
  PFAL_OS_Init();
  uint8_t* ident = PF_CFG_Item(CFG_FM_IDENT);
  ident[4] = 2, ident[5] = 2, ident[6] = 5;
  PF_FM_TXP_Init();
  (void)FM_CTRL_Init();
  (void)AudioMailbox_Start();
}

void PFAL_OS_Init(void) {
  PFAL_OS_CreateWorkloop();
  PFAL_OS_CreateEvents();
  for (uint32_t p = 0; p < FM_POOL_PORT; ++p)
    (void)BT_BufPoolCreate(&FM_Pools[p], kPools[p].payload, kPools[p].count, kPools[p].count, nullptr);
  if (!PFAL_FM_CORE_Platform.tlmm &&
      DAL_DeviceAttachEx(nullptr, kPinControlDevice, kInterfaceVersion, &PFAL_FM_CORE_Platform.tlmm) !=
          DAL_SUCCESS)
    PFAL_FM_CORE_Platform.tlmm = nullptr;
}

void PFAL_OS_CreateWorkloop(void) {
  (void)DALSYS_RegisterWorkLoopEx("fm_main_wl", FM_WL_STACK_BYTES, FM_WL_PRIORITY, FM_WL_EVENT_COUNT,
                                  &FM_OsCtx.workloop, nullptr);
  if (DALSYS_EventCreate(DALSYS_EVENT_ATTR_WORKLOOP_EVENT, &FM_OsCtx.start_event, nullptr) != DAL_SUCCESS)
    FM_OsCtx.start_event = nullptr;
  if (FM_OsCtx.workloop && FM_OsCtx.start_event)
    (void)DALSYS_AddEventToWorkLoop(FM_OsCtx.workloop, PFAL_OS_WorkloopHandler, &FM_OsCtx,
                                    FM_OsCtx.start_event, nullptr);
}

void PFAL_OS_CreateEvents(void) {
  FM_OsCtx.events = g_events;
  for (DALSYSEventHandle& e : g_events)
    if (DALSYS_EventCreate(DALSYS_EVENT_ATTR_CLIENT_DEFAULT, &e, nullptr) != DAL_SUCCESS) e = nullptr;
}

void PFAL_OS_StartWorkloop(void) {
  if (FM_OsCtx.start_event) DALSYS_EventCtrl(FM_OsCtx.start_event, DALSYS_EVENT_CTRL_TRIGGER);
}

void PFAL_OS_TriggerEvent(uint32_t index) {
  if (index < FM_WL_EVENT_COUNT && g_events[index]) DALSYS_EventCtrl(g_events[index], DALSYS_EVENT_CTRL_TRIGGER);
}

namespace {

void reset_event(uint32_t index) {
  if (g_events[index]) DALSYS_EventCtrl(g_events[index], DALSYS_EVENT_CTRL_RESET);
}

// One step of a state machine; the event re-triggers itself while work remains.
void state_step(uint32_t (*count)(void), void (*dispatch)(void), uint32_t event) {
  uint32_t n = count();
  if (n == 0) return;
  dispatch();
  if (n != 1) PFAL_OS_TriggerEvent(event);
}

void rds_step(void) {
  uint32_t n = FM_RX_RDS_QueueCount();
  if (n == 0) {
    reset_event(FM_WL_EV_RDS_BLOCK);
    return;
  }
  PF_DebugPinsSet(1);
  FM_RX_RDS_ProcessNext();
  PF_DebugPinsClear(1);
  if (n > 1) PFAL_OS_TriggerEvent(FM_WL_EV_RDS_BLOCK);
}

void serve(uint32_t event) {
  switch (event) {
    case FM_WL_EV_SEND_EVENTS: PFAL_OS_SendEvents(); break;
    case FM_WL_EV_PORT_READ: PFAL_OS_ReadPort(); break;
    case FM_WL_EV_COMMANDS: PFAL_OS_DispatchCommands(); break;
    case FM_WL_EV_RX_STATE:
      if (FM_GetMode() == FM_MODE_RX) state_step(FM_RX_STATE_QueueCount, FM_RX_STATE_Dispatch, event);
      break;
    case FM_WL_EV_TX_STATE:
      if (FM_GetMode() == FM_MODE_TX) state_step(FM_TX_STATE_QueueCount, FM_TX_STATE_Dispatch, event);
      break;
    case FM_WL_EV_RDS_BLOCK:
      if (FM_GetMode() == FM_MODE_RX) rds_step();
      break;
    default: break;  // 0, 3, 4 and 5 only wake the workloop
  }
}

}  // namespace

uint32_t PFAL_OS_WorkloopHandler(DALSYSEventHandle, void*) {
  for (uint32_t i = 0; i < FM_WL_EVENT_COUNT; ++i) reset_event(i);
  for (;;) {
    uint32_t fired = 0xFFFFFFFFu;
    if (DALSYS_EventMultipleWait(g_events, FM_WL_EVENT_COUNT, DALSYS_EVENT_TIMEOUT_INFINITE, &fired) !=
            DAL_SUCCESS ||
        fired >= FM_WL_EVENT_COUNT)
      continue;
    reset_event(fired);
    serve(fired);
  }
}

void PFAL_OS_SendEvents(void) { HCI_FM_WriteEvents(); }

void PFAL_OS_DispatchCommands(void) {
  while (uint8_t* command = BT_BufQueueGet(&FM_CommandQueue)) {
    HCI_FM_ProcQ_HOST_CMD_RX(command);
    BT_BufFree(command);
  }
}

// A command's length byte is set to the parameter bytes actually received when the
// packet is shorter than it claims, so the dispatcher never reads past the packet.
void PFAL_OS_ReadPort(void) {
  if (!FM_Port) return;
  uint32_t n;
  while (smdl_rx_next(FM_Port, 0, &n) > 0) {
    if (n == 0 || n > FM_LARGE_PAYLOAD) {
      // An empty packet carries no command, and one too long for any command
      // buffer is dropped, so that the port keeps draining.
      (void)smdl_rx_take(FM_Port, nullptr, 0, nullptr);
      if (n == 0) continue;
      FM_AssertFailed("pfal_os.c", 162);
      FM_MSG("pfal_os", "FM command of %d bytes discarded", static_cast<int32_t>(n));
      continue;
    }
    uint8_t* buffer = nullptr;
    HCI_FM_AllocCommand(n, &buffer);
    if (!buffer) {
      // The packet waits in the port; the return of a command buffer reads it.
      FM_AssertFailed("pfal_os.c", 162);
      BT_BufOnReturn(&FM_Pools[n > FM_SMALL_PAYLOAD ? FM_POOL_CMD_LARGE : FM_POOL_CMD_SMALL], PFAL_OS_TriggerEvent,
                     FM_WL_EV_PORT_READ);
      return;
    }
    smdl_read_info info{};
    if (smdl_rx_take(FM_Port, buffer, n, &info) <= 0) {
      BT_BufFree(buffer);
      return;
    }
    int32_t got = static_cast<int32_t>(info.copied);
    PF_LogPacket(buffer[0], PF_LOG_DIR_CMD_RX, buffer, info.copied);
    if (!HCI_FM_CheckCommand(buffer, got)) {
      BT_BufFree(buffer);
      continue;
    }
    BT_BufQueuePut(buffer, &FM_CommandQueue);
    PFAL_OS_TriggerEvent(FM_WL_EV_COMMANDS);
  }
}
