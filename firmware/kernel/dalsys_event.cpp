// System-layer events: task events with a remembered trigger, callback events,
// workloop events, timer and time-out events, the multiple wait, and the
// destruction of any system-layer object by its type.
#include <cstring>

#include "dalsys_internal.h"
#include "oru.h"
#include "timer.h"
#include "timetick.h"

namespace {

// At most one of these two bits may be set: a time-out event fires once, a timer event can fire
// periodically. Either bit makes the create call allocate a timer.
constexpr uint32_t kTimerBits = DALSYS_EVENT_ATTR_TIMEOUT_EVENT | DALSYS_EVENT_ATTR_TIMER_EVENT;
// At most one of these three may be set. With none of them the event is a plain task event.
constexpr uint32_t kKindBits = DALSYS_EVENT_ATTR_WORKLOOP_EVENT | DALSYS_EVENT_ATTR_CALLBACK_EVENT |
                               DALSYS_EVENT_ATTR_CLIENT_DEFAULT;

// Gives null for a null handle or an object of another type. A destroyed event in caller memory is
// refused too, since the dead mark 0xDEAD0000 has type bits 0.
DALSYSEventObj* event_of(DALSYSEventHandle h) {
  DALSYSEventObj* e = dalsys_obj<DALSYSEventObj>(h);
  if (!e || dalsys_obj_type(e) != DALSYS_OBJ_TYPE_EVENT) return nullptr;
  return e;
}

// Client-default events count as normal here: they use the same owner and flag, and differ in that
// their owner can change.
bool is_normal(const DALSYSEventObj* e) {
  return (e->dwObjInfo & (DALSYS_EVENT_ATTR_WORKLOOP_EVENT | DALSYS_EVENT_ATTR_CALLBACK_EVENT)) == 0;
}
bool is_workloop(const DALSYSEventObj* e) {
  return (e->dwObjInfo & DALSYS_EVENT_ATTR_WORKLOOP_EVENT) != 0;
}
bool is_callback(const DALSYSEventObj* e) {
  return (e->dwObjInfo & DALSYS_EVENT_ATTR_CALLBACK_EVENT) != 0;
}
bool is_client_default(const DALSYSEventObj* e) {
  return (e->dwObjInfo & DALSYS_EVENT_ATTR_CLIENT_DEFAULT) != 0;
}

// Expiry of an event's timer: runs in the timer task and triggers the event.
void event_timer_cb(timer_cb_data_type data) {
  // The data word is the event's address, put there by timer_def at creation, so the event must
  // stay in place while its timer can expire.
  DALSYS_EventCtrl(reinterpret_cast<DALSYSEventHandle>(data), DALSYS_EVENT_CTRL_TRIGGER);
}

// Waits until the current task's signal for system-layer events comes, then clears it.
void wait_event_sig() {
  // All events that a task owns share this one signal, so a wake-up does not tell which event
  // fired. Callers must look at the flags again after it.
  oru_wait(DALSYS_EVENT_SIG);
  oru_clr_sigs(oru_self(), DALSYS_EVENT_SIG);
}

// Takes a set flag; the interrupt lock keeps a trigger from an interrupt handler whole.
bool take_flag(DALSYSEventObj* e) {
  // The previous lock state is kept so that a caller already holding the interrupt lock still
  // holds it on return.
  uint32_t was = oru_int_lock();
  bool set = e->u.normal.signalled != 0;
  e->u.normal.signalled = 0;
  if (!was) oru_int_free();
  return set;
}

// Dismantles an event from the outside in: first whatever can still reach it, then its timer, then
// the object's own memory.
DALResult destroy_event(DALSYSEventObj* e) {
  // A workloop event still in its workloop's queue leaves it first, so the
  // workloop never runs a freed link.
  if (is_workloop(e) && e->u.link.workloop && e->u.link.queued)
    DALSYS_DeleteEventFromWorkLoop(e->u.link.workloop, e);
  if (e->timer) {
    // The timer is stopped before its memory is freed, or the timer service could still expire a
    // freed timer and trigger a dead event.
    timer_clr(e->timer, T_USEC);
    DALSYS_Free(e->timer);
    e->timer = nullptr;
  }
  // Comes last because the steps above still read the object. Memory from the layer goes back to
  // the heap, while caller memory stays and gets the dead mark.
  dalsys_release_obj(e);
  return DAL_SUCCESS;
}

}  // namespace

