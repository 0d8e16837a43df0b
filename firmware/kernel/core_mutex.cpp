// Core mutexes over system-layer sync objects, and the shared no-op mutex.
#include "core_work.h"
#include "err.h"

namespace {

int sync_lock(void* impl) { return DALSYS_SyncEnter(impl), 0; }
int sync_unlock(void* impl) { return DALSYS_SyncLeave(impl), 0; }
int sync_destroy(void* impl) { return DALSYS_DestroySyncObject(impl), 0; }
int noop(void*) { return 0; }

const CoreMutexVtable kSyncOps = {sync_lock, sync_unlock, sync_destroy};
const CoreMutexVtable kNoopOps = {noop, noop, noop};
CoreMutex g_noop_mutex = {nullptr, &kNoopOps, CORE_MUTEXTYPE_NOOP};

DALSYSSyncHandle g_atomic_sync;

}  // namespace

uint32_t Core_LocklessMode;
void Core_LocklessModeEnable(void) { Core_LocklessMode = 1; }
void Core_LocklessModeDisable(void) { Core_LocklessMode = 0; }

void* Core_Malloc(size_t size) {
  void* p = nullptr;
  return DALSYS_Malloc(static_cast<uint32_t>(size), &p) == DAL_SUCCESS ? p : nullptr;
}
void Core_Free(void* p) {
  if (p) DALSYS_Free(p);
}

CoreMutex* Core_MutexCreate(uint8_t type) {
  if (type == CORE_MUTEXTYPE_NOOP) return &g_noop_mutex;
  CoreMutex* m = static_cast<CoreMutex*>(Core_Malloc(sizeof(CoreMutex)));
  if (!m) ERR_FATAL_FILE("CoreMutex", "", 0, 0, 0);
  const uint32_t attr =
      type == CORE_MUTEXTYPE_INTLOCK ? DALSYS_SYNC_ATTR_NO_PREEMPTION : DALSYS_SYNC_ATTR_RESOURCE;
  if (DALSYS_SyncCreate(attr, &m->pImpl, nullptr) != DAL_SUCCESS) {
    Core_Free(m);
    return nullptr;
  }
  m->pVtable = &kSyncOps;
  m->type = type;
  return m;
}

void Core_MutexDestroy(CoreMutex* m) {
  if (!m || m == &g_noop_mutex) return;
  if (!m->pVtable || !m->pVtable->destroy) ERR_FATAL_FILE("CoreMutex", "", 0, 0, 0);
  m->pVtable->destroy(m->pImpl);
  Core_Free(m);
}

namespace {
uint32_t atomic_add(uint32_t* word, int32_t delta) {
  if (!g_atomic_sync) DALSYS_SyncCreate(DALSYS_SYNC_ATTR_NO_PREEMPTION, &g_atomic_sync, nullptr);
  DALSYS_SyncEnter(g_atomic_sync);
  uint32_t v = *word += static_cast<uint32_t>(delta);
  DALSYS_SyncLeave(g_atomic_sync);
  return v;
}
}  // namespace

uint32_t Core_AtomicInc(uint32_t* word) { return atomic_add(word, 1); }
uint32_t Core_AtomicDec(uint32_t* word) { return atomic_add(word, -1); }
