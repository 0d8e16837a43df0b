// The scan request scheduler: one queue ordered by absolute priority, one request
// at a time on the state machine, preemption and requeueing ahead of equals, the
// request lifetime with its one-second monitor, suspension with its DAL timer, and
// the start of the next request always deferred through link-manager job 52.
#include <cstddef>
#include <cstring>

#include "hal_context.h"
#include "slm_main.h"
#include "wlan_log.h"
#include "wlan_pal.h"
#include "wlan_scan.h"

namespace {
// Requests enter through WLANSCANSCHED_AddRequest, which copies the parameters into a record,
// queues it and decides whether to preempt the running scan or post a start job. The job comes
// back through WLANSCANSCHED_ProcessJob to start_next, which moves the queue head into
// pCurrentScan and runs it. Scan events then drive WLANSCANSCHED_PostProcessEvent, which frees or
// requeues that record and posts the next start. A record has one home at a time: the queue, the
// free list or pCurrentScan. The enabled and terminating flags gate each start, and the monitor
// timer runs while there is work, to expire old requests and retry starts.
constexpr char kLogSource[] = "wlan_scan_sched";
#define SCHED_LOG(level, ...) WLAN_LOG(WLAN_MODULE_SRM, (level), __VA_ARGS__)

constexpr uint32_t kMonitorPeriodMs = 1000;
constexpr uint32_t kLifetimeMs = 50000;
// Largest event payload a job may carry; WLANSCANSCHED_DispatchEvent refuses more, and a static
// assertion checks that it fits the job.
constexpr uint32_t kJobData = 96;

// The default tables' rows: shared writable arrays (types 1 and 5 share one).
uint32_t g_rows_sta[4][WMI_SCAN_PRIORITY_COUNT] = {
    {30, 70, 100, 130, 150}, {30, 70, 100, 130, 150}, {30, 70, 100, 130, 150}, {30, 70, 100, 130, 150}};
uint32_t g_rows_t3[4][WMI_SCAN_PRIORITY_COUNT] = {
    {30, 70, 100, 130, 150}, {30, 70, 100, 130, 150}, {30, 70, 100, 130, 150}, {30, 70, 100, 130, 150}};
// Columns are the request priorities, so the same priority ranks differently by type: priority 2
// is worth 80 here but 100 in the tables above.
uint32_t g_rows_t2[1][WMI_SCAN_PRIORITY_COUNT] = {{40, 50, 80, 110, 140}};
uint32_t g_rows_t4[1][WMI_SCAN_PRIORITY_COUNT] = {{40, 50, 80, 110, 140}};

// Steps back from the embedded list node to its record, so link may sit anywhere in the structure.
// The node must belong to a ScanSchedRequest.
ScanSchedRequest* req_of(CorexListNode* n) {
  return reinterpret_cast<ScanSchedRequest*>(reinterpret_cast<uint8_t*>(n) - offsetof(ScanSchedRequest, link));
}
// A scan id holds the low byte of the requestor in bits 16 to 23 and the sequence number in the
// low 16 bits, so 0x00010005 is requestor byte 1, sequence 5.
uint32_t rb(const ScanSchedRequest* r) { return r->scan_id >> 16 & 0xff; }
uint32_t sq(const ScanSchedRequest* r) { return r->scan_id & 0xffff; }

bool has_work(const ScanSchedCtx* s) { return s->pCurrentScan != nullptr || s->queue.first != nullptr; }

// Without force the timer keeps running as long as something is queued or current, so callers can
// use it after any removal. The forced form serves teardown and the timer's own handler.
void monitor_stop(ScanSchedCtx* s, bool force) {
  if (!s->monitor_running) return;
  if (!force && has_work(s)) return;
  SCHED_LOG(4, "Stop apMonitorTimer");
  palTimerStop(s->apMonitorTimer);
  s->monitor_running = 0;
}

// Can be called freely: it does nothing when the timer already runs, the queue and current slot
// are empty, or teardown has begun.
void monitor_arm(ScanSchedCtx* s) {
  if (s->monitor_running || s->terminating || !has_work(s)) return;
  SCHED_LOG(4, "Start apMonitorTimer %d %c", s->monitor_period, 'M');
  // The flag is set only when the start succeeded, so that a failed start is tried again by the
  // next call.
  if (palTimerStart(s->apMonitorTimer, s->monitor_period) == PAL_STATUS_SUCCESS) s->monitor_running = 1;
}

// Wipes the record and keeps it for reuse. It must be off the queue first, since its link is
// cleared and reused for the free list, and anything still needed from it has to be read or
// reported before.
void release(ScanSchedCtx* s, ScanSchedRequest* r) {
  std::memset(r, 0, sizeof *r);
  r->status = SCAN_REQ_FREE;
  CorexList_Append(&s->free_list, &r->link);
}

// Keeps the queue in descending absolute priority. A new request goes behind its equals, a
// preempted one (ahead) in front of them: with 130, 100, 100 queued, another 100 goes to the tail,
// but with ahead it lands right after the 130.
void queue_request(ScanSchedCtx* s, ScanSchedRequest* r, bool ahead) {
  static const char* const fn = "WLANSCANSCHED_QueueRequest";
  for (CorexListNode* n = s->queue.first; n; n = n->next) {
    ScanSchedRequest* q = req_of(n);
    if (q->abs_priority < r->abs_priority || (ahead && q->abs_priority == r->abs_priority)) {
      const bool at_head = n == s->queue.first;
      CorexList_InsertBefore(&s->queue, n, &r->link);
      SCHED_LOG(4, at_head ? "%s: Added to head of queue" : "%s: inserted before", fn);
      // Every insertion path arms the monitor, as the lifetime check depends on it.
      monitor_arm(s);
      return;
    }
  }
  const bool empty = s->queue.first == nullptr;
  CorexList_Append(&s->queue, &r->link);
  SCHED_LOG(4, empty ? "%s: Added to head of queue" : "%s: inserted at tail", fn);
  monitor_arm(s);
}

// Posts a job instead of starting the scan directly, so callers never enter start_next from inside
// their own work. If the post fails, the error is only logged and the monitor handler tries again
// on a later tick.
void dispatch_start(ScanSchedCtx* s) {
  static const char* const fn = "WLANSCANSCHED_DispatchStartEvent";
  if (!s->enabled || s->terminating) {
    SCHED_LOG(3, "%s: NOT starting next scan: enabled=%d initialized=%d terminating=%d", fn, s->enabled,
              s->initialized, s->terminating);
    return;
  }
  const uint32_t r = WLANSCANSCHED_DispatchEvent(s, SCAN_SCHEDULER_EVENT_START_NEXT, 0, nullptr);
  if (r != 0) SCHED_LOG(1, "%s: FAILED to deliver event SCAN_SCHEDULER_EVENT_START_NEXT status=%08X!!!", fn, r);
}

// A null request reports an event of the scheduler itself, with all identifiers zero.
void report(ScanSchedCtx* s, uint16_t event, uint8_t reason, const ScanSchedRequest* r) {
  if (r)
    WLANSCAN_SM_ExternalEvent(s->module, event, reason, r->requestor, r->sub_requestor, r->scan_id, r->vdev);
  else
    WLANSCAN_SM_ExternalEvent(s->module, event, reason, 0, 0, 0, 0);
}

// Only asks the state machine to stop. The record stays in pCurrentScan until
// WLANSCANSCHED_PostProcessEvent sees the preempted event and requeues it.
void preempt(ScanSchedCtx* s, ScanSchedRequest* cur) {
  const uint32_t r = WLANSCAN_SM_Stop(s->module, cur->requestor, cur->scan_id, 1, 0);
  if (r != 0)
    SCHED_LOG(1, "%s: Failed to preempt ScanId=%08X (%04X:%04X) requestor=%08X p=%p status=%08X",
              "WLANSCANSCHED_PreemptScan", cur->scan_id, rb(cur), sq(cur), cur->requestor, static_cast<void*>(cur), r);
}

void determine_highest(ScanSchedCtx* s) {
  static const char* const fn = "WLANSCANSCHED_DetermineHighestPriorityScan";
  ScanSchedRequest* cur = s->pCurrentScan;
  if (cur && s->queue.first) {
    ScanSchedRequest* head = req_of(s->queue.first);
    // A scan already being stopped or cancelled is left alone, so it does not get a second stop
    // request.
    const bool cancelling = (s->module->sm_flags & (SCAN_SM_STOP | SCAN_SM_CANCELLED)) != 0;
    // Strictly greater: a request of equal priority waits for the running scan to finish.
    if (head->abs_priority > cur->abs_priority && !cancelling) {
      SCHED_LOG(2,
                "%s: Preempt ID=(%04X:%04X) priority=%08X status=%d p=%p because of ID=(%04X:%04X) priority=%08X "
                "status=%d p=%p",
                fn, rb(cur), sq(cur), cur->abs_priority, cur->status, static_cast<void*>(cur), rb(head), sq(head),
                head->abs_priority, head->status, static_cast<void*>(head));
      preempt(s, cur);
    }
  }
  // Reads the slot again instead of using cur, so that the state after the preempt call decides.
  if (s->enabled && !s->terminating && !s->pCurrentScan) {
    dispatch_start(s);
  } else {
    SCHED_LOG(4,
              "%s: NOT starting next scan: suspend_time=%d CurrentTime=%d suspend_timestamp=%d enabled=%d "
              "initialized=%d terminating=%d",
              fn, s->disable_duration, WLANSCAN_Now(), s->suspend_timestamp, s->enabled, s->initialized,
              s->terminating);
  }
}

typedef bool (*MatchFn)(const ScanSchedRequest* r, uint32_t vdev, uint32_t match);

// The top byte of match selects the mode and the rest is its operand. By id, the requestor byte
// and the sequence must both agree; in the second mode a matching vdev or a matching requestor
// byte is enough.
bool match_by_id(const ScanSchedRequest* r, uint32_t vdev, uint32_t match) {
  switch (match >> 24) {
    case SCAN_MATCH_ID: return (r->scan_id & 0xffffff) == (match & 0xffffff);
    case SCAN_MATCH_VDEV_OR_REQUESTOR: return r->vdev == vdev || rb(r) == (match >> 16 & 0xff);
    case SCAN_MATCH_ALL: return true;
    default: return false;
  }
}

// Also accepts a preempted request that waits in the queue again, because its scan did start once.
// Requests that are still waiting for their first run do not match.
bool match_started(const ScanSchedRequest* r, uint32_t, uint32_t) {
  const bool started = r->status == SCAN_REQ_STARTED || r->status == SCAN_REQ_PREEMPTED;
  if (started)
    SCHED_LOG(4, "%s: scanId=(%04X:%04X) status=%d p=%p", "WLANSCANSCHED_IsScanStarted", rb(r), sq(r), r->status,
              static_cast<const void*>(r));
  return started;
}

// Treats the two homes of a live request differently: queued matches are removed and reported at
// once, while a running match is only asked to stop and keeps its record until its completion
// event arrives.
uint32_t cancel_internal(ScanSchedCtx* s, uint32_t vdev, uint32_t requestor, uint32_t match, uint32_t stop_flags,
                         MatchFn fn_match) {
  static const char* const fn = "WLANSCANSCHED_CancelRequestInternal";
  if (!s || !fn_match) return 1;
  SCHED_LOG(3, "%s: Vdev=%d Req=%08X Mask=%08X Flags=%08X Match=%p", fn, vdev, requestor, match, stop_flags,
            reinterpret_cast<void*>(fn_match));
  for (CorexListNode* n = s->queue.first; n;) {
    // The successor is taken first, because release relinks this node into the free list.
    CorexListNode* next = n->next;
    ScanSchedRequest* r = req_of(n);
    if (fn_match(r, vdev, match)) {
      SCHED_LOG(3, "%s: Unqueueing request ID=(%04X:%04X) priority=%08X status=%d p=%p", fn, rb(r), sq(r),
                r->abs_priority, r->status, static_cast<void*>(r));
      CorexList_Remove(&s->queue, n);
      // Reported before release, which zeroes the identifiers the event carries.
      report(s, WMI_SCAN_EVENT_DEQUEUED, WMI_SCAN_REASON_CANCELLED, r);
      release(s, r);
    }
    n = next;
  }
  // The result reflects only the stop of the running scan, so a call that matches nothing returns
  // 0.
  uint32_t result = 0;
  ScanSchedRequest* cur = s->pCurrentScan;
  if (cur && fn_match(cur, vdev, match)) {
    result = WLANSCAN_SM_Stop(s->module, requestor, cur->scan_id, 0, stop_flags);
    if (result != 0)
      SCHED_LOG(1, "%s: Failed to stop ScanId=%d requestor=%08X p=%p status=%08X", fn, cur->scan_id, requestor,
                static_cast<void*>(cur), result);
  }
  monitor_stop(s, false);
  return result;
}

// Runs from the posted job, so the state may have changed since the post; that is why the current
// slot and the enabled flag are checked again.
uint32_t start_next(ScanSchedCtx* s) {
  static const char* const fn = "WLANSCANSCHED_StartNextScan";
  if (ScanSchedRequest* cur = s->pCurrentScan) {
    SCHED_LOG(2, "%s: ERROR. Scan already in progress: Current ID=(%04X:%04X) pr=%08X status=%d p=%p", fn, rb(cur),
              sq(cur), cur->abs_priority, cur->status, static_cast<void*>(cur));
    return 1;
  }
  if (!s->enabled) {
    SCHED_LOG(3, "%s: Scheduler disabled: Head=%p Current=%p", fn, static_cast<void*>(s->queue.first),
              static_cast<void*>(s->pCurrentScan));
    return 1;
  }
  // A request that fails to start is reported and released, and the next one gets its turn, until
  // one runs or the queue is empty.
  while (s->queue.first) {
    if (!WLANSCAN_ScanCanProceed(s->module)) {
      SCHED_LOG(3, "WCA busy, defer scan request");
      // The request stays at the head of the queue and the call counts as success; the monitor
      // posts another start later.
      return 0;
    }
    ScanSchedRequest* r = req_of(CorexList_PopHead(&s->queue));
    SCHED_LOG(3, "%s: Start ID=(%04X:%04X) priority=%08X status=%d p=%p", fn, rb(r), sq(r), r->abs_priority,
              r->status, static_cast<void*>(r));
    // Set before the run, because the event handlers recognise the scan by this slot and events
    // may come while it is being started.
    s->pCurrentScan = r;
    // The run gets a pointer to the record's own parameters, so the record must stay alive during
    // the scan. The preempt field brings back what was stored when this request was last
    // preempted.
    ScanRunParams run{r->requestor, r->sub_requestor, r->scan_id, r->req_priority, &r->params, r->preempt,
                      r->caller_word};
    const uint32_t status = WLANSCAN_SM_Run(s->module, &run);
    if (status == 0) return 0;
    SCHED_LOG(2, "%s: Failed to start ID=(%04X:%04X) priority=%08X status=%d p=%p status=%08X", fn, rb(r), sq(r),
              r->abs_priority, r->status, static_cast<void*>(r), status);
    // A status other than queued means the scan had started at some time, now or before a
    // preemption, so it ends as completed; a request that never started is reported as dequeued.
    report(s, r->status != SCAN_REQ_QUEUED ? WMI_SCAN_EVENT_COMPLETED : WMI_SCAN_EVENT_DEQUEUED,
           WMI_SCAN_REASON_INTERNAL_FAILURE, r);
    s->pCurrentScan = nullptr;
    release(s, r);
  }
  monitor_stop(s, false);
  return 0;
}

void free_queue(ScanSchedCtx* s, CorexList* list) {
  while (CorexListNode* n = CorexList_PopHead(list)) {
    ScanSchedRequest* r = req_of(n);
    SCHED_LOG(4, "%s: Freeing request memory ID=(%04X:%04X) priority=%08X status=%d p=%p",
              "WLANSCANSCHED_FreeRequestQueue", rb(r), sq(r), r->abs_priority, r->status, static_cast<void*>(r));
    WLANSCAN_Free(r);
  }
  (void)s;
}
}  // namespace

