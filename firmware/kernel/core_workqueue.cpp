// Work queues: items from the queue's pool (or owned by the caller) in a
// singly linked container, taken by the queue's thread.
#include <cstring>

#include "core_work.h"
#include "err.h"

namespace {

CoreWorkItemHeader* header_of(void* data) {
  return reinterpret_cast<CoreWorkItemHeader*>(static_cast<uint8_t*>(data) -
                                               sizeof(CoreWorkItemHeader));
}
void* data_of(CoreWorkItemHeader* h) { return reinterpret_cast<uint8_t*>(h) + sizeof *h; }

bool queued(const CoreWorkContainer& c, const CoreWorkItemHeader* h) {
  return h->next != nullptr || c.tail == h;
}

// Links an item in; 1 when the queue was empty before. The caller holds the lock.
int put(CoreWorkQueue* q, void* item, int front) {
  CoreWorkContainer& c = q->container;
  CoreWorkItemHeader* h = header_of(item);
  const int was_empty = c.count == 0;
  h->next = nullptr;
  if (!c.head) {
    c.head = c.tail = h;
  } else if (front) {
    h->next = c.head;
    c.head = h;
  } else {
    c.tail->next = h;
    c.tail = h;
  }
  c.count++;
  return was_empty;
}

void* get(CoreWorkQueue* q) {
  DALSYS_SyncEnter(q->sync);
  CoreWorkContainer& c = q->container;
  CoreWorkItemHeader* h = c.head;
  if (h) {
    c.head = h->next;
    h->next = nullptr;
    if (--c.count == 0) c.head = c.tail = nullptr;
  }
  DALSYS_SyncLeave(q->sync);
  return h ? data_of(h) : nullptr;
}

void done(CoreWorkQueue* q, void* item) {
  CoreWorkItemHeader* h = header_of(item);
  if (!h->external) Core_PoolFree(&q->container.pool, h);
}

void wake(CoreWorkQueue* q) {
  if (q->thread) DALSYS_EventCtrl(q->thread->wake, DALSYS_EVENT_CTRL_TRIGGER);
}

DALResult insert_external(CoreWorkQueue* q, void* item, int front) {
  if (!q || !item) return DAL_ERROR;
  CoreWorkItemHeader* h = header_of(item);
  if (queued(q->container, h)) return DAL_SUCCESS;
  h->external = 1;
  if (q->put(q, item, front)) wake(q);
  return DAL_SUCCESS;
}

}  // namespace

DALResult Core_WorkQueueCreate(CoreWorkQueue** out, CoreWorkProcessFn process, uint32_t initial,
                               uint32_t grow, uint32_t item_size) {
  if (!out) return DAL_ERROR;
  *out = nullptr;
  CoreWorkQueue* q = static_cast<CoreWorkQueue*>(Core_Malloc(sizeof(CoreWorkQueue)));
  if (!q) return DAL_ERROR;
  std::memset(q, 0, sizeof *q);
  if (DALSYS_SyncCreate(DALSYS_SYNC_ATTR_RESOURCE, &q->sync, nullptr) != DAL_SUCCESS) {
    Core_Free(q);
    return DAL_ERROR;
  }
  const CorePoolConfigType cfg = {item_size + static_cast<uint32_t>(sizeof(CoreWorkItemHeader)),
                                  initial, grow};
  Core_PoolInit(&q->container.pool, &cfg);
  q->put = put;
  q->get = get;
  q->process = process;
  q->done = done;
  *out = q;
  return DAL_SUCCESS;
}

DALResult Core_WorkQueueAlloc(CoreWorkQueue* q, void** item) {
  if (!q || !item) return DAL_ERROR;
  *item = nullptr;
  void* e = Core_PoolAlloc(&q->container.pool);
  if (!e) return DAL_ERROR;
  std::memset(e, 0, q->container.pool.element_size);
  *item = data_of(static_cast<CoreWorkItemHeader*>(e));
  return DAL_SUCCESS;
}

DALResult Core_WorkQueueInsert(CoreWorkQueue* q, void* item) {
  if (!q || !item) return DAL_ERROR;
  header_of(item)->external = 0;
  DALSYS_SyncEnter(q->sync);
  const int was_empty = q->put(q, item, 0);
  DALSYS_SyncLeave(q->sync);
  if (was_empty) wake(q);
  return DAL_SUCCESS;
}

DALResult Core_WorkQueueInsertExternal(CoreWorkQueue* q, void* item) {
  return insert_external(q, item, 0);
}
DALResult Core_WorkQueueInsertExternalFront(CoreWorkQueue* q, void* item) {
  return insert_external(q, item, 1);
}

void Core_WorkQueueLock(CoreWorkQueue* q) {
  if (!q) ERR_FATAL_FILE("CoreWorkQueue", "", 0, 0, 0);
  DALSYS_SyncEnter(q->sync);
}
void Core_WorkQueueUnlock(CoreWorkQueue* q) {
  if (!q) ERR_FATAL_FILE("CoreWorkQueue", "", 0, 0, 0);
  DALSYS_SyncLeave(q->sync);
}
uint32_t Core_WorkQueueIsEmpty(CoreWorkQueue* q) { return q->container.count == 0; }
uint32_t Core_WorkQueueCount(CoreWorkQueue* q) { return q->container.count; }
