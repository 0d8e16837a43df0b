// Coexistence start-up: the module record for "tmc", the init and start
// entries, the "LTE_Coex" workloop that reads the modem port "CXM_HXP_PORT",
// the workloop and task "HXP_CLIENT" that register the WWAN state client, and
// the crash callback.
#include <cstring>

#include "cxm_interval.h"
#include "cxm_lte_link.h"
#include "cxm_named_only.h"
#include "cxm_state.h"
#include "cxm_wwan_client.h"
#include "err.h"
#include "smd.h"
#include "smsm.h"
#include "wconn_util.h"

namespace {
// Starts the control plane and the two workloops around it. On the modem side the port callback
// only triggers an event; the LTE_Coex loop wakes, empties the port into g_rx and hands each
// accepted packet to the decoder. On the client side a trigger sets inProgress and wakes the
// second workloop, which creates the HXP_CLIENT task; CxM_HXP_Client_RegisterDone() clears
// inProgress so that a later trigger can start another. The crash callback gives the client back
// without waiting.
constexpr const char* kLogSource = "cxm_module";
constexpr uint32_t CXM_LTE_SMD_MAX_MSG_SIZE = 1024;
constexpr uint32_t kModemLinkBit = 0x1000;

// Slot 2 of eventArray is the read event; a wake on slot 0 or 1 is reset and does nothing more.
struct CxM_LteLink {
  DALSYSWorkLoopHandle workloop;
  DALSYSEventHandle start;
  DALSYSEventHandle* events;
  smdl_handle_type port;
  DALSYSEventHandle eventArray[3];
};
CxM_LteLink g_link;
uint32_t g_read_notices;
uint32_t g_read_packets;
uint8_t g_rx[CXM_LTE_SMD_MAX_MSG_SIZE];

// lock guards inProgress, which in turn keeps g_hxp_tcb and g_hxp_stack to one registration at a
// time.
struct CxM_HxpWorkLoop {
  DALSYSWorkLoopHandle workloop;
  DALSYSEventHandle registerEvent;
  DALSYSSyncHandle lock;
  uint8_t inProgress;
};
CxM_HxpWorkLoop g_hxp_wl;


ORU_TCB g_hxp_tcb;
alignas(8) uint8_t g_hxp_stack[8192];

void fatal_assert() { ERR_FATAL_FILE("cxm_module", "Assertion 0 failed", 0, 0, 0); }

// Empties the port in one go: an event does not count its triggers, so one wake may stand for
// several packets.
void CxM_LTE_SmdRead(void) {
  // Only logs; the packets are read whether or not the bit is set.
  if (!(smsm_state_get(SMSM_PYXA_STATE) & kModemLinkBit))
    CXM_LOG(CXM_ERR, "CxM - ***** SELVARN is sleep still we got LTE message SHOULD NOT HAPPEN ********");
  for (;;) {
    smdl_read_info info{};
    if (smdl_rx_take(g_link.port, g_rx, sizeof g_rx, &info) <= 0) return;
    int32_t size = static_cast<int32_t>(info.length), got = static_cast<int32_t>(info.copied);
    // length is the packet's full size and copied is what reached the buffer, so a cut packet
    // shows here: 1024 bytes pass, 1025 do not.
    if (info.length > sizeof g_rx) {
      // Too large for the receive buffer: taken off the port and dropped.
      CXM_LOG(CXM_ERR, "CxM - LTE packet of %d bytes discarded", size);
      continue;
    }
    if (got == 0) continue;  // an empty packet carries nothing
    ++g_read_packets;
    lte_ml1_cxm_hxp_decode_header(g_rx, static_cast<uint32_t>(got));
  }
}

uint32_t CxM_LTE_EventLoop(DALSYSEventHandle, void* context) {
  auto* link = static_cast<CxM_LteLink*>(context);
  // The loop's own task waits on the events, so it takes them over (which also
  // resets them), then takes what arrived before it ran.
  for (DALSYSEventHandle e : link->eventArray) (void)DALSYS_EventInit(e);
  if (smdl_rx_next(link->port, 0, nullptr) > 0) CxM_LTE_SmdRead();
  for (;;) {
    uint32_t index = 0;
    if (DALSYS_EventMultipleWait(link->eventArray, 3, DALSYS_EVENT_TIMEOUT_INFINITE, &index) != DAL_SUCCESS ||
        index > 2)
      fatal_assert();
    // Reset before reading: a packet that arrives during the read triggers the event again. Reset
    // afterwards, that trigger would be wiped and the packet left waiting.
    if (DALSYS_EventCtrl(link->eventArray[index], DALSYS_EVENT_CTRL_RESET) != DAL_SUCCESS) fatal_assert();
    if (index == 2) CxM_LTE_SmdRead();
  }
}

// Leaves the reading to the loop's own task and ignores port events other than read.
void CxM_LTE_SmdNotifyCb(smdl_handle_type, smdl_event_type event, void*) {
  if (event != SMDL_EVENT_READ) return;
  ++g_read_notices;
  (void)DALSYS_EventCtrl(g_link.eventArray[2], DALSYS_EVENT_CTRL_TRIGGER);
}

// The order matters. The event array exists before smdl_open() can call back into it, and the
// start event is triggered only once g_link.port is stored, because the loop looks at the port as
// soon as it starts. Results of the single calls are not passed on.
int32_t CxM_LTE_Init(void) {
  (void)DALSYS_RegisterWorkLoopEx("LTE_Coex", 5120, 237, 3, &g_link.workloop, nullptr);
  (void)DALSYS_EventCreate(DALSYS_EVENT_ATTR_WORKLOOP_EVENT, &g_link.start, nullptr);
  (void)DALSYS_AddEventToWorkLoop(g_link.workloop, CxM_LTE_EventLoop, &g_link, g_link.start, nullptr);
  CXM_LOG(CXM_ERR, "M:HXP LITE INTF");
  g_link.events = g_link.eventArray;
  for (DALSYSEventHandle& e : g_link.eventArray) (void)DALSYS_EventCreate(DALSYS_EVENT_ATTR_NORMAL, &e, nullptr);
  // The port layer refuses a null callback datum, so the link record is passed.
  g_link.port = smdl_open("CXM_HXP_PORT", SMD_MODEM_PYXA, 2, 4096, CxM_LTE_SmdNotifyCb, &g_link);
  (void)DALSYS_EventCtrl(g_link.start, DALSYS_EVENT_CTRL_TRIGGER);
  smsm_state_set(SMSM_PYXA_STATE, kModemLinkBit);
  return 0;
}

// --- WWAN state client ------------------------------------------------------------------
uint32_t CxM_HXP_Client_MsgCallback(void* buffer) {
  // The first word is the message type, read here because the buffer is freed next. Freeing is the
  // only handling a message gets.
  CXM_LOG(CXM_DBG, "CxM_HXP_Client_MsgCallback Message Type:0x%x", buffer ? *static_cast<uint32_t*>(buffer) : 0u);
  int r = WCONN_Util_CommandBufferFree(buffer);
  if (r != 1) CXM_LOG(CXM_KEY, "CxM_HXP_Client_MsgCallback() Cannot Free Message 0x%X", static_cast<uint32_t>(r));
  return static_cast<uint32_t>(r);
}
void hxp_msg_entry(void* data, uint32_t) { (void)CxM_HXP_Client_MsgCallback(data); }

void hxp_task_entry(oru_task_param_type param) { hxp_client_register_thread(static_cast<uint32_t>(param)); }

// Runs on the workloop when the register event fires. The control block and stack are cleared and
// reused for each registration, which relies on inProgress keeping a second trigger away.
uint32_t CxM_HXP_Client_Register(DALSYSEventHandle, void*) {
  std::memset(&g_hxp_tcb, 0, sizeof g_hxp_tcb);
  std::memset(g_hxp_stack, 0, sizeof g_hxp_stack);
  oru_def_task(&g_hxp_tcb, g_hxp_stack, sizeof g_hxp_stack, 10, hxp_task_entry, 0, "HXP_CLIENT", 0);
  return 0;
}

// Undoes whatever part of the set-up exists, so it can follow a failure at any step. Message
// handling goes first, then the event, the workloop they hang on, and the lock. Handles are
// nulled, so a second call finds nothing to do and returns 1. A failure to unregister from
// messages or to destroy the workloop or the lock turns the result to 0; the others are only
// logged.
uint32_t CxM_HXP_Client_DeRegisterWorkLoop(void) {
  CxM_HxpWorkLoop& w = g_hxp_wl;
  uint32_t ok = 1;
  if (w.workloop) {
    int s = WCONN_Util_DelMssgPriorityFromWorkLoop(w.workloop, 1);
    CXM_LOG(CXM_ERR, "CxM_HXP_Client_DeRegisterWorkLoop()- WCONN_Util_DelMssgPriorityFromWorkLoop wconn_status %d", s);
    s = WCONN_Util_UnRegisterWorkLoopFromPriorityMssgs(w.workloop);
    CXM_LOG(CXM_ERR, "CxM_HXP_Client_DeRegisterWorkLoop()- WCONN_Util_UnRegisterWorkLoopFromPriorityMssgs wconn_status %d", s);
    if (s != 1) ok = 0;
    if (w.registerEvent) {
      DALResult d = DALSYS_DeleteEventFromWorkLoop(w.workloop, w.registerEvent);
      CXM_LOG(CXM_ERR, "CxM_HXP_Client_DeRegisterWorkLoop()-DALSYS_DeleteEventFromWorkLoop dal_status %d", d);
      d = DALSYS_DestroyObject(w.registerEvent);
      CXM_LOG(CXM_ERR, "CxM_HXP_Client_DeRegisterWorkLoop()-DALSYS_DestroyEventObject dal_status %d", d);
    }
    ok = DALSYS_DestroyObject(w.workloop) == DAL_SUCCESS ? ok : 0;
    w.workloop = nullptr;
    w.registerEvent = nullptr;
  }
  if (w.lock) {
    ok = DALSYS_DestroyObject(w.lock) == DAL_SUCCESS ? ok : 0;
    w.lock = nullptr;
  }
  return ok;
}

// Each step runs only if the one before succeeded. The WCONN calls report success as 1, the DAL
// calls as DAL_SUCCESS. A failed step is logged and the finished ones are rolled back.
uint32_t CxM_HXP_Client_RegisterWorkLoop(void) {
  CxM_HxpWorkLoop& w = g_hxp_wl;
  int32_t status;
  bool ok = false;
  if ((status = DALSYS_RegisterWorkLoop(180, 1, &w.workloop, nullptr)) != DAL_SUCCESS)
    CXM_LOG(CXM_ERR, "CxM - DALSYS_RegisterWorkLoop Failed, status:%d", status);
  else if ((status = DALSYS_EventCreate(DALSYS_EVENT_ATTR_WORKLOOP_EVENT, &w.registerEvent, nullptr)) != DAL_SUCCESS)
    CXM_LOG(CXM_ERR, "CxM - DALSYS_EventCreate Failed, status:%d", status);
  else if ((status = DALSYS_SyncCreate(DALSYS_SYNC_ATTR_RESOURCE, &w.lock, nullptr)) != DAL_SUCCESS)
    CXM_LOG(CXM_ERR, "CxM - DALSYS_SyncCreate Failed, status:%d", status);
  else if ((status = DALSYS_AddEventToWorkLoop(w.workloop, CxM_HXP_Client_Register, nullptr, w.registerEvent,
                                               nullptr)) != DAL_SUCCESS)
    CXM_LOG(CXM_ERR, "CxM - DALSYS_AddEventToWorkLoop Failed, status:%d", status);
  else if ((status = WCONN_Util_RegisterWorkLoopForPriorityMssgs(w.workloop, 1)) != 1)
    CXM_LOG(CXM_ERR, "CxM - RegisterWorkLoopForPriorityMssgs Failed, status:%d", status);
  else if ((status = WCONN_Util_AddMssgPriorityToWorkLoop(w.workloop, hxp_msg_entry, 1)) != 1)
    CXM_LOG(CXM_ERR, "CxM - AddMssgPriorityToWorkLoop Failed, status:%d", status);
  else
    ok = true;
  if (!ok) (void)CxM_HXP_Client_DeRegisterWorkLoop();
  CXM_LOG(CXM_ERR, "<<CxM_HXP_Client_RegisterWorkLoop()bRet %d", ok ? 1 : 0);
  return ok ? 1 : 0;
}

uint32_t CxM_HXP_Client_Init(void) {
  CXM_LOG(CXM_ERR, ">>CxM_HXP_Client_Init()");
  // Drops the handles without destroying them, so this belongs at start-up, before a workloop
  // exists.
  CxM_HxpClient = {};
  g_hxp_wl = {};
  uint32_t result = 0;
  if (!CxM_HXP_Client_RegisterWorkLoop()) {
    CXM_LOG(CXM_ERR, "CxM - CxM_HXP_Client_Init - CxM_HXP_Client_RegisterWorkLoop() failed");
    return 0;
  }
  CXM_LOG(CXM_ERR, "CxM - CxM_HXP_Client_Init - Workloop successfully created, now triggering event");
  result = CxM_HXP_Client_Trigger_Register_Thread();
  if (!result) CXM_LOG(CXM_ERR, "CxM - CxM_HXP_Client_Trigger_Register_Thread() - failed");
  CXM_LOG(CXM_ERR, "<<CxM_HXP_Client_Init() %d", result);
  return result;
}

void hxp_client_release_callback(void*) { CXM_LOG(CXM_ERR, ">>hxp_client_release_callback<<"); }

// The crash path: the release does not wait (nothing may block there).
void CxM_HXP_Client_DeRegister_Async(void) {
  CXM_LOG(CXM_ERR, ">>CxM_HXP_Client_DeRegister_Async");
  // With no client there is nothing to release; clearing the handle makes a second call skip the
  // release too.
  if (CxM_HxpClient.client) {
    (void)hxp_client_release_async(CxM_HxpClient.client, hxp_client_release_callback, nullptr);
    CxM_HxpClient.client = 0;
    CxM_HxpClient.registered = 0;
  }
  CXM_LOG(CXM_ERR, "<<CxM_HXP_Client_DeRegister_Async");
}

void CxM_Register_Crash_Handler(void) {
  if (err_crash_cb_register(CxM_Crash_Handler_Cb) == 1)
    CXM_LOG(CXM_ERR, "CxM_Register_Crash_Handler:SUCCESS");
  else
    CXM_LOG(CXM_ERR, "CxM_Register_Crash_Handler:FAILURE");
}
}  // namespace