// Looks up the queue priority by type, subtype and request priority. A type or priority out of
// range, or a type without a table, gives 0, which ranks below all the default values.
uint32_t WLANSCANSCHED_AbsPriority(const ScanSchedCtx* s, uint8_t bss_type, uint8_t subtype, uint8_t priority) {
  if (bss_type == 0 || bss_type >= SCAN_BSS_TYPES || priority >= WMI_SCAN_PRIORITY_COUNT) return 0;
  const ScanPriorityTable& t = s->prio[bss_type];
  if (t.rows == 0 || !t.table) return 0;
  // Subtypes past the last row use the last row: type 1, subtype 7, priority 2 reads row 3 and
  // gives 100, while type 2 with its single row gives 80 for any subtype.
  const uint32_t row = subtype < t.rows ? subtype : t.rows - 1u;
  return t.table[row][priority];
}

// Publishes the context in the slot only after both timers exist. Each failure frees what was
// obtained so far and leaves the slot null, and a slot already filled is refused.
uint32_t WLANSCANSCHED_Init(ScanSchedCtx** slot, ScanModule* scan, tHalMacContext* pMac) {
  if (*slot) return 1;
  auto* s = static_cast<ScanSchedCtx*>(WLANSCAN_Alloc(sizeof(ScanSchedCtx)));
  if (!s) return 1;
  std::memset(s, 0, sizeof *s);
  CorexList_Init(&s->queue);
  CorexList_Init(&s->free_list);
  s->prio[1] = {4, g_rows_sta};
  s->prio[2] = {1, g_rows_t2};
  s->prio[3] = {4, g_rows_t3};
  s->prio[4] = {1, g_rows_t4};
  s->prio[5] = {4, g_rows_sta};
  s->pMac = pMac;
  s->module = scan;
  s->enabled = 1;
  s->initialized = 1;
  s->monitor_period = kMonitorPeriodMs;
  s->lifetime = kLifetimeMs;
  if (palTimerAlloc(&s->apMonitorTimer, 0, WLANSCANSCHED_MonitorTimerHandler, s) != PAL_STATUS_SUCCESS) {
    WLANSCAN_Free(s);
    return 1;
  }
  if (WLANSCAN_TimerAlloc(&s->suspend_timer, WLANSCANSCHED_SuspendTimerHandler, s) != 0) {
    SCHED_LOG(1, "%s: AP Suspend timer failed", "WLANSCANSCHED_Init");
    // The monitor timer already exists at this point, so it must be given back before the context.
    palTimerFree(s->apMonitorTimer);
    WLANSCAN_Free(s);
    return 1;
  }
  *slot = s;
  return 0;
}

