#include "rcevt.h"

#include "err.h"
#include "rcevt_internal.h"

namespace {

const char kFile[] = "rcevt";
const char kFileDal[] = "rcevt_dal";
const char kFileOsal[] = "rcevt_osal";

class EventLock {
 public:
  explicit EventLock(rcevt_node* n) : n_(n) { DALSYS_SyncEnter(n_->mutex); }
  ~EventLock() { DALSYS_SyncLeave(n_->mutex); }
  EventLock(const EventLock&) = delete;
  EventLock& operator=(const EventLock&) = delete;

 private:
  rcevt_node* n_;
};

// The notification's data from the caller's sigex; false for a type that cannot
// be registered this way.
bool DataOf(uint32_t type, RCEVT_SIGEX sigex, void** data1, oru_sigs_type* data2) {
  if (sigex == nullptr) return false;
  if (type == RCEVT_SIGEX_TYPE_SIGDAL) {
    *data1 = static_cast<const RCEVT_SIGEX_SIGDAL*>(sigex)->signal;
    *data2 = 0;
    return true;
  }
  if (type == RCEVT_SIGEX_TYPE_SIGORU) {
    const auto* s = static_cast<const RCEVT_SIGEX_SIGORU*>(sigex);
    *data1 = s->signal;
    *data2 = s->mask;
    return true;
  }
  return false;
}

rcevt_notify* FindLocked(rcevt_node* n, uint32_t type, void* data1, oru_sigs_type data2) {
  for (rcevt_notify* f = n->notify_head; f != nullptr; f = f->next) {
    if (f->type == type && f->data1 == data1 && f->data2 == data2) return f;
  }
  return nullptr;
}

// An existing notification with this type and data, or a new one at the head.
rcevt_notify* FindOrAddLocked(rcevt_node* n, uint32_t type, void* data1, oru_sigs_type data2) {
  if (rcevt_notify* f = FindLocked(n, type, data1, data2)) return f;
  rcevt_notify* f = rcevt_internal_notify_alloc(type);
  if (f == nullptr) return nullptr;
  f->data1 = data1;
  f->data2 = data2;
  f->next = n->notify_head;
  n->notify_head = f;
  return f;
}

// Blocks until the notification fires: a system-layer event or the caller's signals.
void WaitOnce(uint32_t type, void* data1, oru_sigs_type data2) {
  if (type == RCEVT_SIGEX_TYPE_SIGDAL) {
    if (DALSYS_EventWait(data1) != DAL_SUCCESS) {
      ERR_FATAL_FILE(kFileDal, "cannot wait event, dal", 0, 0, 0);
    }
    if (DALSYS_EventCtrl(data1, DALSYS_EVENT_CTRL_RESET) != DAL_SUCCESS) {
      ERR_FATAL_FILE(kFileDal, "cannot reset event, dal", 0, 0, 0);
    }
    return;
  }
  ORU_TCB* task = static_cast<ORU_TCB*>(data1);
  if (task != oru_self()) ERR_FATAL_FILE(kFileOsal, "cannot wait event, osal", 0, 0, 0);
  oru_wait(data2);
  oru_clr_sigs(task, data2);
}

}  // namespace

RCEVT_HANDLE rcevt_create_name(RCEVT_NAME name) { return rcevt_internal_create(name); }

RCEVT_HANDLE rcevt_search_name(RCEVT_NAME name) { return rcevt_internal_search(name); }

int rcevt_is_created(RCEVT_HANDLE handle) {
  rcevt_internal_ensure_init();
  return rcevt_internal_valid(handle) ? 1 : 0;
}

int rcevt_exists_name(RCEVT_NAME name) { return rcevt_internal_search(name) != nullptr ? 1 : 0; }

uint32_t rcevt_get_count(RCEVT_HANDLE handle) {
  rcevt_internal_ensure_init();
  if (!rcevt_internal_valid(handle)) return 0;
  EventLock lock(handle);
  return handle->count;
}

uint32_t rcevt_get_count_name(RCEVT_NAME name) { return rcevt_get_count(rcevt_create_name(name)); }

uint32_t rcevt_registered_count(RCEVT_HANDLE handle) {
  rcevt_internal_ensure_init();
  if (!rcevt_internal_valid(handle)) return 0;
  EventLock lock(handle);
  uint32_t n = 0;
  for (rcevt_notify* f = handle->notify_head; f != nullptr; f = f->next) {
    if (f->type < RCEVT_SIGEX_TYPE_CALLBACK) ++n;
  }
  return n;
}

uint32_t rcevt_registered_count_name(RCEVT_NAME name) {
  return rcevt_registered_count(rcevt_create_name(name));
}

RCEVT_HANDLE rcevt_register(RCEVT_HANDLE handle, uint32_t type, RCEVT_SIGEX sigex) {
  rcevt_internal_ensure_init();
  void* data1 = nullptr;
  oru_sigs_type data2 = 0;
  if (!rcevt_internal_valid(handle) || !DataOf(type, sigex, &data1, &data2)) {
    ERR_FATAL_FILE(kFile, "cannot update/add event in register", 0, 0, 0);
  }
  EventLock lock(handle);
  rcevt_notify* f = FindOrAddLocked(handle, type, data1, data2);
  if (f == nullptr) ERR_FATAL_FILE(kFile, "cannot update/add event in register", 0, 0, 0);
  f->threshold = 1;
  return handle;
}

RCEVT_HANDLE rcevt_register_signal_name(RCEVT_NAME name, uint32_t type, RCEVT_SIGEX sigex) {
  return rcevt_register(rcevt_create_name(name), type, sigex);
}