// Returns 1 both when it starts a registration and when one is already under way, 0 when the
// workloop is not set up or the event cannot be triggered.
uint32_t CxM_HXP_Client_Trigger_Register_Thread(void) {
  CxM_HxpWorkLoop& w = g_hxp_wl;
  if (!w.lock || !w.registerEvent) return 0;
  DALSYS_SyncEnter(w.lock);
  if (w.inProgress) {
    DALSYS_SyncLeave(w.lock);
    CXM_LOG(CXM_ERR, "CxM_HXP_Client_Trigger_Register_Thread:Already Register Thread In Progress");
    return 1;
  }
  // Taken here, not by the task, so that no second trigger creates the task on
  // the same control block and stack before the first one ends.
  w.inProgress = 1;
  DALSYS_SyncLeave(w.lock);
  CXM_LOG(CXM_ERR, "CxM_HXP_Client_Trigger_Register_Thread:Trigger HXPClientRegisterEvent HXPClientIsRegistered %d",
          CxM_HxpClient.registered);
  DALResult r = DALSYS_EventCtrl(w.registerEvent, DALSYS_EVENT_CTRL_TRIGGER);
  if (r != DAL_SUCCESS) {
    CXM_LOG(CXM_ERR, "CxM - CxM_HXP_Client_Trigger_Register_Thread Failed %d", r);
    DALSYS_SyncEnter(w.lock);
    // Taken back, or each later trigger would report a registration in progress that never runs.
    w.inProgress = 0;
    DALSYS_SyncLeave(w.lock);
    return 0;
  }
  return 1;
}