uint32_t WLANSCANSCHED_DeInit(ScanSchedCtx** slot) {
  static const char* const fn = "WLANSCANSCHED_DeInit";
  ScanSchedCtx* s = slot ? *slot : nullptr;
  if (!s || !s->initialized) {
    SCHED_LOG(2, "%s: Scan Scheduler not initialized!", fn);
    return 1;
  }
  // Both flags change before anything is freed, so that the monitor cannot be armed and
  // dispatch_start refuses to post during teardown.
  s->enabled = 0;
  s->terminating = 1;
  monitor_stop(s, true);
  if (s->monitor_running) SCHED_LOG(2, "%s: Monitor timer not cancelled!", fn);
  if (WLANSCAN_TimerStop(s->module->timer_dev, s->suspend_timer) != 0) SCHED_LOG(2, "%s: Suspend timer not cancelled!", fn);
  for (CorexListNode* n = s->queue.first; n; n = n->next) {
    ScanSchedRequest* r = req_of(n);
    SCHED_LOG(3, "%s: Found queued ID=(%04X:%04X) priority=%08X status=%d p=%p", fn, rb(r), sq(r), r->abs_priority,
              r->status, static_cast<void*>(r));
  }
  // Records on the free list are heap blocks too and are freed in the same way as the queued ones.
  free_queue(s, &s->queue);
  free_queue(s, &s->free_list);
  // The running request is on neither list, so it needs its own free.
  if (s->pCurrentScan) WLANSCAN_Free(s->pCurrentScan);
  s->pCurrentScan = nullptr;
  palTimerFree(s->apMonitorTimer);
  WLANSCAN_TimerFree(s->suspend_timer);
  s->initialized = 0;
  std::memset(s, 0, sizeof *s);
  WLANSCAN_Free(s);
  *slot = nullptr;
  return 0;
}

