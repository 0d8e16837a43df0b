/*
 * Builds the Bluetooth controller and runs its two workloops, each of which waits on its own event
 * table and hands the index of the fired event to a dispatch function. bt_core_Init creates the
 * loops, events, locks and buffers, and bt_core_Start then sets the loops going. Other code
 * reaches a loop by triggering one of its events, with expired timers kept as bits in the loop's
 * timer_pending word. Locks 4 and 7, which the LLM loop holds while it runs, carry the handshake
 * that parks it for a reset and starts it again.
 */
#include "bt_core.h"
#include "llm_cxm.h"

#include "bt_buf.h"
#include "bt_config.h"
#include "bt_dbg.h"
#include "bt_smdl.h"
#include "hif_server.h"
#include "bt_llm.h"
#include "bt_timer.h"
#include "bt_trace.h"
#include "oru_crit_sect.h"
#include "pfal_sys.h"
#include "bt_services.h"
#include "ant.h"
#include "pfal_lc.h"
#include "pfal_rm_hw.h"
#include "sys_db.h"
#include "sys_wake.h"

BT_HifWorkloopRec bt_hif_wl;
BT_LlmWorkloopRec bt_llm_wl;
// Counts entries into the LLM loop's body, so a park and resume leaves it unchanged.
uint32_t bt_llm_start_count;
uint32_t bt_llm_pending_work;
uint8_t bt_ant_pending;
uint8_t bt_llm_wlan_event_flag;

namespace {

oru_crit_sect_type g_locks[BT_LOCK_COUNT];
bool g_locks_created;

constexpr uint32_t kWorkloopStack = 5120;
// The HIF loop must outrank the LLM loop: the reset handshake relies on its caller running first
// whenever lock 4 or 7 is released.
constexpr uint32_t kHifPriority = 235;
constexpr uint32_t kLlmPriority = 226;
constexpr uint32_t kTimerEventHifBits = 31;  // LLM timer ids start at bit 0 + 31

int bt_core_Nothing(void) { return 0; }
int bt_core_PowerCollapseEnter(void) { return 0; }
// The RF manager's set-up of this subsystem: the radio's self-test mask.
int bt_core_Setup(void) { return static_cast<int>(PFAL_RM_HW_SelfTest()); }

void reset_events(DALSYSEventHandle* events, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) DALSYS_EventCtrl(events[i], DALSYS_EVENT_CTRL_RESET);
}

// A workloop's endless loop: wait on all its events, reset the one that ended
// the wait and dispatch it; indexes past the table are ignored.
[[noreturn]] void event_loop(DALSYSEventHandle* events, uint32_t n, void (*dispatch)(uint32_t)) {
  for (;;) {
    // Starts out of range, so a wait that succeeds without storing an index is skipped by the ev
    // >= n test.
    uint32_t ev = 0xFFFFFFFFu;
    if (DALSYS_EventMultipleWait(events, static_cast<int>(n), DALSYS_EVENT_TIMEOUT_INFINITE, &ev) !=
            DAL_SUCCESS ||
        ev >= n)
      continue;
    // Reset before the dispatch: a trigger that arrives while the handler runs then stays set for
    // the next wait instead of being wiped.
    DALSYS_EventCtrl(events[ev], DALSYS_EVENT_CTRL_RESET);
    dispatch(ev);
  }
}

// Runs the callbacks of the expired timers of one workloop, lowest id first.
void run_timers(BT_WorkloopRec* rec, uint32_t id_base, const char* fault_source) {
  // The word is read again on each pass, so a timer that expires during a callback is served in
  // the same run.
  while (rec->timer_pending) {
    uint32_t bit = bt_core_LowestSetBit(rec->timer_pending);
    uint32_t id = bit + id_base;
    // For the LLM loop bit 1 is timer 32, while bit 26 would be id 57, past the table. Returning
    // matters, because the bit stays set and would be found again at once.
    if (id >= BT_TIMER_COUNT) {  // left pending for the next timer event
      PFAL_DBG_Fault(fault_source, __LINE__);
      return;
    }
    // Cleared before the callback, so an expiry that the callback sets off anew is not lost. The
    // atomic clear leaves bits alone that other contexts set meanwhile.
    __atomic_fetch_and(&rec->timer_pending, ~(1u << bit), __ATOMIC_SEQ_CST);
    bt_core_timer_RunCallback(id);
  }
}

