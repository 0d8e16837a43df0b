// WLAN start-up by "tmc", the "MTP" workloop with its four message priorities,
// the state machine of "WLAN_CTRL", its port callback and read loop, and the
// port event log.
#include "wlan_mtp.h"

#include "dal_device.h"
#include "hal_clock.h"
#include "oru.h"
#include "hal_core.h"
#include "hal_callees.h"
#include "scan_links.h"
#include "selvarn_ctrl.h"
#include "wlan_bal.h"
#include "wlan_log.h"
#include "wlan_port_read.h"
#include "wlan_util_io.h"

namespace {

constexpr const char* kLogSource = "wlan_mtp";
constexpr uint32_t kDxeControl = 0xfb202000;
constexpr uint32_t kWlanCtrlFifo = 8192;
constexpr uint32_t kChipCheckFailed = 510;

int noop_entry(void) { return 0; }

struct EventObjs {
  DALSYSEventObj start, hal_intr, cbc_complete, smd_read;
};
EventObjs g_event_objs;

// Set while the read loop waits for buffers to come back.
volatile uint8_t g_read_stalled;
volatile uint8_t g_ctrl_read_stalled;

uint32_t cbc_complete_handler(DALSYSEventHandle, void*) {
  CBC_SignalCalDone();
  return 0;
}

uint32_t hal_intr_handler(DALSYSEventHandle event, void* context) {
  return WLANBAL_HALIntrEventHandler(event, context);
}

// Both ports' readers may wait for buffers; the MTP's read event resumes them.
void resume_read_after_buffers(void) {
  if ((g_read_stalled || g_ctrl_read_stalled) && gWlanMtpCtx.hWLSmdReadEvent) {
    g_read_stalled = 0;
    DALSYS_EventCtrl(gWlanMtpCtx.hWLSmdReadEvent, DALSYS_EVENT_CTRL_TRIGGER);
  }
}

// The port is back to active after a close: every queue the close suspended runs again.
void resume_all_queues(void) {
  for (int i = 0; i < WCONN_UTIL_PRIORITY_MSG_ENTRIES; ++i)
    WCONN_Util_EnableQueue(gWlanMtpCtx.workloop, WCONN_Util_PriorityMsgTable[i].priority);
}

bool create_and_add(DALSYSEventHandle* event, DALSYSEventObj* obj, DALSYSWorkLoopExecute handler,
                    const char* create_failed, const char* add_failed) {
  if (DALSYS_EventCreate(DALSYS_EVENT_ATTR_WORKLOOP_EVENT, event, obj) != DAL_SUCCESS) {
    WLAN_LOG(WLAN_MODULE_MTP, 2, "%s", create_failed);
    return false;
  }
  if (DALSYS_AddEventToWorkLoop(gWlanMtpCtx.workloop, handler, nullptr, *event, nullptr) != DAL_SUCCESS) {
    WLAN_LOG(WLAN_MODULE_MTP, 2, "%s", add_failed);
    return false;
  }
  return true;
}

bool remove_event(DALSYSEventHandle* event) {
  if (!*event) return true;
  bool ok = DALSYS_DeleteEventFromWorkLoop(gWlanMtpCtx.workloop, *event) == DAL_SUCCESS;
  DALSYS_DestroyObject(*event);
  *event = nullptr;
  return ok;
}

}  // namespace

const WCONN_Util_PriorityMsgEntry WCONN_Util_PriorityMsgTable[] = {
    {WLANMTP_PRI_HAL2HOST, WLANBAL_Hal2hostMsgHandler},
    {WLANMTP_PRI_HOST2HAL, [](void* d, uint32_t n) { (void)WLANBAL_Host2halMsgHandler(d, n); }},
    {WLANMTP_PRI_SLM_JOB, slmJobDispatcher},
    {WLANMTP_PRI_SELVARN_CTRL, SELVARNCTRL_Host2SelvarnMsgHandler},
};

WLANMTP_Channel gWlanMtpChannel;
WLANMTP_Context gWlanMtpCtx;
uint16_t gWlanChipCheckResult;
WLANMTP_PortEvent gWlanMtpPortEventLog[WLANMTP_EVENT_LOG_ENTRIES];
volatile uint32_t gWlanMtpWritableEvents;