// Queues a private copy of the request and may preempt the running scan for it. The caller's
// scan_id is both input and output: 0 asks for a new sequence number, another value supplies the
// low 16 bits.
uint32_t WLANSCANSCHED_AddRequest(ScanSchedCtx* s, const ScanRequestParams* params, uint32_t caller_word,
                                  uint32_t requestor, uint32_t sub_requestor, uint8_t priority, uint32_t* scan_id) {
  static const char* const fn = "WLANSCANSCHED_AddRequest";
  if (priority >= WMI_SCAN_PRIORITY_COUNT) {
    SCHED_LOG(2, "%s: Invalid priority %d", fn, priority);
    return 1;
  }
  ScanSchedRequest* r = nullptr;
  // Takes a released record before allocating, so records are recycled until teardown.
  if (s->free_list.first && req_of(s->free_list.first)->status == SCAN_REQ_FREE) {
    r = req_of(CorexList_PopHead(&s->free_list));
  } else {
    r = static_cast<ScanSchedRequest*>(WLANSCAN_Alloc(sizeof(ScanSchedRequest)));
    if (!r) return 1;
  }
  std::memset(r, 0, sizeof *r);
  r->vdev = params->vdev_id;
  r->requestor = requestor;
  r->sub_requestor = sub_requestor;
  r->req_priority = priority;
  r->abs_priority = WLANSCANSCHED_AbsPriority(s, params->bss_type, params->vdev_subtype, priority);
  uint32_t seq = *scan_id & 0xffff;
  if (*scan_id == 0) seq = ++s->seq & 0xffff;
  // With requestor 0xA001 and a sequence counter that has just become 5, the id is 0x00010005;
  // just the low byte of the requestor survives in it.
  r->scan_id = seq | (requestor & 0xff) << 16;
  // Not renewed when a preempted request is requeued, so the lifetime covers waiting and running
  // together from this moment.
  r->enqueue_time = WLANSCAN_Now();
  r->lifetime = s->lifetime;
  r->status = SCAN_REQ_QUEUED;
  r->caller_word = caller_word;
  // The private copy of the parameters, with the IEs in the record's own buffer.
  r->params = *params;
  // The structure copy brought along the caller's IE pointer. It is cleared first and set again
  // only to the record's own buffer; IEs longer than the maximum are left out and the request goes
  // on without them.
  r->params.ie_len = 0;
  r->params.ie_data = nullptr;
  if (params->ie_len && params->ie_data) {
    if (params->ie_len <= SCAN_MAX_IE_LEN) {
      std::memcpy(r->ie_buf, params->ie_data, params->ie_len);
      r->params.ie_data = r->ie_buf;
      r->params.ie_len = params->ie_len;
    } else {
      SCHED_LOG(2, "%s: IE length %d too big (max %d)", "WLANSCANSCHED_DupScanParameters", params->ie_len,
                SCAN_MAX_IE_LEN);
    }
  }
  *scan_id = r->scan_id;
  const uint32_t top = sub_requestor >> 24;
  // These special requests do not wait behind a running scan. The record goes back to the free
  // list before it was ever queued, so no event is reported.
  if (requestor == SCAN_REQUESTOR_SPECIAL && (top == 9 || top == 10) && s->pCurrentScan) {
    SCHED_LOG(2, "%s", fn);
    SCHED_LOG(2, "%s: Scan currently running : %04x", fn, rb(s->pCurrentScan));
    release(s, r);
    return 1;
  }
  // Queue first, then compare: determine_highest looks at the queue head, which may now be this
  // request.
  queue_request(s, r, false);
  determine_highest(s);
  return 0;
}

