// The priority message service: per registered workloop six priority slots,
// each a handler and a FIFO of {data, length} descriptors from one shared free
// queue of 600; the workloop's event runs the dispatcher, which always serves
// the lowest enabled priority that holds a message.
#include "dal_device.h"
#include "dog.h"
#include "err.h"
#include "wconn_util.h"
#include "wlan_log.h"

namespace {

constexpr const char* kFile = "wconn_util_priority_mssg";
constexpr const char* kLogSource = kFile;
constexpr int8_t kSlotUnregistered = 0;
constexpr int8_t kSlotEnabled = 1;
constexpr int8_t kSlotSuspended = -1;
constexpr uint32_t kDogPriority = 6;
constexpr uint32_t kDefaultDogTimeoutMs = 10000;

struct Descriptor {
  Descriptor* next;
  void* data;
  uint32_t length;
};

struct Fifo {
  Descriptor* head;
  Descriptor* tail;
  void push_front(Descriptor* d) {
    d->next = head;
    head = d;
    if (!tail) tail = d;
  }
  void push(Descriptor* d) {
    d->next = nullptr;
    if (tail) tail->next = d; else head = d;
    tail = d;
  }
  Descriptor* pop() {
    Descriptor* d = head;
    if (d) {
      head = d->next;
      if (!head) tail = nullptr;
    }
    return d;
  }
};

struct Slot {
  WCONN_Util_MsgHandler handler;
  Fifo queue;
  int8_t state;
};

struct WorkLoopRecord {
  DALSYSWorkLoopHandle workloop;
  uint8_t dog_enabled;
  int32_t dog_id;
  DALSYSEventHandle event;
  DALSYSEventObj event_obj;
  Slot slots[WCONN_UTIL_NUM_PRIORITIES];
};

struct DogTimer {
  DalDeviceHandle* timer_device;
  DALSYSEventHandle event;
  DALSYSEventObj event_obj;
  uint32_t period_ms;
};

struct ServiceState {
  uint32_t initialised;
  uint8_t registered;
  DALSYSSyncHandle lock;
  DALSYSSyncObj lock_obj;
  WorkLoopRecord records[WCONN_UTIL_MAX_WORKLOOPS];
  Descriptor descriptors[WCONN_UTIL_NUM_DESCRIPTORS];
  Fifo free_queue;
  DogTimer dog;
  DALSYSWorkLoopHandle buffer_owner;  // its queued messages are command buffers
};
ServiceState g_svc;

[[noreturn]] void argument_fatal(uint32_t line) { err_fatal_core(line, kFile, "Assertion 0 failed", 0, 0, 0); }

WorkLoopRecord* find(DALSYSWorkLoopHandle workloop) {
  for (int i = 0; i < g_svc.registered; ++i)
    if (g_svc.records[i].workloop == workloop && workloop) return &g_svc.records[i];
  return nullptr;
}

// Returns every queued descriptor of the slot to the free queue. The MTP
// workloop's own messages live in command buffers the service frees too (every
// other workloop posts data it owns itself).
void drain(Slot& s, bool free_buffers) {
  while (Descriptor* d = s.queue.pop()) {
    if (free_buffers && d->data) WCONN_Util_CommandBufferFree(d->data);
    g_svc.free_queue.push(d);
  }
}

uint32_t dispatcher(DALSYSEventHandle, void* context) {
  auto* r = static_cast<WorkLoopRecord*>(context);
  DALSYS_SyncEnter(g_svc.lock);
  int i = 0;
  while (i < WCONN_UTIL_NUM_PRIORITIES) {
    Slot& s = r->slots[i];
    Descriptor* d = s.state == kSlotEnabled ? s.queue.pop() : nullptr;
    if (!d) {
      ++i;
      continue;
    }
    WCONN_Util_MsgHandler handler = s.handler;
    DALSYS_SyncLeave(g_svc.lock);
    if (r->dog_enabled) dog_report(r->dog_id);
    if (handler) handler(d->data, d->length);
    DALSYS_SyncEnter(g_svc.lock);
    g_svc.free_queue.push(d);
    i = 0;
  }
  DALSYS_SyncLeave(g_svc.lock);
  return 0;
}

void trigger(WorkLoopRecord* r) { DALSYS_EventCtrl(r->event, DALSYS_EVENT_CTRL_TRIGGER); }

// Queues {data, length} at the tail (or the head) of the slot; an enabled slot
// wakes its workloop, a suspended one only keeps the message.
int post(DALSYSWorkLoopHandle workloop, uint32_t priority, void* data, uint32_t length, bool at_head) {
  if (priority == 0 || priority > 6) argument_fatal(579);
  DALSYS_SyncEnter(g_svc.lock);
  WorkLoopRecord* r = find(workloop);
  Slot* s = r ? &r->slots[priority - 1] : nullptr;
  Descriptor* d = s && s->state != kSlotUnregistered ? g_svc.free_queue.pop() : nullptr;
  if (!d) {
    DALSYS_SyncLeave(g_svc.lock);
    return 0;
  }
  d->data = data;
  d->length = length;
  if (at_head) s->queue.push_front(d); else s->queue.push(d);
  bool wake = s->state == kSlotEnabled;
  DALSYS_SyncLeave(g_svc.lock);
  if (wake) trigger(r);
  return 1;
}

bool owns_command_buffers(const WorkLoopRecord* r) {
  return r->workloop && r->workloop == g_svc.buffer_owner;
}

}  // namespace