// Copies the bytes, so callers may pass a stack array, and hands the buffer on with the event.
// With the pool empty the event is dropped without a report.
void send_event_from_small_pool(const uint8_t* bytes, uint32_t n) {
  uint8_t* buf = BT_BufGet(&BT_StaticPools[BT_POOL_HCI_EVT_SMALL]);
  if (!buf) return;
  for (uint32_t i = 0; i < n; ++i) buf[i] = bytes[i];
  LLM_HCI_SendEvent(buf);
}

// Does nothing while no transport interface is set. hif_dispatch uses channel 0 for commands and
// events, 1 for ACL, 5 for ANT commands and 6 for ANT data.
void hif_transport_write(uint32_t channel) {
  if (pf_txp_interface && pf_txp_interface->write) pf_txp_interface->write(channel);
}
void hif_transport_read(uint32_t channel) {
  if (pf_txp_interface && pf_txp_interface->read) (void)pf_txp_interface->read(channel);
}

void hif_dispatch(uint32_t ev) {
  switch (ev) {
    case BT_HIF_EV_START: hif_server_Start(); break;
    case BT_HIF_EV_TIMER: run_timers(&bt_hif_wl, 0, "bt_hif_task"); break;
    case BT_HIF_EV_ACL_WRITE: hif_transport_write(1); break;
    case BT_HIF_EV_DATA_OVERFLOW: {
      static const uint8_t kOverflow[] = {0x1A, 1, 1};  // Data Buffer Overflow, ACL
      send_event_from_small_pool(kOverflow, sizeof kOverflow);
      break;
    }
    case 6:
    case 7: PFAL_DBG_Fault("hif_server", __LINE__); break;
    case BT_HIF_EV_WRITE: hif_transport_write(0); break;
    case BT_HIF_EV_CMD_READ: hif_transport_read(0); break;
    case BT_HIF_EV_ACL_READ: hif_transport_read(1); break;
    case BT_HIF_EV_TIMEOUT: hif_first_reset_done = 1; break;  // the first channel pass ended
    case BT_HIF_EV_TRACE_FLUSH: PF_DBG_FlushTrace(); break;
    // Empties the queue, because several commands queued before the loop wakes may share a single
    // trigger.
    case BT_HIF_EV_CMD_QUEUE:
      while (uint8_t* cmd = BT_BufQueueGet(&BT_Queues[BT_Q_HIF_CMD])) hif_server_HandleCommand(cmd);
      break;
    case BT_HIF_EV_ANT_CMD_READ: hif_transport_read(5); break;
    case BT_HIF_EV_ANT_CMD_WRITE: hif_transport_write(5); break;
    case BT_HIF_EV_ANT_DATA_READ: hif_transport_read(6); break;
    case BT_HIF_EV_ANT_DATA_WRITE: hif_transport_write(6); break;
    default: break;  // 2, 3, 12
  }
}

// Never returns. Events triggered before the reset below are lost, and lock 3 is taken for as long
// as the loop runs.
uint32_t bt_hif_task_Run(DALSYSEventHandle, void* context) {
  BT_HifWorkloopRec* rec = static_cast<BT_HifWorkloopRec*>(context);
  hif_server_Init();
  reset_events(rec->events, BT_HIF_EVENT_COUNT);
  bt_core_Lock(3);
  event_loop(rec->events, BT_HIF_EVENT_COUNT, hif_dispatch);
}

// With ANT active its start is put off by 120 frames of 1.25 ms, which is 150 ms. Runs on each
// START event, thus also after a reset.
void bt_llm_task_Start(void) {
  uint32_t active = ANT_IsActive();
  bt_ant_pending = 0;
  if (active) bt_core_timer_start(BT_TIMER_ANT_START, 120, BT_TIMER_UNIT_FRAMES);
}