// Changes matching requests in place, both queued and running. Bit 0 of the flags selects the
// priority, bit 1 the minimum and bit 2 the maximum rest time; the priority argument must be in
// range even when bit 0 is clear.
uint32_t WLANSCANSCHED_UpdateRequest(ScanSchedCtx* s, uint32_t requestor, uint32_t, uint32_t seq,
                                     uint32_t update_flags, uint8_t priority, uint16_t min_rest, uint16_t max_rest) {
  static const char* const fn = "WLANSCANSCHED_UpdateRequestInternal";
  if (priority >= WMI_SCAN_PRIORITY_COUNT) {
    SCHED_LOG(2, "%s: Invalid priority %d", "WLANSCANSCHED_UpdateRequest", priority);
    return 1;
  }
  const uint32_t match = (seq & 0xffff) | (requestor & 0xff) << 16;
  auto update = [&](ScanSchedRequest* r, bool running) {
    if (update_flags & 2) {
      SCHED_LOG(3, "%s: Update scan param:min_rest_time %d->%d requestor=%08X ID=(%04X:%04X)", fn,
                r->params.min_rest_time, min_rest, r->requestor, rb(r), sq(r));
      r->params.min_rest_time = min_rest;
    }
    if (update_flags & 4) {
      SCHED_LOG(3, "%s: Update scan param:max_rest_time %d->%d requestor=%08X ID=(%04X:%04X)", fn,
                r->params.max_rest_time, max_rest, r->requestor, rb(r), sq(r));
      r->params.max_rest_time = max_rest;
    }
    if ((update_flags & 1) && r->req_priority != priority) {
      const uint32_t abs = WLANSCANSCHED_AbsPriority(s, r->params.bss_type, r->params.vdev_subtype, priority);
      // Only a queued request whose absolute priority really changes is moved. In the station
      // table, going from 1 to 3 raises 70 to 130 and requeues it, now behind any other 130.
      const bool requeue = !running && abs != r->abs_priority;
      SCHED_LOG(3,
                "%s: Adjusting priority ID=(%04X:%04X) requestor=%08X req_priority=%d=>%d abs_priority=%08X=>%08X "
                "requeue=%d status=%d p=%p",
                fn, rb(r), sq(r), r->requestor, r->req_priority, priority, r->abs_priority, abs, requeue ? 1 : 0,
                r->status, static_cast<void*>(r));
      r->req_priority = priority;
      r->abs_priority = abs;
      if (running) {
        // A running request is not in the queue, so the state machine is told of the new priority
        // instead.
        WLANSCAN_SetRunningPriority(s->module, priority);
      } else if (requeue) {
        CorexList_Remove(&s->queue, &r->link);
        queue_request(s, r, false);
      }
    }
  };
  // Collect first: requeueing reorders the list being walked.
  ScanSchedRequest* hits[64];
  uint32_t n = 0;
  for (CorexListNode* q = s->queue.first; q && n < 64; q = q->next)
    if (match_by_id(req_of(q), 0, match)) hits[n++] = req_of(q);
  for (uint32_t i = 0; i < n; ++i) update(hits[i], false);
  if (s->pCurrentScan && match_by_id(s->pCurrentScan, 0, match)) update(s->pCurrentScan, true);
  // Rest times do not affect the order; after a priority change the queue head may outrank the
  // running scan, or the running scan may have dropped below it.
  if (update_flags & 1) determine_highest(s);
  return 0;
}