int WLAN_GetModuleInterface(radio_module_if* record) {
  if (!record) return static_cast<int>(0xffff8007u);
  record->setup = WLAN_ModuleStart;
  record->init = WLAN_ModuleInit;
  record->start = noop_entry;
  record->unused3 = noop_entry;
  record->unused4 = noop_entry;
  record->unused5 = noop_entry;
  record->pc_enter = noop_entry;
  record->pc_exit = noop_entry;
  return 0;
}

int WLAN_ModuleStart(void) {
  gWlanChipCheckResult = halChipPowerOnCheck();
  return 0;
}

int WLAN_ModuleInit(void) {
  WCONN_Util_CommandBufferInit();
  WCONN_Util_PriorityMsgInit();
  WLAN_Util_RegWrite(kDxeControl, 4);
  WLAN_Util_RegWrite(kDxeControl, 0x14009);
  (void)WLANMTP_Init();
  CBC_Init();
  return gWlanChipCheckResult ? static_cast<int>(kChipCheckFailed) : 0;
}

int WLANMTP_Init(void) {
  gWlanMtpChannel.initialised = 0;
  gWlanMtpChannel.started = 0;
  gWlanMtpChannel.smdChannelState = WLANMTP_STATE_IDLE;
  WLAN_LOG(WLAN_MODULE_MTP, 2, "CONVG: !!!!!WLANMTP_Init entered !!!!");
  DALSYS_InitMod(nullptr);
  if (DALSYS_RegisterWorkLoopEx("MTP", 0x1600, 0xaa, 10, &gWlanMtpCtx.workloop, nullptr) != DAL_SUCCESS) {
    WLAN_LOG(WLAN_MODULE_MTP, 2, "WLANMTP_Init: Failed to Register MTP Workloop");
    return -1;
  }
  WCONN_Util_SetBufferOwningWorkLoop(gWlanMtpCtx.workloop);
  if (WCONN_Util_RegisterWorkLoopForPriorityMssgs(gWlanMtpCtx.workloop, WCONN_UTIL_PRIORITY_MSG_ENTRIES) != 1) {
    WLAN_LOG(WLAN_MODULE_MTP, 2, "WLANMTP_Init: Failed to Register MTP Workloop with Wconn Utils Priority Handler");
    return -1;
  }
  for (int i = 0; i < WCONN_UTIL_PRIORITY_MSG_ENTRIES; ++i) {
    if (WCONN_Util_AddMssgPriorityToWorkLoop(gWlanMtpCtx.workloop, WCONN_Util_PriorityMsgTable[i].handler,
                                             WCONN_Util_PriorityMsgTable[i].priority) != 1) {
      WLAN_LOG(WLAN_MODULE_MTP, 2, "WLANMTP_Init: Failed to Add Message Priority to WConn Utils Priority Handler");
      return -1;
    }
  }
  if (!create_and_add(&gWlanMtpCtx.hWLStartEvent, &g_event_objs.start, WLANMTP_StartEventHandler,
                      "WLANMTP_Init: Failed to Create hWLStartEvent",
                      "WLANMTP_Init: Failed to Add hWLStartEvent to MTP Workloop") ||
      !create_and_add(&gWlanMtpCtx.hWLCBCCompleteEvent, &g_event_objs.cbc_complete, cbc_complete_handler,
                      "WLANMTP_Init: Failed to Create hWLCBCCompleteEvent",
                      "WLANMTP_Init: Failed to Add hWLCBCCompleteEvent to MTP Workloop") ||
      !create_and_add(&gWlanMtpCtx.hWLSmdReadEvent, &g_event_objs.smd_read, WLANMTP_ReadMsgs,
                      "WLANMTP_Init: Failed to Create hWLSmdReadEvent",
                      "WLANMTP_Init: Failed to Add hWLSmdReadEvent to MTP Workloop"))
    return -1;
  WCONN_Util_SetBufferReturnNotify(resume_read_after_buffers);
  if (DAL_DeviceAttachEx(nullptr, 0x2000003, 0x10001, &gWlanMtpCtx.timer_device) != DAL_SUCCESS) {
    WLAN_LOG(WLAN_MODULE_MTP, 2, "WLANMTP_Init: Failed to Attach to DAL Tiemr Device");
    return -1;
  }
  if (WLANBAL_Init() < 0) {
    WLAN_LOG(WLAN_MODULE_MTP, 2, "WLANMTP_Init: BAL initialisation Failed");
    return -1;
  }
  if (WLANSRM_Init && WLANSRM_Init() < 0) {
    WLAN_LOG(WLAN_MODULE_MTP, 2, "WLANSRM_Init: SRM initialisation Failed");
    return -1;
  }
  if (halOpen() != 0) {
    WLAN_LOG(WLAN_MODULE_MTP, 2, "WLANMTP_Init: HAL initialisation Failed");
    return -1;
  }
  if (!create_and_add(&gWlanMtpCtx.hWLHalIntrEvent, &g_event_objs.hal_intr, hal_intr_handler,
                      "WLANMTP_Init: Failed to Create hWLHalIntrEvent",
                      "WLANMTP_Init: Failed to Add hWLHalIntrEvent to MTP Workloop"))
    return -1;
  gWlanMtpChannel.initialised = 1;
  if (slmInit) slmInit(&gWlanMtpCtx);
  return 0;
}