// The LLM loop's half of the reset handshake; it runs inside the dispatch of the PARK event, so no
// other LLM event is handled until it returns.
void bt_llm_task_ParkForReset(void) {
  for (uint32_t id = BT_TIMER_LLM_FIRST; id <= BT_TIMER_LLM_LAST; ++id) bt_core_timer_stop(id);
  bt_llm_pending_work = 0;
  BT_BufLock();
  LLM_serverPreReset();
  BT_BufUnlock();
  // Lets bt_core_ParkLlmForReset return. Lock 7 stays held, so the resuming task blocks until the
  // restart below is done.
  bt_core_Unlock(4);
  // The resume's event (3) ends the wait; indexes that are multiples of 4 do not.
  for (;;) {
    uint32_t idx = 0;
    if (DALSYS_EventMultipleWait(bt_llm_wl.events, BT_LLM_EVENT_COUNT, DALSYS_EVENT_TIMEOUT_INFINITE,
                                 &idx) == DAL_SUCCESS &&
        idx % 4 != 0)
      break;
  }
  // Old deferred work and queued buffers are cleared out before LLM_serverInit, all under the
  // buffer lock.
  BT_BufLock();
  LLM_serverDrainDeferredQueue();
  for (uint32_t q = BT_Q_LLM_CMD; q <= 13; ++q) BT_BufQueueFlush(&BT_Queues[q]);
  LLM_serverInit();
  BT_BufUnlock();
  // Frees the task waiting in bt_core_ResumeLlmAfterReset, then takes both locks back so that the
  // next reset can block on them again. That task must already be waiting with a higher priority,
  // or this loop could retake lock 7 first.
  bt_core_Unlock(7);
  bt_core_Lock(7);
  bt_core_Lock(4);
}

void llm_dispatch(uint32_t ev) {
  switch (ev) {
    case BT_LLM_EV_START:
      LLM_serverStart();
      bt_llm_task_Start();
      break;
    case BT_LLM_EV_TIMER: run_timers(&bt_llm_wl, kTimerEventHifBits, "bt_llm_task"); break;
    case BT_LLM_EV_PARK: bt_llm_task_ParkForReset(); break;
    // The park wait does not reset the resume event, so it may show up here again with nothing
    // left to do. 34 is this table's timeout event.
    case 3:
    case 34: break;
    case BT_LLM_EV_WLAN:
      bt_llm_wlan_event_flag = 1;
      if (PFAL_RM_wlan_notify) PFAL_RM_WlanUpdate();
      break;
    case BT_LLM_EV_SCHED_QUEUE:
      while (uint8_t* msg = BT_BufQueueGet(&BT_Queues[BT_Q_LLM_SCHED])) LLM_serverSchedulerMessage(msg);
      break;
    case 31: LLM_serverHandleEvent(32); break;  // the two last ANT handlers run swapped
    case 32: LLM_serverHandleEvent(31); break;
    default: LLM_serverHandleEvent(ev); break;
  }
}

// Takes 7 before 4, the same order as after a reset, and gives them up only inside
// bt_llm_task_ParkForReset.
uint32_t bt_llm_task_Run(DALSYSEventHandle, void* context) {
  BT_LlmWorkloopRec* rec = static_cast<BT_LlmWorkloopRec*>(context);
  ++bt_llm_start_count;
  reset_events(rec->events, BT_LLM_EVENT_COUNT);
  LLM_serverEarlyInit();
  bt_core_Lock(7);
  bt_core_Lock(4);
  event_loop(rec->events, BT_LLM_EVENT_COUNT, llm_dispatch);
}

// A failure is reported and leaves a null handle, but start-up goes on. The body is attached only
// when both handles exist, and runs once start_event is triggered.
void create_workloop(const char* name, uint32_t priority, uint32_t events, BT_WorkloopRec* rec,
                     DALSYSWorkLoopExecute body) {
  if (DALSYS_RegisterWorkLoopEx(name, kWorkloopStack, priority, events, &rec->workloop, nullptr) !=
      DAL_SUCCESS) {
    PFAL_DBG_Fault("bt_core_init", __LINE__);
    rec->workloop = nullptr;
  }
  if (DALSYS_EventCreate(DALSYS_EVENT_ATTR_WORKLOOP_EVENT, &rec->start_event, nullptr) !=
      DAL_SUCCESS) {
    PFAL_DBG_Fault("bt_core_init", __LINE__);
    rec->start_event = nullptr;
  }
  if (rec->workloop && rec->start_event)
    (void)DALSYS_AddEventToWorkLoop(rec->workloop, body, rec, rec->start_event, nullptr);
}