DALResult DALSYS_EventCreate(uint32_t attribs, DALSYSEventHandle* phEvent, DALSYSEventObj* pObj) {
  if (!phEvent) {
    DALSYS_LOG_ERROR("DALSYS_EventCreate", "%s: phEvent is NULL");
    return DAL_ERROR;
  }
  *phEvent = nullptr;
  // Example: 0xC0 holds both bits and is refused, while 0x40 or 0x80 alone passes.
  if ((attribs & kTimerBits) == kTimerBits) {
    DALSYS_LOG_ERROR("DALSYS_EventCreate",
                     "%s: dwEvtAttrib 0x%x cannot have both timer and timeout bits set", attribs);
    return DAL_ERROR;
  }
  // The test below accepts no kind bit or exactly one: 0x30 asks for workloop and callback
  // together and fails, 0x90 leaves 0x10 and passes.
  const uint32_t kind = attribs & kKindBits;
  if (kind != 0 && kind != DALSYS_EVENT_ATTR_WORKLOOP_EVENT &&
      kind != DALSYS_EVENT_ATTR_CALLBACK_EVENT && kind != DALSYS_EVENT_ATTR_CLIENT_DEFAULT) {
    DALSYS_LOG_ERROR("DALSYS_EventCreate", "%s: Unknown event attribute 0x%x", attribs);
    return DAL_ERROR;
  }

  uint32_t header;
  // The header comes back with the dynamic bit set when the layer allocated the object, and
  // without it when pObj supplied the memory.
  DALSYSEventObj* e = static_cast<DALSYSEventObj*>(dalsys_obj_memory(pObj, sizeof *pObj, &header));
  if (!e) return DAL_ERROR;
  if (attribs & kTimerBits) {
    e->timer = static_cast<timer_type*>(dalsys_alloc_zeroed(sizeof(timer_type)));
    if (!e->timer) {
      // Caller memory must not be freed here, so the half-made object is given back just when the
      // layer allocated it.
      if (header & DALSYS_OBJ_DYNAMIC) DALSYS_Free(e);
      return DAL_ERROR;
    }
  }
  e->self = e;
  e->dwObjInfo = header | DALSYS_OBJ_TYPE_EVENT;
  if (e->timer) {
    // A workloop event's timer belongs to the task that creates it.
    ORU_TCB* task = (attribs & DALSYS_EVENT_ATTR_WORKLOOP_EVENT) ? oru_self() : nullptr;
    // Defines the timer without starting it; DALSYS_StartTimerEvent does that later.
    timer_def(e->timer, nullptr, task, 0, event_timer_cb, reinterpret_cast<timer_cb_data_type>(e));
    e->dwObjInfo |= attribs & kTimerBits;
  }
  e->dwObjInfo |= kind;
  // Needs the type and kind bits already in the header, because DALSYS_EventInit checks both. It
  // makes the creating task the owner.
  if (is_normal(e)) DALSYS_EventInit(e);
  *phEvent = e;
  return DAL_SUCCESS;
}

// Makes the calling task the owner of a normal event and drops a pending trigger. Callback and
// workloop events are left as they are, with success.
DALResult DALSYS_EventInit(DALSYSEventHandle hEvent) {
  DALSYSEventObj* e = event_of(hEvent);
  if (!e) return DAL_ERROR;
  if (is_normal(e)) {
    e->u.normal.owner = oru_self();
    e->u.normal.signalled = 0;
  }
  return DAL_SUCCESS;
}