uint32_t WLANMTP_StartEventHandler(DALSYSEventHandle, void*) {
  if (!gWlanMtpChannel.initialised) {
    WLAN_LOG(WLAN_MODULE_MTP, 2, "WLANMTP_StartEventHandler: MTP not initialised");
    return static_cast<uint32_t>(-1);
  }
  if (SELVARNCTRL_SmdlInit() != 1) {
    WLAN_LOG(WLAN_MODULE_MTP, 2, "WLANMTP_StartEventHandler: SELVARN CTRL init failed");
    return static_cast<uint32_t>(-1);
  }
  gWlanMtpChannel.port = smdl_open("WLAN_CTRL", SMD_APPS_PYXA, 0, kWlanCtrlFifo, WLANMTP_SmdlCb, nullptr);
  if (!gWlanMtpChannel.port)
    WLAN_LOG(WLAN_MODULE_MTP, 2, "WLANMTP_StartEventHandler: Port NULL!!!Coudl not open up the SMDL Channel");
  DALSYS_SyncEnter(WLANBAL_ChannelStateLock());
  bool active = gWlanMtpChannel.smdChannelState == WLANMTP_STATE_PORT_OPEN;
  gWlanMtpChannel.smdChannelState = active ? WLANMTP_STATE_ACTIVE : WLANMTP_STATE_MTP_STARTED;
  DALSYS_SyncLeave(WLANBAL_ChannelStateLock());
  if (active) resume_all_queues();
  int r = WLANBAL_MTPInit();
  if (r != 0) {
    WLAN_LOG(WLAN_MODULE_BAL, 2, "WLANMTP_StartEventHandler: WLANBAL_MTPInit Failed !!!");
    return static_cast<uint32_t>(r);
  }
  gWlanMtpChannel.started = 1;
  return 0;
}

void WLANMTP_ControlReadStalled(void) { g_ctrl_read_stalled = 1; }

void WLANMTP_PortWritable(void) {
  if (gWlanMtpChannel.smdChannelState == WLANMTP_STATE_WRITE_BLOCKED)
    gWlanMtpChannel.smdChannelState = WLANMTP_STATE_ACTIVE;
  if (gWlanMtpChannel.smdChannelState == WLANMTP_STATE_ACTIVE &&
      !WCONN_Util_EnableQueue(gWlanMtpCtx.workloop, WLANMTP_PRI_HAL2HOST))
    WLAN_LOG(WLAN_MODULE_MTP, 2, "WLANMTP_SmdlCb: Failed to Enable Hal2Host Message Queue");
}

