// System-layer sync objects: sleeping, nestable task locks on kernel critical
// sections, and the one shared interrupt lock.
#include <cstring>

#include "dalsys_internal.h"

namespace {

// The shared interrupt-lock object: entering it locks interrupts, or counts one
// more level when they were locked already.
struct IntLockSyncObj {
  uint32_t dwObjInfo;
  uint32_t nest;
};
IntLockSyncObj g_intlock_sync = {DALSYS_OBJ_TYPE_SYNC | DALSYS_SYNC_ATTR_NO_PREEMPTION, 0};

bool is_intlock(const void* obj) { return obj == &g_intlock_sync; }

void intlock_enter() {
  if (oru_int_lock()) g_intlock_sync.nest++;
}

void intlock_leave() {
  if (g_intlock_sync.nest)
    g_intlock_sync.nest--;
  else
    oru_int_free();
}

}  // namespace

DALSYSSyncHandle dalsys_intlock_sync(void) { return &g_intlock_sync; }

DALResult DALSYS_SyncCreate(uint32_t attribs, DALSYSSyncHandle* phSync, DALSYSSyncObj* pObj) {
  if (!phSync) {
    DALSYS_LOG_ERROR("DALSYS_SyncCreate", "%s: phSync is NULL");
    return DAL_ERROR;
  }
  *phSync = nullptr;
  if (!(attribs & DALSYS_SYNC_ATTR_RESOURCE)) {
    *phSync = &g_intlock_sync;
    return DAL_SUCCESS;
  }
  uint32_t header;
  DALSYSSyncObj* obj = static_cast<DALSYSSyncObj*>(dalsys_obj_memory(pObj, sizeof *pObj, &header));
  if (!obj) return DAL_ERROR;
  obj->dwObjInfo = header | DALSYS_OBJ_TYPE_SYNC | (attribs & 0xff0);
  oru_init_crit_sect(&obj->cs);
  *phSync = obj;
  return DAL_SUCCESS;
}

void DALSYS_SyncEnter(DALSYSSyncHandle hSync) {
  void* obj = dalsys_obj<void>(hSync);
  if (!obj) {
    DALSYS_LOG_ERROR("DALSYS_SyncEnter", "%s: hSync is NULL");
    return;
  }
  if (is_intlock(obj))
    intlock_enter();
  else
    oru_enter_crit_sect(&static_cast<DALSYSSyncObj*>(obj)->cs);
}

void DALSYS_SyncLeave(DALSYSSyncHandle hSync) {
  void* obj = dalsys_obj<void>(hSync);
  if (!obj) {
    DALSYS_LOG_ERROR("DALSYS_SyncLeave", "%s: hSync is NULL");
    return;
  }
  if (is_intlock(obj))
    intlock_leave();
  else
    oru_leave_crit_sect(&static_cast<DALSYSSyncObj*>(obj)->cs);
}

DALResult DALSYS_SyncTryEnter(DALSYSSyncHandle hSync) {
  void* obj = dalsys_obj<void>(hSync);
  if (!obj) {
    DALSYS_LOG_ERROR("DALSYS_SyncTryEnter", "%s: hSync is NULL");
    return DAL_ERROR;
  }
  if (is_intlock(obj)) {
    intlock_enter();
    return DAL_SUCCESS;
  }
  return oru_try_enter_crit_sect(&static_cast<DALSYSSyncObj*>(obj)->cs) ? DAL_SUCCESS
                                                                       : DAL_SYNC_ENTER_FAILED;
}

DALResult DALSYS_DestroySyncObject(DALSYSSyncHandle hSync) {
  void* obj = dalsys_obj<void>(hSync);
  if (!obj) {
    DALSYS_LOG_ERROR("DALSYS_DestroySyncObject", "%s: hSync is NULL");
    return DAL_ERROR;
  }
  if (is_intlock(obj) || dalsys_handle_tagged(hSync)) return DAL_SUCCESS;
  oru_del_crit_sect(&static_cast<DALSYSSyncObj*>(obj)->cs);
  dalsys_release_obj(obj);
  return DAL_SUCCESS;
}