uint8_t CxM_HXP_Client_InProgress(void) { return g_hxp_wl.inProgress; }

// Must follow a successful trigger once its registration ends; until then new triggers start
// nothing.
void CxM_HXP_Client_RegisterDone(void) {
  if (!g_hxp_wl.lock) return;
  DALSYS_SyncEnter(g_hxp_wl.lock);
  g_hxp_wl.inProgress = 0;
  DALSYS_SyncLeave(g_hxp_wl.lock);
}

uint32_t CxM_LTE_ReadNotices(void) { return g_read_notices; }
uint32_t CxM_LTE_ReadPackets(void) { return g_read_packets; }
smdl_handle_type CxM_LTE_Port(void) { return g_link.port; }

void CxM_Crash_Handler_Cb(void) {
  CXM_LOG(CXM_ERR, ">CxM_Crash_Handler_Cb");
  CxM_HXP_Client_DeRegister_Async();
  CXM_LOG(CXM_ERR, "<CxM_Crash_Handler_Cb");
}

int CxM_ModuleNop(void) { return 0; }
int CxM_ModuleInit(void) {
  (void)CxM_CP_Init();
  return 0;
}
// Returns 0 even if the client's set-up fails, so that failure shows only in the log.
int CxM_ModuleStart(void) {
  (void)CxM_LTE_Init();
  (void)CxM_HXP_Client_Init();
  CxM_Register_Crash_Handler();
  return 0;
}

// Writes only these five fields; the others keep what the caller's record held.
int CxM_GetModuleInterface(radio_module_if* record) {
  if (!record) return CXM_GETTER_NULL_RECORD;
  record->init = CxM_ModuleInit;
  record->start = CxM_ModuleStart;
  record->unused3 = record->unused4 = record->unused5 = CxM_ModuleNop;
  return 0;
}