void WLANMTP_SmdlCb(smdl_handle_type, smdl_event_type event, void*) {
  uint32_t ev = event;
  // The port layer reports the host's close as its own event; it is a close.
  if (ev == SMDL_EVENT_REMOTE_CLOSE) ev = SMDL_EVENT_CLOSE;
  switch (ev) {
    case 0: break;
    case SMDL_EVENT_OPEN: {
      uint8_t s = gWlanMtpChannel.smdChannelState;
      if (s == WLANMTP_STATE_MTP_STARTED) {
        gWlanMtpChannel.smdChannelState = WLANMTP_STATE_ACTIVE;
        resume_all_queues();
      } else if (s == WLANMTP_STATE_IDLE) {
        gWlanMtpChannel.smdChannelState = WLANMTP_STATE_PORT_OPEN;
      }
      break;
    }
    case SMDL_EVENT_READ: {
      DALResult r = DALSYS_EventCtrl(gWlanMtpCtx.hWLSmdReadEvent, DALSYS_EVENT_CTRL_TRIGGER);
      if (r != DAL_SUCCESS)
        WLAN_LOG(WLAN_MODULE_HAL, 2, "Wait on a DALSYS Event failure dal_status = %d", r);
      break;
    }
    case SMDL_EVENT_WRITE:
      gWlanMtpWritableEvents = gWlanMtpWritableEvents + 1;
      WLANMTP_PortWritable();
      break;
    case SMDL_EVENT_CLOSE: {
      uint8_t s = gWlanMtpChannel.smdChannelState;
      if (s == WLANMTP_STATE_ACTIVE || s == WLANMTP_STATE_WRITE_BLOCKED)
        gWlanMtpChannel.smdChannelState = WLANMTP_STATE_MTP_STARTED;
      else if (s == WLANMTP_STATE_PORT_OPEN)
        gWlanMtpChannel.smdChannelState = WLANMTP_STATE_IDLE;
      for (int i = 0; i < WCONN_UTIL_PRIORITY_MSG_ENTRIES; ++i)
        if (!WCONN_Util_DisableQueue(gWlanMtpCtx.workloop, WCONN_Util_PriorityMsgTable[i].priority))
          WLAN_LOG(WLAN_MODULE_MTP, 2, "WLANMTP_SmdlCb: Failed to Disable Message Queue");
      break;
    }
    default: WLAN_LOG(WLAN_MODULE_MTP, 2, "WLANMTP_SmdlCb: Invalid Event Type %d", event); break;
  }
}

uint32_t WLANMTP_ReadMsgs(DALSYSEventHandle, void*) {
  if (g_ctrl_read_stalled) {
    g_ctrl_read_stalled = 0;
    SELVARNCTRL_ReadPending();
  }
  smdl_handle_type port = gWlanMtpChannel.port;
  if (!port) return 0;
  for (;;) {
    void* buf = nullptr;
    uint32_t len = 0;
    switch (wlan_port_take_packet(port, &buf, &len)) {
      case WLAN_PORT_EMPTY: return 0;
      case WLAN_PORT_NO_BUFFER:
        g_read_stalled = 1;  // the rest waits in the port until buffers come back
        if (!WCONN_Util_IsBufferAvailable(len)) return 0;
        g_read_stalled = 0;
        continue;
      case WLAN_PORT_DROPPED:
        WLAN_LOG(WLAN_MODULE_MTP, 2, "WLANMTP_ReadMsgs: packet of %d bytes dropped", len);
        continue;
      case WLAN_PORT_READ_FAILED:
        WLAN_LOG(WLAN_MODULE_MTP, 2, "WLANMTP_SmdlCb: Failed to read from SMDL Chanenl");
        return 0;
      case WLAN_PORT_PACKET: break;
    }
    DALSYS_SyncEnter(WLANBAL_EventLogLock());
    WLANMTP_LogPortEvent(len ? *static_cast<uint8_t*>(buf) : 0, WLANMTP_EVENT_FROM_HOST);
    DALSYS_SyncLeave(WLANBAL_EventLogLock());
    if (!WCONN_Util_PostMsg(gWlanMtpCtx.workloop, WLANMTP_PRI_HOST2HAL, buf, len)) {
      WLAN_LOG(WLAN_MODULE_MTP, 2, "WLANMTP_SmdlCb: Coudl not post the message to Host2HAL Message Queue");
      WCONN_Util_CommandBufferFree(buf);
      return 0;
    }
  }
  return 0;
}