RCEVT_HANDLE rcevt_register_self(RCEVT_HANDLE handle, oru_sigs_type mask) {
  const RCEVT_SIGEX_SIGORU sigex = {oru_self(), mask};
  return rcevt_register(handle, RCEVT_SIGEX_TYPE_SIGORU, &sigex);
}

RCEVT_HANDLE rcevt_register_self_name(RCEVT_NAME name, oru_sigs_type mask) {
  return rcevt_register_self(rcevt_create_name(name), mask);
}

RCEVT_HANDLE rcevt_unregister(RCEVT_HANDLE handle, uint32_t type, RCEVT_SIGEX sigex) {
  rcevt_internal_ensure_init();
  void* data1 = nullptr;
  oru_sigs_type data2 = 0;
  if (!rcevt_internal_valid(handle) || !DataOf(type, sigex, &data1, &data2)) return nullptr;
  EventLock lock(handle);
  rcevt_notify* f = FindLocked(handle, type, data1, data2);
  if (f == nullptr) return nullptr;
  rcevt_internal_remove_locked(handle, f);
  return handle;
}

RCEVT_HANDLE rcevt_unregister_signal_name(RCEVT_NAME name, uint32_t type, RCEVT_SIGEX sigex) {
  return rcevt_unregister(rcevt_create_name(name), type, sigex);
}

RCEVT_HANDLE rcevt_signal(RCEVT_HANDLE handle) {
  rcevt_internal_ensure_init();
  if (!rcevt_internal_valid(handle)) ERR_FATAL_FILE(kFile, "cookie mismatch in signal", 0, 0, 0);
  EventLock lock(handle);
  const uint32_t count = ++handle->count;
  for (rcevt_notify* f = handle->notify_head; f != nullptr; f = f->next) {
    if (f->cookie != RCEVT_NOTIFY_COOKIE) ERR_FATAL_FILE(kFile, "cookie mismatch in signal", 0, 0, 0);
    if (f->threshold > count) continue;
    if (f->type == RCEVT_SIGEX_TYPE_SIGDAL) {
      if (DALSYS_EventCtrl(f->data1, DALSYS_EVENT_CTRL_TRIGGER) != DAL_SUCCESS) {
        ERR_FATAL_FILE(kFileDal, "cannot trigger event, dal", 0, 0, 0);
      }
    } else if (f->type == RCEVT_SIGEX_TYPE_SIGORU) {
      oru_set_sigs(static_cast<ORU_TCB*>(f->data1), f->data2);
    }
  }
  return handle;
}

RCEVT_HANDLE rcevt_signal_name(RCEVT_NAME name) { return rcevt_signal(rcevt_create_name(name)); }

RCEVT_HANDLE rcevt_wait_for_count(RCEVT_HANDLE handle, uint32_t count, uint32_t type,
                                  RCEVT_SIGEX sigex) {
  rcevt_internal_ensure_init();
  if (!rcevt_internal_valid(handle)) ERR_FATAL_FILE(kFile, "cookie mismatch in wait", 0, 0, 0);
  void* data1 = nullptr;
  oru_sigs_type data2 = 0;
  if (!DataOf(type, sigex, &data1, &data2)) {
    ERR_FATAL_FILE(kFile, "cannot update/add event in wait", 0, 0, 0);
  }
  DALSYS_SyncEnter(handle->mutex);
  if (handle->count >= count) {
    DALSYS_SyncLeave(handle->mutex);
    return handle;
  }
  rcevt_notify* f = FindOrAddLocked(handle, type, data1, data2);
  if (f == nullptr) ERR_FATAL_FILE(kFile, "cannot update/add event in wait", 0, 0, 0);
  if (f->cookie != RCEVT_NOTIFY_COOKIE) ERR_FATAL_FILE(kFile, "cookie mismatch in wait", 0, 0, 0);
  f->threshold = count;
  // A wake-up from a stale trigger or signal of the same kind does not end the
  // wait: only the count does.
  do {
    DALSYS_SyncLeave(handle->mutex);
    WaitOnce(type, data1, data2);
    DALSYS_SyncEnter(handle->mutex);
  } while (handle->count < count);
  rcevt_internal_remove_locked(handle, f);
  DALSYS_SyncLeave(handle->mutex);
  return handle;
}

RCEVT_HANDLE rcevt_wait_for_count_name(RCEVT_NAME name, uint32_t count, uint32_t type,
                                       RCEVT_SIGEX sigex) {
  return rcevt_wait_for_count(rcevt_create_name(name), count, type, sigex);
}

RCEVT_HANDLE rcevt_wait_for_count_dal(RCEVT_HANDLE handle, uint32_t count) {
  rcevt_internal_ensure_init();
  // The event lives for this call only: on the caller's stack.
  DALSYSEventObj event_obj;
  RCEVT_SIGEX_SIGDAL sigex = {nullptr};
  if (DALSYS_EventCreate(DALSYS_EVENT_ATTR_NORMAL, &sigex.signal, &event_obj) != DAL_SUCCESS) {
    ERR_FATAL_FILE(kFileDal, "cannot init event", 0, 0, 0);
  }
  RCEVT_HANDLE result = rcevt_wait_for_count(handle, count, RCEVT_SIGEX_TYPE_SIGDAL, &sigex);
  DALSYS_DestroyObject(sigex.signal);
  return result;
}

RCEVT_HANDLE rcevt_wait_for_count_dal_name(RCEVT_NAME name, uint32_t count) {
  return rcevt_wait_for_count_dal(rcevt_create_name(name), count);
}