uint32_t WLANSCANSCHED_CancelRequestById(ScanSchedCtx* s, uint32_t vdev, uint32_t requestor, uint32_t match,
                                         uint32_t stop_flags) {
  return cancel_internal(s, vdev, requestor, match, stop_flags, match_by_id);
}

uint32_t WLANSCANSCHED_CancelStartedRequests(ScanSchedCtx* s, uint32_t stop_flags) {
  return cancel_internal(s, 0, SCAN_REQUESTOR_MODULE, 0, stop_flags, match_started);
}

// Blocks further starts but keeps the queue, so requests can still be added. A nonzero duration
// starts the suspend timer, whose handler enables the scheduler again; zero starts none.
uint32_t WLANSCANSCHED_DisableScanScheduler(ScanSchedCtx* s, uint32_t requestor, uint32_t duration_ms) {
  static const char* const fn = "WLANSCANSCHED_DisableScanScheduler";
  SCHED_LOG(3, "%s: requestor=%08X disable_duration=%d enabled=%d suspend_timestamp=%d", fn, requestor, duration_ms,
            s->enabled, s->suspend_timestamp);
  s->enabled = 0;
  if (s->terminating) return 1;
  s->disable_duration = duration_ms;
  if (duration_ms) {
    s->suspend_timestamp = WLANSCAN_Now();
    WLANSCAN_TimerStart(s->module->timer_dev, s->suspend_timer, duration_ms);
  } else {
    s->suspend_timestamp = 0;
  }
  if (ScanSchedRequest* cur = s->pCurrentScan) {
    SCHED_LOG(3, "%s: Preempt ID=(%04X:%04X) priority=%08X status=%d p=%p", fn, rb(cur), sq(cur), cur->abs_priority,
              cur->status, static_cast<void*>(cur));
    // No event is reported on this path. When the preempted event arrives,
    // WLANSCANSCHED_PostProcessEvent finds the scheduler disabled and reports it then.
    preempt(s, cur);
  } else {
    report(s, WMI_SCAN_EVENT_SCHEDULER_DISABLED, WMI_SCAN_REASON_NONE, nullptr);
  }
  return 0;
}

// Ends a suspension early. The timer is stopped only if a duration was set, and the next start
// goes through the job even when the queue is empty, which start_next accepts.
uint32_t WLANSCANSCHED_EnableScanScheduler(ScanSchedCtx* s, uint32_t requestor) {
  SCHED_LOG(3, "%s: requestor=%08X enabled=%d disable_duration=%d CurrentTime=%d suspend_timestamp=%d",
            "WLANSCANSCHED_EnableScanScheduler", requestor, s->enabled, s->disable_duration, WLANSCAN_Now(),
            s->suspend_timestamp);
  if (s->terminating) return 1;
  if (s->disable_duration) WLANSCAN_TimerStop(s->module->timer_dev, s->suspend_timer);
  s->disable_duration = 0;
  s->suspend_timestamp = 0;
  s->enabled = 1;
  report(s, WMI_SCAN_EVENT_SCHEDULER_ENABLED, WMI_SCAN_REASON_NONE, nullptr);
  dispatch_start(s);
  return 0;
}

