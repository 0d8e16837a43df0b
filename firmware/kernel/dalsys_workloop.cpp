// System-layer workloops: a task per workloop that runs the handlers of its
// events one after another, in the order in which the events were triggered.
#include <cstring>

#include "dalsys_internal.h"
#include "txt.h"

DALSYSWorkLoopList gDALSYSWorkLoopList = {{}, -1, 0, nullptr, 0};

namespace {

DALSYSSyncObj g_list_lock_obj;

DALSYSWorkLoopObj* workloop_of(DALSYSWorkLoopHandle h) {
  DALSYSWorkLoopObj* wl = dalsys_obj<DALSYSWorkLoopObj>(h);
  if (!wl || dalsys_obj_type(wl) != DALSYS_OBJ_TYPE_WORKLOOP) return nullptr;
  return wl;
}

DALSYSEventObj* workloop_event_of(DALSYSEventHandle h) {
  DALSYSEventObj* e = dalsys_obj<DALSYSEventObj>(h);
  if (!e || dalsys_obj_type(e) != DALSYS_OBJ_TYPE_EVENT ||
      !(e->dwObjInfo & DALSYS_EVENT_ATTR_WORKLOOP_EVENT))
    return nullptr;
  return e;
}

void trackWorkLoop(DALSYSWorkLoopObj* wl) {
  DALSYSWorkLoopList& list = gDALSYSWorkLoopList;
  bool stored = false;
  DALSYS_SyncEnter(list.lock);
  for (int i = 1; i <= DALSYS_WORKLOOP_LIST_SLOTS && !stored; ++i) {
    int idx = (list.last + i + DALSYS_WORKLOOP_LIST_SLOTS) % DALSYS_WORKLOOP_LIST_SLOTS;
    if (!list.slots[idx]) {
      list.slots[idx] = wl;
      list.last = idx;
      stored = true;
    }
  }
  DALSYS_SyncLeave(list.lock);
  if (!stored) DALSYS_LOG_ERROR("trackWorkLoop", "%s: WL tracking list is full");
}

void untrackWorkLoop(DALSYSWorkLoopObj* wl) {
  DALSYSWorkLoopList& list = gDALSYSWorkLoopList;
  DALSYS_SyncEnter(list.lock);
  for (DALSYSWorkLoopObj*& slot : list.slots)
    if (slot == wl) slot = nullptr;
  DALSYS_SyncLeave(list.lock);
}

// Takes the first link off the queue, or null when the queue is empty.
DALSYSWorkLoopLink* dequeue(DALSYSWorkLoopObj* wl) {
  DALSYS_SyncEnter(wl->queue_lock);
  DALSYSWorkLoopLink* link = wl->head;
  if (link) {
    wl->head = link->next;
    if (!wl->head) wl->tail = nullptr;
    link->queued = 0;
    link->next = nullptr;
  }
  DALSYS_SyncLeave(wl->queue_lock);
  return link;
}

// Runs every queued handler; false when one of them ended the workloop.
bool drain(DALSYSWorkLoopObj* wl) {
  while (DALSYSWorkLoopLink* link = dequeue(wl)) {
    if (!link->workloop) continue;  // taken off its workloop while queued
    if (link->sync) DALSYS_SyncEnter(link->sync);
    uint32_t r = link->handler ? link->handler(link->event, link->context) : 0;
    if (link->sync) DALSYS_SyncLeave(link->sync);
    if (r == 1) return false;
  }
  return true;
}

void _WorkLoopExecute(oru_task_param_type param) {
  DALSYSWorkLoopObj* wl = reinterpret_cast<DALSYSWorkLoopObj*>(param);
  trackWorkLoop(wl);
  DALSYSEventHandle start = wl->event;
  DALSYSEventHandle own = nullptr;
  if (DALSYS_EventCreate(DALSYS_EVENT_ATTR_CLIENT_DEFAULT, &own, nullptr) != DAL_SUCCESS) {
    DALSYS_EventCtrl(start, DALSYS_EVENT_CTRL_TRIGGER);
    DALSYS_LOG_ERROR("_WorkLoopExecute", "%s: Cannot create WL sys event- pWorkLoopObj",
                     dalsys_log_addr(wl));
    return;
  }
  if (DALSYS_SyncCreate(DALSYS_SYNC_ATTR_NO_PREEMPTION, &wl->queue_lock, nullptr) != DAL_SUCCESS) {
    DALSYS_DestroyObject(own);
    DALSYS_EventCtrl(start, DALSYS_EVENT_CTRL_TRIGGER);
    DALSYS_LOG_ERROR("_WorkLoopExecute", "%s: Cannot create WL hSync- pWorkLoopObj",
                     dalsys_log_addr(wl));
    return;
  }
  wl->event = own;
  wl->start_status = 0;
  DALSYS_EventCtrl(start, DALSYS_EVENT_CTRL_TRIGGER);

  for (;;) {
    // The wake-up event is this task's; should another task have claimed it,
    // take it back rather than spin on a failing wait.
    while (DALSYS_EventWait(wl->event) != DAL_SUCCESS)
      DALSYS_EventCtrl(wl->event, DALSYS_EVENT_CTRL_ACCQUIRE_OWNERSHIP);
    if (!drain(wl)) return;
  }
}

DALResult registerWorkLoop(const char* name, uint32_t stack_bytes, uint32_t priority,
                           uint32_t max_events, DALSYSWorkLoopHandle* phWorkLoop,
                           DALSYSWorkLoopObj* pObj) {
  if (!phWorkLoop) {
    DALSYS_LOG_ERROR("registerWorkLoop", "%s: phWorkLoop is NULL- workloop:%s", name);
    return DAL_ERROR;
  }
  *phWorkLoop = nullptr;
  uint32_t header;
  DALSYSWorkLoopObj* wl =
      static_cast<DALSYSWorkLoopObj*>(dalsys_obj_memory(pObj, sizeof *pObj, &header));
  if (!wl) {
    DALSYS_LOG_ERROR("registerWorkLoop", "%s: Cannot create workloop object- workloop:%s", name);
    return DAL_ERROR;
  }
  auto release = [&]() {
    DALSYS_Free(wl->stack);
    if (header & DALSYS_OBJ_DYNAMIC)
      DALSYS_Free(wl);
    else
      std::memset(wl, 0, sizeof *wl);
  };
  if (DALSYS_Malloc(stack_bytes, &wl->stack) != DAL_SUCCESS) {
    DALSYS_LOG_ERROR("registerWorkLoop", "%s: Cannot create stack- workloop:%s", name);
    wl->stack = nullptr;
    release();
    return DAL_ERROR;
  }
  DALSYSEventHandle start = nullptr;
  if (DALSYS_EventCreate(DALSYS_EVENT_ATTR_CLIENT_DEFAULT, &start, nullptr) != DAL_SUCCESS) {
    DALSYS_LOG_ERROR("registerWorkLoop", "%s: Cannot create internal event- workloop:%s", name);
    release();
    return DAL_ERROR;
  }
  if (priority < 1 || priority > 250) priority = DALSYS_WORKLOOP_DEFAULT_PRIORITY;
  wl->self = wl;
  wl->event = start;
  wl->start_status = -1;
  wl->creator = oru_self();
  wl->max_events = max_events;
  wl->dwObjInfo = header | DALSYS_OBJ_TYPE_WORKLOOP | (priority << 4);

  oru_def_task(&wl->tcb, wl->stack, stack_bytes, priority, _WorkLoopExecute,
               reinterpret_cast<oru_task_param_type>(wl), name, 0);
  DALResult waited = DALSYS_EventWait(start);
  DALSYS_DestroyObject(start);
  if (waited != DAL_SUCCESS || wl->start_status != 0) {
    DALSYS_LOG_ERROR("registerWorkLoop", "%s: Workloop is not started properly- workloop:%s",
                     name);
    // The task may still be on the ready list: take it off before its memory goes.
    oru_kill_task(&wl->tcb);
    untrackWorkLoop(wl);
    release();
    return DAL_ERROR;
  }
  *phWorkLoop = wl;
  return DAL_SUCCESS;
}

}  // namespace