DALResult DALSYS_EventCtrlEx(DALSYSEventHandle hEvent, uint32_t ctrl, uint32_t, void*, uint32_t) {
  DALSYSEventObj* e = event_of(hEvent);
  if (!e) {
    DALSYS_LOG_ERROR("DALSYS_EventCtrlEx", "%s: failed- pEventObj:0x%x", dalsys_log_addr(hEvent));
    return DAL_ERROR;
  }
  switch (ctrl) {
    case DALSYS_EVENT_CTRL_TRIGGER:
      // The callback runs right here, in the context of whoever triggers: a task calling this
      // function, or the timer task on expiry.
      if (is_callback(e)) {
        if (e->u.callback.func) e->u.callback.func(e->u.callback.context);
        return DAL_SUCCESS;
      }
      if (is_workloop(e)) return _DALSYS_EnqueueAndTrigger(&e->u.link);
      if (ORU_TCB* owner = e->u.normal.owner) {
        // The flag must be set before the signal. The signal may switch to the owner at once, and
        // an owner finding no flag would clear the signal and sleep on.
        e->u.normal.signalled = 1;
        oru_set_sigs(owner, DALSYS_EVENT_SIG);
      }
      return DAL_SUCCESS;
    case DALSYS_EVENT_CTRL_RESET:
      if (is_normal(e)) {
        // A reset also hands a client-default event to the calling task, while a normal one keeps
        // its owner.
        if (is_client_default(e)) e->u.normal.owner = oru_self();
        e->u.normal.signalled = 0;
      }
      return DAL_SUCCESS;
    case DALSYS_EVENT_CTRL_ACCQUIRE_OWNERSHIP:
      // Unlike a reset, this leaves a pending trigger in place for the new owner.
      if (is_normal(e) && is_client_default(e)) {
        e->u.normal.owner = oru_self();
        return DAL_SUCCESS;
      }
      return DAL_ERROR;
    default:
      return DAL_ERROR;
  }
}

DALResult DALSYS_EventCtrl(DALSYSEventHandle hEvent, uint32_t ctrl) {
  return DALSYS_EventCtrlEx(hEvent, ctrl, 0, nullptr, 0);
}

DALResult DALSYS_EventWait(DALSYSEventHandle hEvent) {
  DALSYSEventObj* e = event_of(hEvent);
  // Triggers signal the owner alone, so a different task waiting here would never be woken and is
  // refused instead.
  if (!e || !is_normal(e) || e->u.normal.owner != oru_self()) {
    DALSYS_LOG_ERROR("DALSYS_EventWait", "%s: Invalid event type- pEventObj:0x%x",
                     dalsys_log_addr(hEvent));
    return DAL_ERROR;
  }
  while (!take_flag(e)) wait_event_sig();
  return DAL_SUCCESS;
}

DALResult DALSYS_EventMultipleWait(DALSYSEventHandle* phEvent, int nEvents, uint32_t timeout_us,
                                   uint32_t* pdwIdx) {
  if (nEvents < 1) {
    DALSYS_LOG_ERROR("DALSYS_EventMultipleWait", "%s: too few events");
    return DAL_ERROR;
  }
  if (!phEvent) {
    DALSYS_LOG_ERROR("DALSYS_EventMultipleWait", "%s: no events are provided");
    return DAL_ERROR;
  }
  if (!pdwIdx) {
    DALSYS_LOG_ERROR("DALSYS_EventMultipleWait", "%s: no event index is provided");
    return DAL_ERROR;
  }
  // Returns before *pdwIdx is written and before the events are looked at, so a set flag is
  // neither reported nor taken.
  if (timeout_us == 0) return DAL_ERROR_TIMEOUT;
  *pdwIdx = 0;

  ORU_TCB* self = oru_self();
  int armed = -1;
  // All events are checked before a timer starts, so an error return leaves nothing armed. The
  // first time-out event in the list is chosen to carry the limit; timer events are not
  // considered.
  for (int i = 0; i < nEvents; ++i) {
    DALSYSEventObj* e = event_of(phEvent[i]);
    if (!e || !is_normal(e) || e->u.normal.owner != self) {
      DALSYS_LOG_ERROR("DALSYS_EventMultipleWait", "%s: Invalid event type- pEventObj:0x%x",
                       dalsys_log_addr(phEvent[i]));
      return DAL_ERROR;
    }
    if (armed < 0 && timeout_us != DALSYS_EVENT_TIMEOUT_INFINITE &&
        (e->dwObjInfo & DALSYS_EVENT_ATTR_TIMEOUT_EVENT))
      armed = i;
  }
  if (armed >= 0 && DALSYS_StartTimerEvent(phEvent[armed], timeout_us, 0) != DAL_SUCCESS)
    armed = -1;

  int found = -1;
  while (found < 0) {
    // Scans in list order, so the lowest set index wins. The other flags stay set for a later
    // wait, even though the shared signal has been cleared.
    for (int i = 0; i < nEvents && found < 0; ++i)
      if (take_flag(dalsys_obj<DALSYSEventObj>(phEvent[i]))) found = i;
    if (found < 0) wait_event_sig();
  }
  *pdwIdx = static_cast<uint32_t>(found);
  // With an infinite time-out armed stays -1, so a time-out event that fires then counts as an
  // ordinary success.
  if (found == armed) return DAL_ERROR_TIMEOUT;
  // Another event ended the wait, so the timer is stopped lest it trigger the time-out event
  // afterwards.
  if (armed >= 0) DALSYS_StopTimerEvent(phEvent[armed]);
  return DAL_SUCCESS;
}