void create_events(DALSYSEventHandle* events, uint32_t n, uint32_t timeout_event) {
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t attr = DALSYS_EVENT_ATTR_CLIENT_DEFAULT;
    if (i == timeout_event) attr |= DALSYS_EVENT_ATTR_TIMEOUT_EVENT;
    (void)DALSYS_EventCreate(attr, &events[i], nullptr);
  }
}

}  // namespace

int bt_core_GetModuleIf(radio_module_if* record) {
  if (!record) return TMC_GETTER_NULL_RECORD;
  record->setup = bt_core_Setup;
  record->init = bt_core_Init;
  record->start = bt_core_Start;
  record->unused3 = bt_core_Nothing;
  record->unused4 = bt_core_Nothing;
  record->unused5 = bt_core_Nothing;
  record->pc_enter = bt_core_PowerCollapseEnter;
  record->pc_exit = bt_core_Wake;
  return 0;
}

void bt_core_CreateWorkloops(void) {
  create_workloop("BT_HIF_WL", kHifPriority, BT_HIF_EVENT_COUNT, &bt_hif_wl, bt_hif_task_Run);
  create_workloop("BT_LLM_WL", kLlmPriority, BT_LLM_EVENT_COUNT, &bt_llm_wl, bt_llm_task_Run);
}

void bt_core_CreateEvents(void) {
  create_events(bt_hif_wl.events, BT_HIF_EVENT_COUNT, BT_HIF_EV_TIMEOUT);
  create_events(bt_llm_wl.events, BT_LLM_EVENT_COUNT, 34);
}

int bt_core_Init(void) {
  // Must come before bt_core_CreateEvents, which stores the new handles through these pointers.
  bt_hif_wl.events = bt_hif_wl.handles;
  bt_llm_wl.events = bt_llm_wl.handles;
  (void)WCONN_Util_PriorityMsgInit();
  (void)WCONN_Util_CommandBufferInit();
  LLM_cxmRegister();
  bt_core_CreateWorkloops();
  bt_core_CreateEvents();
  bt_core_TimerInit();
  // Also sets up the buffer lock, hence its place ahead of the queues and pools.
  bt_core_InitLocks();
  BT_BufClearQueues();
  BT_BufCreateStaticPools();
  (void)PFAL_SYS_LoadDefaults();
  PFAL_SYS_Init();
  PFAL_LC_InitChipConfig();
  SYS_DB_CreatePools();
  PF_DBG_Init();
  // Needs the configuration defaults loaded above, as it allocates the record only when the log
  // mask in item 38 has a level set.
  PFAL_DBG_InitFaultRecord();
  PFAL_RM_HW_Init();
  PFAL_SYS_EnableTcm();
  (void)PFAL_SYS_InstallPatches();
  PFAL_AUDIO_RegisterMailbox();
  (void)PFAL_SMDL_PlatformInit();
  PFAL_RM_HW_StartConfig();
  SYS_DB_InitVersionRecord();
  return 0;
}

int bt_core_Start(void) {
  if (bt_hif_wl.start_event) DALSYS_EventCtrl(bt_hif_wl.start_event, DALSYS_EVENT_CTRL_TRIGGER);
  if (bt_llm_wl.start_event) DALSYS_EventCtrl(bt_llm_wl.start_event, DALSYS_EVENT_CTRL_TRIGGER);
  PFAL_SYS_StartWakeWorkloop();
  // Comes last because each loop resets its whole event table on entry; a START signalled before
  // that would be wiped.
  bt_core_SignalInitEvents();
  return 0;
}

void bt_core_SignalInitEvents(void) {
  bt_hif_TriggerEvent(BT_HIF_EV_START);
  bt_llm_TriggerEvent(BT_LLM_EV_START);
}