void WCONN_Util_SetBufferOwningWorkLoop(DALSYSWorkLoopHandle workloop) { g_svc.buffer_owner = workloop; }

int WCONN_Util_PriorityMsgInit(void) {
  if (g_svc.initialised) return 0;
  g_svc.registered = 0;
  for (WorkLoopRecord& r : g_svc.records) r = WorkLoopRecord{};
  DALSYS_SyncCreate(0x80000000u, &g_svc.lock, &g_svc.lock_obj);
  g_svc.free_queue = Fifo{};
  for (Descriptor& d : g_svc.descriptors) g_svc.free_queue.push(&d);
  g_svc.initialised = 1;
  return 0;
}

int WCONN_Util_RegisterWorkLoopForPriorityMssgs(DALSYSWorkLoopHandle workloop, uint32_t priorities) {
  if (g_svc.registered >= WCONN_UTIL_MAX_WORKLOOPS || priorities > WCONN_UTIL_MAX_WORKLOOPS)
    argument_fatal(219);
  DALSYS_SyncEnter(g_svc.lock);
  if (find(workloop)) {
    DALSYS_SyncLeave(g_svc.lock);
    return 0;
  }
  WorkLoopRecord* r = &g_svc.records[g_svc.registered++];
  *r = WorkLoopRecord{};
  r->workloop = workloop;
  DALSYS_SyncLeave(g_svc.lock);
  DALSYS_EventCreate(DALSYS_EVENT_ATTR_WORKLOOP_EVENT, &r->event, &r->event_obj);
  DALSYS_AddEventToWorkLoop(workloop, dispatcher, r, r->event, nullptr);
  return 1;
}

int WCONN_Util_AddMssgPriorityToWorkLoop(DALSYSWorkLoopHandle workloop, WCONN_Util_MsgHandler handler,
                                         uint32_t priority) {
  if (priority == 0 || priority > 5) argument_fatal(332);
  DALSYS_SyncEnter(g_svc.lock);
  WorkLoopRecord* r = find(workloop);
  if (!r) {
    DALSYS_SyncLeave(g_svc.lock);
    return 0;
  }
  Slot& s = r->slots[priority - 1];
  if (s.state != kSlotUnregistered) {
    DALSYS_SyncLeave(g_svc.lock);
    argument_fatal(362);
  }
  s.handler = handler;
  s.queue = Fifo{};
  s.state = kSlotEnabled;
  DALSYS_SyncLeave(g_svc.lock);
  return 1;
}

int WCONN_Util_DelMssgPriorityFromWorkLoop(DALSYSWorkLoopHandle workloop, uint32_t priority) {
  if (priority == 0 || priority > 6) argument_fatal(386);
  DALSYS_SyncEnter(g_svc.lock);
  WorkLoopRecord* r = find(workloop);
  if (!r || r->slots[priority - 1].state == kSlotUnregistered) {
    DALSYS_SyncLeave(g_svc.lock);
    return 0;
  }
  Slot& s = r->slots[priority - 1];
  drain(s, owns_command_buffers(r));
  s.state = kSlotUnregistered;
  s.handler = nullptr;
  DALSYS_SyncLeave(g_svc.lock);
  return 1;
}

int WCONN_Util_DisableQueue(DALSYSWorkLoopHandle workloop, uint32_t priority) {
  if (priority == 0 || priority > 6) argument_fatal(449);
  DALSYS_SyncEnter(g_svc.lock);
  WorkLoopRecord* r = find(workloop);
  int ok = r && r->slots[priority - 1].state == kSlotEnabled;
  if (ok) r->slots[priority - 1].state = kSlotSuspended;
  DALSYS_SyncLeave(g_svc.lock);
  return ok;
}

int WCONN_Util_EnableQueue(DALSYSWorkLoopHandle workloop, uint32_t priority) {
  if (priority == 0 || priority > 6) argument_fatal(489);
  DALSYS_SyncEnter(g_svc.lock);
  WorkLoopRecord* r = find(workloop);
  int ok = r && r->slots[priority - 1].state == kSlotSuspended;
  bool wake = false;
  if (ok) {
    r->slots[priority - 1].state = kSlotEnabled;
    wake = r->slots[priority - 1].queue.head != nullptr;
  }
  DALSYS_SyncLeave(g_svc.lock);
  if (wake) trigger(r);
  return ok;
}

int WCONN_Util_IsQueueEmpty(DALSYSWorkLoopHandle workloop, uint32_t priority) {
  if (priority == 0 || priority > 6) argument_fatal(538);
  DALSYS_SyncEnter(g_svc.lock);
  WorkLoopRecord* r = find(workloop);
  int empty = r && r->slots[priority - 1].queue.head == nullptr;
  DALSYS_SyncLeave(g_svc.lock);
  return empty;
}