// Does the same as an explicit enable once the suspension has run out, unless teardown has begun.
void WLANSCANSCHED_SuspendTimerHandler(void* context) {
  auto* s = static_cast<ScanSchedCtx*>(context);
  SCHED_LOG(3, "%s: Timer expired; restarting scans", "WLANSCANSCHED_SuspendTimerHandler");
  WLANSCAN_TimerStop(s->module->timer_dev, s->suspend_timer);
  if (s->terminating) return;
  s->disable_duration = 0;
  s->suspend_timestamp = 0;
  s->enabled = 1;
  report(s, WMI_SCAN_EVENT_SCHEDULER_ENABLED, WMI_SCAN_REASON_NONE, nullptr);
  dispatch_start(s);
}

// One tick of the monitor: expire queued requests, time out the running one, retry a start that
// was deferred or could not be posted, then arm the timer again if work is left.
void WLANSCANSCHED_MonitorTimerHandler(void* context, palTimer*) {
  static const char* const fn = "WLANSCANSCHED_MonitorTimerHandler";
  auto* s = static_cast<ScanSchedCtx*>(context);
  // Clears the running flag; without this the monitor_arm at the end would take the timer as still
  // running and return.
  monitor_stop(s, true);
  if (s->terminating) return;
  for (CorexListNode* n = s->queue.first; n;) {
    CorexListNode* next = n->next;
    ScanSchedRequest* r = req_of(n);
    const uint32_t age = WLANSCAN_ElapsedMs(r->enqueue_time);
    // Checked once per tick, so with a lifetime of 50000 ms and a period of 1000 ms a request can
    // outlive its limit by about one period.
    if (age >= r->lifetime) {
      SCHED_LOG(2, "%s: Unqueueing request ID=(%04X:%04X) priority=%08X status=%d start=%d dur=%d/%d p=%p", fn,
                rb(r), sq(r), r->abs_priority, r->status, r->enqueue_time, age, r->lifetime, static_cast<void*>(r));
      CorexList_Remove(&s->queue, n);
      report(s, WMI_SCAN_EVENT_DEQUEUED, WMI_SCAN_REASON_TIMEDOUT, r);
      release(s, r);
    }
    n = next;
  }
  if (ScanSchedRequest* cur = s->pCurrentScan) {
    const uint32_t age = WLANSCAN_ElapsedMs(cur->enqueue_time);
    if (age >= cur->lifetime) {
      SCHED_LOG(2, "%s: Timeout active request ID=(%04X:%04X) start=%d dur=%d/%d p=%p", fn, rb(cur), sq(cur),
                cur->enqueue_time, age, cur->lifetime, static_cast<void*>(cur));
      // The state machine is told to end the scan; the record is released later, by the completion
      // event.
      WLANSCAN_SM_ScanTimeout(s->module);
    }
  }
  if (s->enabled && !s->pCurrentScan && s->queue.first) {
    SCHED_LOG(3, "%s: Attempt to retry scan request", fn);
    dispatch_start(s);
  }
  monitor_arm(s);
}

// With no scan running it returns WMI_SCAN_PRIORITY_COUNT, one past the last valid priority, which
// callers must not use as a table column.
uint8_t WLANSCANSCHED_GetCurrentPriority(const ScanSchedCtx* s) {
  return s->pCurrentScan ? s->pCurrentScan->req_priority : static_cast<uint8_t>(WMI_SCAN_PRIORITY_COUNT);
}

uint32_t WLANSCANSCHED_HasWork(const ScanSchedCtx* s) { return has_work(s) ? 1 : 0; }

// Stores the pointer and not the rows, so the table must outlive its use here. Requests already
// queued keep the absolute priority computed when they were added or last updated.
uint32_t WLANSCANSCHED_SetPriorityTable(ScanSchedCtx* s, uint32_t bss_type, uint8_t rows,
                                        uint32_t (*table)[WMI_SCAN_PRIORITY_COUNT]) {
  if (bss_type < 1 || bss_type >= SCAN_BSS_TYPES) return 1;
  s->prio[bss_type] = {rows, table};
  return 0;
}

// The result points at the live rows: writing through it changes later lookups, and for types 1
// and 5 both at once while they share the default table.
uint32_t WLANSCANSCHED_GetPriorityTable(const ScanSchedCtx* s, uint32_t bss_type, ScanPriorityTable* out) {
  if (bss_type < 1 || bss_type >= SCAN_BSS_TYPES) return 1;
  *out = s->prio[bss_type];
  return 0;
}

// Marks the current request as started. That status later decides whether match_started accepts it
// and which event a failed start reports. The event's scan_id is compared with the sequence number
// alone.
void WLANSCANSCHED_PreProcessEvent(ScanSchedCtx* s, const ScanEventRecord* e) {
  ScanSchedRequest* cur = s->pCurrentScan;
  if (cur && (e->event == WMI_SCAN_EVENT_STARTED || e->event == WMI_SCAN_EVENT_RESTARTED) && e->scan_id == sq(cur))
    cur->status = SCAN_REQ_STARTED;
}