void DALSYSWorkLoopInit(void) {
  DALSYSWorkLoopList& list = gDALSYSWorkLoopList;
  if (DALSYS_SyncCreate(DALSYS_SYNC_ATTR_RESOURCE, &list.lock, &g_list_lock_obj) != DAL_SUCCESS)
    DALSYS_LOG_ERROR("DALSYSWorkLoopInit", "%s: Unable to create sync object for workloop list");
  list.capacity = DALSYS_WORKLOOP_LIST_SLOTS;
}

DALResult DALSYS_RegisterWorkLoopEx(const char* name, uint32_t stack_bytes, uint32_t priority,
                                    uint32_t max_events, DALSYSWorkLoopHandle* phWorkLoop,
                                    DALSYSWorkLoopObj* pObj) {
  if (!name) {
    DALSYS_LOG_ERROR("DALSYS_RegisterWorkLoopEx", "%s: workloop name is NULL");
    return DAL_ERROR;
  }
  return registerWorkLoop(name, stack_bytes, priority, max_events, phWorkLoop, pObj);
}

DALResult DALSYS_RegisterWorkLoop(uint32_t priority, uint32_t max_events,
                                  DALSYSWorkLoopHandle* phWorkLoop, DALSYSWorkLoopObj* pObj) {
  char name[ORU_TASK_NAME_LEN + 8];
  txt_snprintf(name, sizeof name, "DAL_WL_%d", gDALSYSWorkLoopList.name_count++);
  return registerWorkLoop(name, DALSYS_WORKLOOP_DEFAULT_STACK, priority, max_events, phWorkLoop,
                          pObj);
}