// The exit from power collapse: the TCM is enabled before the patch windows are restored, the same
// order as in bt_core_Init.
int bt_core_Wake(void) {
  PFAL_SYS_EnableTcm();
  PFAL_SYS_RestorePatchWindows();
  return 0;
}

void bt_core_InitLocks(void) {
  // A repeated call must not initialise locks that may already be held.
  if (g_locks_created) return;
  g_locks_created = true;
  for (oru_crit_sect_type& cs : g_locks) oru_init_crit_sect(&cs);
  BT_BufLockInit();
}

// A number of 11 or more is ignored, so the caller then holds nothing.
void bt_core_Lock(uint32_t n) {
  if (n < BT_LOCK_COUNT) oru_enter_crit_sect(&g_locks[n]);
}

void bt_core_Unlock(uint32_t n) {
  if (n < BT_LOCK_COUNT) oru_leave_crit_sect(&g_locks[n]);
}

// Call it from a task above the LLM loop, and follow it with bt_core_ResumeLlmAfterReset, since
// the loop stays parked until then.
void bt_core_ParkLlmForReset(void) {
  bt_llm_TriggerEvent(BT_LLM_EV_PARK);
  bt_core_Lock(4);  // blocks until the LLM workloop has left it
  bt_core_Unlock(4);
}

void bt_core_ResumeLlmAfterReset(void) {
  bt_llm_TriggerEvent(BT_LLM_EV_RESUME);
  bt_core_Lock(7);  // blocks until the LLM workloop has released it
  bt_core_Unlock(7);
  // Sent only after lock 7 was obtained, so LLM_serverStart runs on the state that LLM_serverInit
  // has just rebuilt.
  bt_llm_TriggerEvent(BT_LLM_EV_START);
}

// An index past the table, a table not yet set or an event that could not be created makes this a
// no-op.
void bt_hif_TriggerEvent(uint32_t n) {
  if (n < BT_HIF_EVENT_COUNT && bt_hif_wl.events && bt_hif_wl.events[n])
    DALSYS_EventCtrl(bt_hif_wl.events[n], DALSYS_EVENT_CTRL_TRIGGER);
}

void bt_llm_TriggerEvent(uint32_t n) {
  if (n < BT_LLM_EVENT_COUNT && bt_llm_wl.events && bt_llm_wl.events[n])
    DALSYS_EventCtrl(bt_llm_wl.events[n], DALSYS_EVENT_CTRL_TRIGGER);
}

void bt_llm_SignalWlanEvent(void) { bt_llm_TriggerEvent(BT_LLM_EV_WLAN); }

uint32_t bt_core_LowestSetBit(uint32_t word) {
  // __builtin_ctz is undefined for 0, so an empty word gives 32, one past the last bit.
  return word ? static_cast<uint32_t>(__builtin_ctz(word)) : 32;
}

void bt_core_SetBit(uint32_t* word, uint32_t bit) {
  if (bit < 32) __atomic_fetch_or(word, 1u << bit, __ATOMIC_SEQ_CST);
}

// 0 means either bit 0 or an empty word, so test the word first. 0x220 gives 5 and leaves 0x200.
uint32_t bt_core_TakeLowestBit(uint32_t* word) {
  uint32_t bit = bt_core_LowestSetBit(*word);
  if (bit == 32) return 0;
  __atomic_fetch_and(word, ~(1u << bit), __ATOMIC_SEQ_CST);
  return bit;
}

// Status is the first argument but the last byte sent. The length of 10 counts the bytes after the
// two-byte header, and a null addr sends six zeros.
void bt_SendVendorEvent(uint8_t status, uint8_t b0, uint8_t b1, const uint8_t* addr) {
  uint8_t ev[12] = {0xFF, 10, 0x56, b0, b1};
  for (uint32_t i = 0; i < 6; ++i) ev[5 + i] = addr ? addr[i] : 0;
  ev[11] = status;
  send_event_from_small_pool(ev, sizeof ev);
}

void bt_hif_SendBatchThresholdEvent(void) {
  static const uint8_t kThreshold[] = {0xFF, 1, 0x54};
  send_event_from_small_pool(kThreshold, sizeof kThreshold);
}
