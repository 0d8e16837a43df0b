// Threads: a workloop whose one handler serves the attached work queues, the
// first queue completely before each single item of the others.
#include <cstring>

#include "core_work.h"
#include "err.h"
#include "oru.h"
#include "oru_timer.h"
#include "txt.h"

namespace {

uint32_t g_thread_names;

// Serves one item of a queue; false when it had none.
bool serve_one(CoreWorkQueue* q) {
  void* item = q->get(q);
  if (!item) return false;
  if (q->process) q->process(item);
  q->done(q, item);
  return true;
}

uint32_t thread_body(DALSYSEventHandle, void* context) {
  CoreThread* t = static_cast<CoreThread*>(context);
  DALSYS_EventCtrl(t->wake, DALSYS_EVENT_CTRL_RESET);  // this task waits on it
  DALSYS_EventCtrl(t->started, DALSYS_EVENT_CTRL_TRIGGER);
  for (;;) {
    DALSYS_EventWait(t->wake);
    DALSYS_SyncEnter(t->sync);
    for (bool again = true; again && t->first;) {
      while (serve_one(t->first)) {
      }
      again = false;
      for (CoreWorkQueue* q = t->first->next; q && !again; q = q->next) again = serve_one(q);
    }
    DALSYS_SyncLeave(t->sync);
  }
}

void release(CoreThread* t) {
  DALSYS_DestroyObject(t->sync);
  DALSYS_DestroyObject(t->started);
  DALSYS_DestroyObject(t->wake);
  if (t->workloop && t->start) DALSYS_DeleteEventFromWorkLoop(t->workloop, t->start);
  DALSYS_DestroyObject(t->start);
  DALSYS_DestroyObject(t->workloop);
  Core_Free(t);
}

}  // namespace

DALResult Core_ThreadCreate(const char* name, uint32_t stack_bytes, uint32_t priority,
                            CoreThread** out) {
  if (!out) return DAL_ERROR;
  *out = nullptr;
  CoreThread* t = static_cast<CoreThread*>(Core_Malloc(sizeof(CoreThread)));
  if (!t) return DAL_ERROR;
  std::memset(t, 0, sizeof *t);
  DALResult r = DALSYS_RegisterWorkLoopEx(name, stack_bytes, priority, 1, &t->workloop, nullptr);
  if (r == DAL_SUCCESS)
    r = DALSYS_EventCreate(DALSYS_EVENT_ATTR_WORKLOOP_EVENT, &t->start, nullptr);
  if (r == DAL_SUCCESS) r = DALSYS_AddEventToWorkLoop(t->workloop, thread_body, t, t->start, nullptr);
  if (r == DAL_SUCCESS) r = DALSYS_EventCreate(DALSYS_EVENT_ATTR_CLIENT_DEFAULT, &t->wake, nullptr);
  if (r == DAL_SUCCESS)
    r = DALSYS_EventCreate(DALSYS_EVENT_ATTR_CLIENT_DEFAULT, &t->started, nullptr);
  if (r == DAL_SUCCESS) r = DALSYS_EventCtrl(t->started, DALSYS_EVENT_CTRL_RESET);
  if (r == DAL_SUCCESS) r = DALSYS_SyncCreate(DALSYS_SYNC_ATTR_RESOURCE, &t->sync, nullptr);
  if (r == DAL_SUCCESS) r = DALSYS_EventCtrl(t->start, DALSYS_EVENT_CTRL_TRIGGER);
  if (r == DAL_SUCCESS) r = DALSYS_EventWait(t->started);
  if (r != DAL_SUCCESS) {
    release(t);
    return r;
  }
  *out = t;
  return DAL_SUCCESS;
}

DALResult Core_ThreadCreateNamed(uint32_t stack_bytes, uint32_t priority, CoreThread** out) {
  char name[ORU_TASK_NAME_LEN + 8];
  txt_snprintf(name, sizeof name, "CORE_WL_%d", g_thread_names++);
  return Core_ThreadCreate(name, stack_bytes, priority, out);
}

DALResult Core_ThreadAttachQueue(CoreWorkQueue* q, CoreThread* thread) {
  if (!q || !thread || q->thread) return DAL_ERROR;
  DALSYS_SyncEnter(thread->sync);
  q->thread = thread;
  q->next = nullptr;
  CoreWorkQueue** at = &thread->first;
  while (*at) at = &(*at)->next;
  *at = q;
  DALSYS_SyncLeave(thread->sync);
  // Items queued before the queue had a thread are served now.
  if (q->container.count) DALSYS_EventCtrl(thread->wake, DALSYS_EVENT_CTRL_TRIGGER);
  return DAL_SUCCESS;
}

void Core_TlsAlloc(uint32_t* key) {
  if (oru_tls_create(key, nullptr) != 0) ERR_FATAL_FILE("CoreThreadImpl", "", 0, 0, 0);
}

void Core_TlsSet(uint32_t key, void* value) {
  if (oru_tls_set(key, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value))) != 0)
    ERR_FATAL_FILE("CoreThreadImpl", "", 0, 0, 0);
}

uint32_t Core_GetThreadPriority(void) { return oru_get_curr_pri(); }