DALResult DALSYS_AddEventToWorkLoop(DALSYSWorkLoopHandle hWorkLoop,
                                    DALSYSWorkLoopExecute handler, void* context,
                                    DALSYSEventHandle hEvent, DALSYSSyncHandle hSync) {
  DALSYSEventObj* e = workloop_event_of(hEvent);
  DALSYSWorkLoopObj* wl = workloop_of(hWorkLoop);
  if (!e || !wl) {
    DALSYS_LOG_ERROR("DALSYS_AddEventToWorkLoop", "%s: failed- pEvent:0x%x",
                     dalsys_log_addr(hEvent));
    return DAL_ERROR;
  }
  DALSYSWorkLoopLink& link = e->u.link;
  // Moving an event that is still queued elsewhere: take it out of that queue first.
  if (link.workloop && link.queued) DALSYS_DeleteEventFromWorkLoop(link.workloop, hEvent);
  link.handler = handler;
  link.context = context;
  link.event = hEvent;
  link.sync = hSync;
  link.queued = 0;
  link.next = nullptr;
  link.workloop = wl;
  return DAL_SUCCESS;
}

DALResult DALSYS_DeleteEventFromWorkLoop(DALSYSWorkLoopHandle, DALSYSEventHandle hEvent) {
  DALSYSEventObj* e = workloop_event_of(hEvent);
  if (!e) {
    DALSYS_LOG_ERROR("DALSYS_DeleteEventFromWorkLoop",
                     "%s: event is either NULL or not a workloop event- pEvent:0x%x",
                     dalsys_log_addr(hEvent));
    return DAL_ERROR;
  }
  DALSYSWorkLoopLink* link = &e->u.link;
  DALSYSWorkLoopObj* wl = link->workloop;
  if (!wl) {
    DALSYS_LOG_ERROR("DALSYS_DeleteEventFromWorkLoop",
                     "%s: event does not have an associated WL- pEvent:0x%x",
                     dalsys_log_addr(hEvent));
    return DAL_ERROR;
  }
  link->workloop = nullptr;  // a queued link is skipped from now on
  DALSYS_SyncEnter(wl->queue_lock);
  if (link->queued) {
    DALSYSWorkLoopLink* prev = nullptr;
    for (DALSYSWorkLoopLink* at = wl->head; at; prev = at, at = at->next) {
      if (at != link) continue;
      (prev ? prev->next : wl->head) = link->next;
      if (wl->tail == link) wl->tail = prev;
      break;
    }
    link->queued = 0;
    link->next = nullptr;
  }
  DALSYS_SyncLeave(wl->queue_lock);
  return DAL_SUCCESS;
}

DALResult _DALSYS_EnqueueAndTrigger(DALSYSWorkLoopLink* link) {
  if (!link) {
    DALSYS_LOG_ERROR("_DALSYS_EnqueueAndTrigger", "%s: pWorkLoopEvent is NULL");
    return DAL_ERROR;
  }
  DALSYSWorkLoopObj* wl = link->workloop;
  if (!wl) {
    // A workloop event that was never added (or was deleted) has nowhere to go.
    DALSYS_LOG_ERROR("_DALSYS_EnqueueAndTrigger",
                     "%s: event does not have an associated WL- pEvent:0x%x",
                     dalsys_log_addr(link->event));
    return DAL_ERROR;
  }
  DALSYS_SyncEnter(wl->queue_lock);
  if (!link->queued) {
    link->queued = 1;
    link->next = nullptr;
    if (wl->tail)
      wl->tail->next = link;
    else
      wl->head = link;
    wl->tail = link;
  }
  DALSYS_SyncLeave(wl->queue_lock);
  return DALSYS_EventCtrl(wl->event, DALSYS_EVENT_CTRL_TRIGGER);
}

DALResult DALSYS_DestroyWorkLoopObject(DALSYSWorkLoopHandle hWorkLoop) {
  DALSYSWorkLoopObj* wl = workloop_of(hWorkLoop);
  if (!wl) {
    DALSYS_LOG_ERROR("DALSYS_DestroyWorkLoopObject", "%s: failed");
    return DAL_ERROR;
  }
  oru_kill_task(&wl->tcb);
  DALSYS_DestroyObject(wl->event);
  DALSYS_DestroySyncObject(wl->queue_lock);
  DALSYS_Free(wl->stack);
  untrackWorkLoop(wl);
  uint32_t was = oru_int_lock();
  for (DALSYSWorkLoopLink* link = wl->head; link;) {
    DALSYSWorkLoopLink* next = link->next;
    link->queued = 0;
    link->next = nullptr;
    link = next;
  }
  wl->head = wl->tail = nullptr;
  if (!was) oru_int_free();
  dalsys_release_obj(wl);
  return DAL_SUCCESS;
}