void WLANMTP_LogPortEvent(uint8_t type, uint8_t kind) {
  if (gWlanMtpChannel.eventLogIndex > 255) gWlanMtpChannel.eventLogIndex = 0;
  WLANMTP_PortEvent& e = gWlanMtpPortEventLog[gWlanMtpChannel.eventLogIndex];
  e.kind = kind;
  e.type = type;
  e.pad[0] = e.pad[1] = 0;
  e.ticks = halSysTimerGetTicks();
  e.irq_masked = oru_ints_are_locked() ? 0x80 : 0;
  e.task_word = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(oru_curr_task));
  ++gWlanMtpChannel.eventLogIndex;
}

int WLANMTP_Deinit(void) {
  if (gWlanMtpChannel.port && smdl_close(gWlanMtpChannel.port) != 0) {
    WLAN_LOG(WLAN_MODULE_MTP, 2, "WLANMTP_Deinit: could not close SMDL channel ");
    return -1;
  }
  gWlanMtpChannel.port = nullptr;
  gWlanMtpChannel.smdChannelState = WLANMTP_STATE_IDLE;
  if (!remove_event(&gWlanMtpCtx.hWLHalIntrEvent)) return -1;
  if (halClose() != 0) {
    WLAN_LOG(WLAN_MODULE_MTP, 2, "WLANMTP_Deinit: HAL Deinitialisation Failed");
    return -1;
  }
  if (WLANBAL_Deinit() != 0) {
    WLAN_LOG(WLAN_MODULE_MTP, 2, "WLANMTP_Deinit: BAL Deinitialisation Failed");
    return -1;
  }
  if (WLANSRM_Deinit && WLANSRM_Deinit() < 0) {
    WLAN_LOG(WLAN_MODULE_MTP, 2, "WLANMTP_Deinit: SRM Deinitialisation Failed");
    return -1;
  }
  if (WLANWMI_Deinit() != 0) {
    WLAN_LOG(WLAN_MODULE_MTP, 2, "WLANMTP_Deinit: WMI Deinitialisation Failed");
    return -1;
  }
  if (!remove_event(&gWlanMtpCtx.hWLStartEvent) || !remove_event(&gWlanMtpCtx.hWLCBCCompleteEvent) ||
      !remove_event(&gWlanMtpCtx.hWLSmdReadEvent))
    return -1;
  for (int i = 0; i < WCONN_UTIL_PRIORITY_MSG_ENTRIES; ++i) {
    if (WCONN_Util_DelMssgPriorityFromWorkLoop(gWlanMtpCtx.workloop, WCONN_Util_PriorityMsgTable[i].priority) != 1) {
      WLAN_LOG(WLAN_MODULE_MTP, 2, "WLANMTP_Deinit: Failed to Delete Message Priority to WConn Utils Priority Handler");
      return -1;
    }
  }
  if (WCONN_Util_UnRegisterWorkLoopFromPriorityMssgs(gWlanMtpCtx.workloop) != 1) {
    WLAN_LOG(WLAN_MODULE_MTP, 2, "WLANMTP_Deinit: Failed to unRegister MTP Workloop with Wconn Utils Priority Handler");
    return -1;
  }
  if (DALSYS_DestroyWorkLoopObject(gWlanMtpCtx.workloop) != DAL_SUCCESS) {
    WLAN_LOG(WLAN_MODULE_MTP, 2, "WLANMTP_Deinit: Failed to Delete MTP Workloop object");
    return -1;
  }
  if (WLANBAL_MTPDeinit() != 0) {
    WLAN_LOG(WLAN_MODULE_MTP, 2, "WLANMTP_Deinit: WLANBAL_MTPDeinit Failed ");
    return -1;
  }
  gWlanMtpChannel.started = 0;
  gWlanMtpChannel.initialised = 0;
  return 0;
}

int WLANMTP_EnableDog(void) { return WCONN_Util_EnableDog(gWlanMtpCtx.workloop, 8000); }
int WLANMTP_DisableDog(void) { return WCONN_Util_DisableDog(gWlanMtpCtx.workloop); }