DALResult DALSYS_SetupCallbackEvent(DALSYSEventHandle hEvent, DALSYSCallbackFunc func,
                                    void* context) {
  DALSYSEventObj* e = event_of(hEvent);
  if (!e || !is_callback(e)) {
    DALSYS_LOG_ERROR("DALSYS_SetupCallbackEvent", "%s: failed- pEventObj:0x%x",
                     dalsys_log_addr(hEvent));
    return DAL_ERROR;
  }
  // A null func unbinds the event: later triggers then succeed without doing anything.
  e->u.callback.func = func;
  e->u.callback.context = context;
  return DAL_SUCCESS;
}

DALResult DALSYS_StartTimerEvent(DALSYSEventHandle hEvent, uint32_t time_us, uint32_t period_us) {
  DALSYSEventObj* e = event_of(hEvent);
  if (!e || !e->timer) {
    DALSYS_LOG_ERROR("DALSYS_StartTimerEvent", "%s: failed- pEventObj:0x%x",
                     dalsys_log_addr(hEvent));
    return DAL_ERROR;
  }
  // With time 300 and period 700, a timer event fires after 300 us and then each 700 us; a
  // time-out event gets reload 0 and fires once.
  const uint32_t reload = (e->dwObjInfo & DALSYS_EVENT_ATTR_TIMER_EVENT) ? period_us : 0;
  timer_set(e->timer, time_us, reload, T_USEC);
  return DAL_SUCCESS;
}

DALResult DALSYS_StopTimerEvent(DALSYSEventHandle hEvent) {
  DALSYSEventObj* e = event_of(hEvent);
  if (!e || !e->timer) {
    DALSYS_LOG_ERROR("DALSYS_StopTimerEvent", "%s: failed- pEventObj:0x%x",
                     dalsys_log_addr(hEvent));
    return DAL_ERROR;
  }
  // Stops future expiries but does not touch the event's flag, so a trigger already delivered
  // still ends the next wait.
  timer_clr(e->timer, T_USEC);
  return DAL_SUCCESS;
}

DALResult DALSYS_DestroyObject(DALSYSObjHandle hObj) {
  void* obj = dalsys_obj<void>(hObj);
  if (!obj) return DAL_SUCCESS;
  switch (dalsys_obj_type(obj)) {
    case DALSYS_OBJ_TYPE_EVENT:
      // The tag is visible in the handle itself and not in the stripped address, which is why hObj
      // is tested here and passed on unstripped below.
      if (dalsys_handle_tagged(hObj)) return DAL_SUCCESS;
      return destroy_event(static_cast<DALSYSEventObj*>(obj));
    case DALSYS_OBJ_TYPE_SYNC:
      return DALSYS_DestroySyncObject(hObj);
    case DALSYS_OBJ_TYPE_MEM:
      return DALSYS_DestroyMemObject(hObj);
    case DALSYS_OBJ_TYPE_WORKLOOP:
      return DALSYS_DestroyWorkLoopObject(hObj);
    default:
      DALSYS_LOG_ERROR("DALSYS_DestroyObject", "%s: Unknown object Id 0x%x",
                       *static_cast<uint32_t*>(obj));
      return DAL_ERROR;
  }
}