int WCONN_Util_PostMsg(DALSYSWorkLoopHandle workloop, uint32_t priority, void* data, uint32_t length) {
  return post(workloop, priority, data, length, false);
}

int WCONN_Util_PostMsgAtHead(DALSYSWorkLoopHandle workloop, uint32_t priority, void* data, uint32_t length) {
  return post(workloop, priority, data, length, true);
}

int WCONN_Util_UnRegisterWorkLoopFromPriorityMssgs(DALSYSWorkLoopHandle workloop) {
  DALSYS_SyncEnter(g_svc.lock);
  WorkLoopRecord* r = find(workloop);
  DALSYS_SyncLeave(g_svc.lock);
  if (!r) return 0;
  WCONN_Util_DisableDog(workloop);
  DALSYS_DeleteEventFromWorkLoop(workloop, r->event);
  DALSYS_SyncEnter(g_svc.lock);
  for (int i = 0; i < 5; ++i) drain(r->slots[i], owns_command_buffers(r));
  DALSYS_SyncLeave(g_svc.lock);
  return 1;
}

uint32_t WCONN_Util_FreeDescriptors(void) {
  DALSYS_SyncEnter(g_svc.lock);
  uint32_t n = 0;
  for (Descriptor* d = g_svc.free_queue.head; d; d = d->next) ++n;
  DALSYS_SyncLeave(g_svc.lock);
  return n;
}

// --- Watchdog -----------------------------------------------------------------------------
void WCONN_Util_DogMsgHandler(void* data, uint32_t length) {
  if (data && length && !WCONN_Util_CommandBufferFree(data))
    WLAN_LOG(WLAN_MODULE_MTP, 2, "WCONN_Util_CommandBufferFree: Memory Free Failed!!!");
}

void WCONN_Util_DogTick(void* workloop) {
  void* buf = nullptr;
  WCONN_Util_CommandBufferMalloc(64, &buf);
  if (!WCONN_Util_PostMsg(static_cast<DALSYSWorkLoopHandle>(workloop), kDogPriority, buf, 64))
    WCONN_Util_CommandBufferFree(buf);  // the service refused it: the buffer is still ours
}

int WCONN_Util_EnableDog(DALSYSWorkLoopHandle workloop, uint32_t timeout_ms) {
  DALSYS_SyncEnter(g_svc.lock);
  WorkLoopRecord* r = find(workloop);
  ORU_TCB* self = oru_self();
  if (!r || r->dog_enabled || !self) {
    DALSYS_SyncLeave(g_svc.lock);
    return 0;
  }
  Slot& s = r->slots[kDogPriority - 1];
  s.handler = WCONN_Util_DogMsgHandler;
  s.queue = Fifo{};
  s.state = kSlotEnabled;
  if (timeout_ms == 0) timeout_ms = kDefaultDogTimeoutMs;
  r->dog_id = dog_register(self, timeout_ms, 0);
  r->dog_enabled = 1;
  DALSYS_SyncLeave(g_svc.lock);
  g_svc.dog.period_ms = dog_get_report_period(r->dog_id);
  if (g_svc.dog.period_ms) {
    if (DAL_DeviceAttachEx(nullptr, 0x2000003, 0x10001, &g_svc.dog.timer_device) != DAL_SUCCESS) {
      WLAN_LOG(WLAN_MODULE_MTP, 2, "WCONN_Util_TimerControlAlloc: Timer Alloc Failed!!!");
      g_svc.dog.timer_device = nullptr;
      return 1;
    }
    DALSYS_EventCreate(0xa0, &g_svc.dog.event, &g_svc.dog.event_obj);
    DALSYS_SetupCallbackEvent(g_svc.dog.event, WCONN_Util_DogTick, workloop);
    DALSYS_StartTimerEvent(g_svc.dog.event, g_svc.dog.period_ms * 1000, g_svc.dog.period_ms * 1000);
  }
  return 1;
}

int WCONN_Util_DisableDog(DALSYSWorkLoopHandle workloop) {
  DALSYS_SyncEnter(g_svc.lock);
  WorkLoopRecord* r = find(workloop);
  DALSYS_SyncLeave(g_svc.lock);
  if (!r) return 0;
  if (r->dog_enabled) {
    dog_deregister(r->dog_id);
    if (g_svc.dog.event) {
      DALSYS_StopTimerEvent(g_svc.dog.event);
      DALSYS_DestroyObject(g_svc.dog.event);
      g_svc.dog.event = nullptr;
    }
    if (g_svc.dog.timer_device) {
      DAL_DeviceDetach(g_svc.dog.timer_device);
      g_svc.dog.timer_device = nullptr;
    }
  }
  DALSYS_SyncEnter(g_svc.lock);
  r->dog_enabled = 0;
  Slot& s = r->slots[kDogPriority - 1];
  drain(s, true);  // the ticks' own buffers
  s.state = kSlotUnregistered;
  s.handler = nullptr;
  DALSYS_SyncLeave(g_svc.lock);
  return 1;
}