// Reacts to the end of the current scan, completed or preempted; other events and other scans
// return without effect. Either way the slot is emptied before the next start is posted, as
// start_next refuses to run while it is filled.
void WLANSCANSCHED_PostProcessEvent(ScanSchedCtx* s, const ScanEventRecord* e) {
  ScanSchedRequest* cur = s->pCurrentScan;
  if (!cur || e->scan_id != sq(cur)) return;
  if (e->event == WMI_SCAN_EVENT_COMPLETED) {
    s->pCurrentScan = nullptr;
    release(s, cur);
    monitor_stop(s, false);
  } else if (e->event == WMI_SCAN_EVENT_PREEMPTED) {
    // Saved into the record before it is requeued, so that start_next can hand it to the next run.
    WLANSCAN_SM_GetPreemptionData(s->module, cur->requestor, cur->scan_id, &cur->preempt);
    cur->status = SCAN_REQ_PREEMPTED;
    s->pCurrentScan = nullptr;
    // Goes ahead of its equals but still behind the request that displaced it: a preempted 100 is
    // placed after a waiting 130 and before other 100s.
    queue_request(s, cur, true);
  } else {
    return;
  }
  if (s->enabled && s->initialized && !s->terminating) {
    dispatch_start(s);
  } else {
    report(s, WMI_SCAN_EVENT_SCHEDULER_DISABLED, WMI_SCAN_REASON_NONE, nullptr);
    SCHED_LOG(3, "%s: NOT starting next scan: pCurrentScan=%p enabled=%d initialized=%d terminating=%d",
              "WLANSCANSCHED_PostProcessEvent", static_cast<void*>(s->pCurrentScan), s->enabled, s->initialized,
              s->terminating);
  }
}

uint32_t WLANSCANSCHED_MessageHandler(ScanSchedCtx* s, uint16_t code) {
  if (code == SCAN_SCHEDULER_EVENT_START_NEXT) return start_next(s);
  SCHED_LOG(2, "%s: Invalid event %d", "WLANSCANSCHED_MessageHandler", code);
  return 1;
}

// Job 52: {u8 type, 3 spare, scheduler context, u16 code, u16 length, data}.
namespace {
// Offsets count from after the 4-byte type prefix. With 4-byte pointers the code is at 4, the
// length at 6 and the data at 8; WLANSCANSCHED_DispatchEvent and WLANSCANSCHED_ProcessJob must
// both use these.
constexpr uint32_t kJobCtx = 0, kJobCode = sizeof(void*), kJobLen = kJobCode + 2, kJobDataAt = kJobLen + 2;
static_assert(4 + kJobDataAt + kJobData <= SLM_JOB_LEN, "the job holds its data");
}  // namespace

// Packs the event into a local job buffer and posts it. A length without data is logged and
// treated as 0, while a length above 96 fails the call.
uint32_t WLANSCANSCHED_DispatchEvent(ScanSchedCtx* s, uint16_t code, uint16_t length, const void* data) {
  if (length && !data) {
    SCHED_LOG(2, "%s: inconsistent event data: event_data_len=%d event_data=%p", "WLANSCANSCHED_DispatchEvent", length,
              data);
    length = 0;
  }
  if (length > kJobData) {
    SCHED_LOG(2, "Memory allocation failed!");
    return 1;
  }
  uint8_t job[SLM_JOB_LEN];
  if (palZeroMemory(job, sizeof job) != 0) {
    SCHED_LOG(2, "Zero Memory failed!");
    return 1;
  }
  job[0] = SCAN_SCHED_JOB_TYPE;
  uint8_t* p = job + 4;
  // Copies the context's address, not its contents. memcpy is used because the fields in the byte
  // buffer need not be aligned.
  std::memcpy(p + kJobCtx, &s, sizeof s);
  std::memcpy(p + kJobCode, &code, 2);
  std::memcpy(p + kJobLen, &length, 2);
  if (length && palCopyMemory(p + kJobDataAt, data, length) != 0) {
    SCHED_LOG(2, "Memory copy failed!");
    return 1;
  }
  if (slmJobPost(job, 1) != 0) {
    SCHED_LOG(2, "Send HAL msg WMI_SCAN_INTERNAL_EVENTID failed");
    return 1;
  }
  return 0;
}

// Receives the job body without its 4-byte prefix.
void WLANSCANSCHED_ProcessJob(void* params) {
  auto* p = static_cast<uint8_t*>(params);
  ScanSchedCtx* s = nullptr;
  uint16_t code = 0;
  std::memcpy(&s, p + kJobCtx, sizeof s);
  std::memcpy(&code, p + kJobCode, 2);
  // A job posted before the module went away names a context that no longer exists.
  ScanModule* m = WLANSCAN_GetScanHandle(halGetMacContext());
  // The address from the job is only compared, not followed, until it proves to be the scheduler
  // of the present module.
  if (!m || m->sched != s || !s) {
    SCHED_LOG(2, "%s: firmware has stopped (WLANSCAN_GetScanHandle(pMac)==NULL). Ignored.", "WLANSCANSCHED_ProcessJob");
    return;
  }
  WLANSCANSCHED_MessageHandler(s, code);
}
