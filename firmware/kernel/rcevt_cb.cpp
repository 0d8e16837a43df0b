// Named callbacks: type-3 notifications on the shared named-event records.
#include "rcevt.h"
#include "rcevt_internal.h"

namespace {

void* AsData(RCEVT_CB_FNSIG fn) { return reinterpret_cast<void*>(fn); }

rcevt_notify* FindLocked(rcevt_node* n, RCEVT_CB_FNSIG fn) {
  for (rcevt_notify* f = n->notify_head; f != nullptr; f = f->next) {
    if (f->type == RCEVT_SIGEX_TYPE_CALLBACK && f->data1 == AsData(fn)) return f;
  }
  return nullptr;
}

void CallAll(rcevt_node* n) {
  for (rcevt_notify* f = n->notify_head; f != nullptr;) {
    rcevt_notify* next = f->next;  // a callback may unregister itself
    if (f->type == RCEVT_SIGEX_TYPE_CALLBACK) reinterpret_cast<RCEVT_CB_FNSIG>(f->data1)();
    f = next;
  }
}

}  // namespace

RCEVT_HANDLE rcevt_cb_create_name(RCEVT_NAME name) { return rcevt_internal_create(name); }

RCEVT_HANDLE rcevt_cb_search_name(RCEVT_NAME name) { return rcevt_internal_search(name); }

int rcevt_cb_exists_name(RCEVT_NAME name) { return rcevt_internal_search(name) != nullptr ? 1 : 0; }

RCEVT_HANDLE rcevt_cb_register(RCEVT_HANDLE handle, RCEVT_CB_FNSIG function) {
  rcevt_internal_ensure_init();
  if (!rcevt_internal_valid(handle) || function == nullptr) return nullptr;
  DALSYS_SyncEnter(handle->mutex);
  if (FindLocked(handle, function) == nullptr) {
    rcevt_notify* f = rcevt_internal_notify_alloc(RCEVT_SIGEX_TYPE_CALLBACK);
    f->threshold = 1;
    f->data1 = AsData(function);
    f->next = handle->notify_head;
    handle->notify_head = f;
  }
  DALSYS_SyncLeave(handle->mutex);
  return handle;
}

RCEVT_HANDLE rcevt_cb_register_name(RCEVT_NAME name, RCEVT_CB_FNSIG function) {
  return rcevt_cb_register(rcevt_cb_create_name(name), function);
}

RCEVT_HANDLE rcevt_cb_unregister(RCEVT_HANDLE handle, RCEVT_CB_FNSIG function) {
  rcevt_internal_ensure_init();
  if (!rcevt_internal_valid(handle)) return nullptr;
  DALSYS_SyncEnter(handle->mutex);
  rcevt_notify* f = FindLocked(handle, function);
  if (f != nullptr) rcevt_internal_remove_locked(handle, f);
  DALSYS_SyncLeave(handle->mutex);
  return f != nullptr ? handle : nullptr;
}

RCEVT_HANDLE rcevt_cb_unregister_name(RCEVT_NAME name, RCEVT_CB_FNSIG function) {
  return rcevt_cb_unregister(rcevt_cb_create_name(name), function);
}

int rcevt_cb_is_registered(RCEVT_HANDLE handle, RCEVT_CB_FNSIG function) {
  rcevt_internal_ensure_init();
  if (!rcevt_internal_valid(handle)) return 0;
  DALSYS_SyncEnter(handle->mutex);
  const int found = FindLocked(handle, function) != nullptr ? 1 : 0;
  DALSYS_SyncLeave(handle->mutex);
  return found;
}

int rcevt_cb_is_registered_name(RCEVT_NAME name, RCEVT_CB_FNSIG function) {
  return rcevt_cb_is_registered(rcevt_cb_create_name(name), function);
}

uint32_t rcevt_cb_registered_count(RCEVT_HANDLE handle) {
  rcevt_internal_ensure_init();
  if (!rcevt_internal_valid(handle)) return 0;
  uint32_t n = 0;
  DALSYS_SyncEnter(handle->mutex);
  for (rcevt_notify* f = handle->notify_head; f != nullptr; f = f->next) {
    if (f->type == RCEVT_SIGEX_TYPE_CALLBACK) ++n;
  }
  DALSYS_SyncLeave(handle->mutex);
  return n;
}

uint32_t rcevt_cb_registered_count_name(RCEVT_NAME name) {
  return rcevt_cb_registered_count(rcevt_cb_create_name(name));
}

RCEVT_HANDLE rcevt_cb_signal(RCEVT_HANDLE handle) {
  rcevt_internal_ensure_init();
  if (!rcevt_internal_valid(handle)) return nullptr;
  DALSYS_SyncEnter(handle->mutex);
  CallAll(handle);
  DALSYS_SyncLeave(handle->mutex);
  return handle;
}

RCEVT_HANDLE rcevt_cb_signal_name(RCEVT_NAME name) {
  return rcevt_cb_signal(rcevt_cb_create_name(name));
}

RCEVT_HANDLE rcevt_cb_signal_unlocked(RCEVT_HANDLE handle) {
  rcevt_internal_ensure_init();
  if (!rcevt_internal_valid(handle)) return nullptr;
  CallAll(handle);
  return handle;
}

RCEVT_HANDLE rcevt_cb_signal_name_unlocked(RCEVT_NAME name) {
  RCEVT_HANDLE handle = rcevt_cb_search_name(name);
  return handle != nullptr ? rcevt_cb_signal_unlocked(handle) : nullptr;
}
