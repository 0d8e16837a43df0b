/*
 * Keeps fixed-size buffers in per-pool free lists and passes them between users by payload
 * pointer, with owner and link held in a header just before the payload. A buffer is taken with
 * BT_BufGet, may travel through queues, and goes back to its pool by its owner pointer. The same
 * next field serves the free list and the queues, so a buffer can sit in only one list at a time.
 * Taking, queueing and freeing run under one lock; pool creation and BT_BufClearQueues take none,
 * so they belong before the pools and queues are shared.
 */
#include "bt_buf.h"

#include "dalsys.h"

BT_BufQueue BT_Queues[BT_QUEUE_COUNT];
BT_BufPool BT_StaticPools[BT_POOL_STATIC_COUNT];

namespace {

DALSYSSyncHandle g_buf_lock;
uint32_t g_buf_lock_created;

struct StaticPoolSpec {
  uint16_t payload;
  uint8_t count;
};
// Rows are matched to BT_PoolIndex by position: row 12, {5, 8}, is BT_POOL_RECORD_TINY. A new pool
// needs its row and its enumerator at the same place.
constexpr StaticPoolSpec kStaticPools[BT_POOL_STATIC_COUNT] = {
    {36, 12}, {260, 2},  {260, 2},  {36, 14}, {36, 14}, {20, 14}, {BT_NOTIFY_PAYLOAD, 7},  {8, 5},  {BT_DISPATCH_PAYLOAD, 28},
    {50, 10}, {12, 7},   {1024, 3}, {5, 8},   {20, 10}, {20, 10}, {90, 10}, {90, 10}};

// Pushes a taken buffer back on its pool's free list; the caller holds the lock
// and has cleared the owner.
void push_free(BT_BufPool* pool, uint8_t* buf) {
  BT_BufHeader(buf)->next = pool->free_head;
  pool->free_head = buf;
  ++pool->free_count;
}

// One-shot watches on pools that ran dry (BT_BufOnReturn).
struct ReturnWatch {
  BT_BufPool* pool;
  void (*fn)(uint32_t);
  uint32_t arg;
};
constexpr uint32_t kWatches = 8;  // the readers that wait on a pool: two command pools, ACL, two ANT, two FM
ReturnWatch g_watch[kWatches];
uint32_t g_watching;

// Returns one buffer to its pool under the lock; a free buffer is left alone.
// A watch on the pool is called once, after the lock is released.
void return_to_pool(uint8_t* buf) {
  ReturnWatch fire[kWatches];
  uint32_t n = 0;
  BT_BufLock();
  BT_BufHdr* hdr = BT_BufHeader(buf);
  // A null owner marks a buffer already in its free list, so freeing it again there changes no
  // list or count.
  if (BT_BufPool* pool = hdr->owner) {
    hdr->owner = nullptr;
    push_free(pool, buf);
    // The count of set watches skips the scan when none is set and ends it after the last one.
    for (uint32_t i = 0; g_watching && i < kWatches; ++i) {
      if (g_watch[i].pool != pool) continue;
      // The watch is copied and its slot cleared under the lock, so the callback can set the same
      // watch again.
      fire[n++] = g_watch[i];
      g_watch[i] = {};
      --g_watching;
    }
  }
  BT_BufUnlock();
  for (uint32_t i = 0; i < n; ++i) fire[i].fn(fire[i].arg);
}

}  // namespace

void BT_BufLockInit(void) {
  // The counter lets only the first call create the lock; later calls return at once.
  if (g_buf_lock_created++) return;
  (void)DALSYS_SyncCreate(DALSYS_SYNC_ATTR_HARD_NO_PREEMPTION, &g_buf_lock, nullptr);
}

void BT_BufLock(void) {
  if (!g_buf_lock) BT_BufLockInit();
  DALSYS_SyncEnter(g_buf_lock);
}

void BT_BufUnlock(void) { DALSYS_SyncLeave(g_buf_lock); }

void* BT_BufRawAlloc(uint32_t bytes) {
  void* block = nullptr;
  if (DALSYS_Malloc((bytes + 3u) & ~3u, &block) != DAL_SUCCESS) return nullptr;
  return block;
}

BT_BufPool* BT_BufPoolCreate(BT_BufPool* pool, uint16_t payload_size, uint8_t now, uint8_t total,
                             void* memory) {
  // With 4-byte pointers a payload of 5 takes 16 bytes: 8 after rounding, plus the 8-byte header.
  const uint32_t e = BT_BufElementSize(payload_size);
  uint8_t* elements;
  if (!pool) {
    // Without a caller's pool, the pool record and its first elements share one heap block.
    uint8_t* block = static_cast<uint8_t*>(BT_BufRawAlloc(sizeof(BT_BufPool) + now * e));
    if (!block) return nullptr;
    pool = reinterpret_cast<BT_BufPool*>(block);
    elements = block + sizeof(BT_BufPool);
  } else {
    elements = static_cast<uint8_t*>(memory ? memory : BT_BufRawAlloc(now * e));
  }
  pool->free_head = nullptr;
  pool->payload_size = payload_size;
  if (!elements && now) {  // the heap had none: an empty pool
    pool->free_count = 0;
    pool->lazy_count = 0;
    return pool;
  }
  // The count includes buffers not allocated yet: now 2 and total 5 give free_count 5 and
  // lazy_count 3.
  pool->free_count = total;
  pool->lazy_count = static_cast<uint8_t>(total - now);
  for (uint32_t i = now; i-- > 0;) {  // chained in address order
    uint8_t* buf = elements + i * e + sizeof(BT_BufHdr);
    BT_BufHeader(buf)->owner = nullptr;
    BT_BufHeader(buf)->next = pool->free_head;
    pool->free_head = buf;
  }
  return pool;
}

uint8_t* BT_BufGet(BT_BufPool* pool) {
  if (!pool) return nullptr;
  uint8_t* buf = nullptr;
  BT_BufLock();
  if (pool->free_head) {
    buf = pool->free_head;
    pool->free_head = BT_BufHeader(buf)->next;
    --pool->free_count;
  } else if (pool->lazy_count) {
    // A failed allocation leaves both counts as they were, so a later call tries again. A buffer
    // made here joins the free list when freed; lazy_count never grows back.
    if (uint8_t* block = static_cast<uint8_t*>(BT_BufRawAlloc(BT_BufElementSize(pool->payload_size)))) {
      buf = block + sizeof(BT_BufHdr);
      --pool->lazy_count;
      --pool->free_count;
    }
  }
  if (buf) {  // the owner is stored under the lock: a concurrent free sees it taken
    BT_BufHeader(buf)->owner = pool;
    BT_BufHeader(buf)->next = nullptr;
  }
  BT_BufUnlock();
  return buf;
}

void BT_BufFree(uint8_t* buf) {
  if (buf) return_to_pool(buf);
}

void BT_BufOnReturn(BT_BufPool* pool, void (*fn)(uint32_t), uint32_t arg) {
  if (!pool || !fn) return;
  BT_BufLock();
  ReturnWatch* slot = nullptr;
  for (ReturnWatch& w : g_watch) {
    if (w.pool == pool && w.fn == fn && w.arg == arg) {
      BT_BufUnlock();
      return;
    }
    if (!w.pool && !slot) slot = &w;
  }
  if (slot) {
    *slot = {pool, fn, arg};
    ++g_watching;
  }
  BT_BufUnlock();
}

void BT_BufQueuePut(uint8_t* buf, BT_BufQueue* q) {
  BT_BufLock();
  BT_BufHeader(buf)->next = nullptr;
  if (q->tail)
    BT_BufHeader(q->tail)->next = buf;
  else
    q->head = buf;
  q->tail = buf;
  ++q->count;
  BT_BufUnlock();
}

void BT_BufQueuePutFront(uint8_t* buf, BT_BufQueue* q) {
  BT_BufLock();
  BT_BufHeader(buf)->next = q->head;
  q->head = buf;
  // On an empty queue the new head is also the tail; otherwise the next BT_BufQueuePut would
  // replace the head and lose this buffer.
  if (!q->tail) q->tail = buf;
  ++q->count;
  BT_BufUnlock();
}

uint8_t* BT_BufQueueGet(BT_BufQueue* q) {
  BT_BufLock();
  uint8_t* buf = q->head;
  if (buf) {
    q->head = BT_BufHeader(buf)->next;
    if (!q->head) q->tail = nullptr;
    BT_BufHeader(buf)->next = nullptr;
    --q->count;
  }
  BT_BufUnlock();
  return buf;
}

uint32_t BT_BufQueueRemove(BT_BufQueue* q, uint8_t* buf) {
  uint32_t found = 0;
  BT_BufLock();
  if (buf && q->head == buf) {
    q->head = BT_BufHeader(buf)->next;
    if (!q->head) q->tail = nullptr;
    found = 1;
  } else if (buf) {
    // Links run one way, so the walk looks for the predecessor. Removing C from A, B, C stops at
    // B, clears its link and makes B the tail.
    for (uint8_t* at = q->head; at; at = BT_BufHeader(at)->next) {
      if (BT_BufHeader(at)->next != buf) continue;
      BT_BufHeader(at)->next = BT_BufHeader(buf)->next;
      if (q->tail == buf) q->tail = at;
      found = 1;
      break;
    }
  }
  if (found) {
    BT_BufHeader(buf)->next = nullptr;
    --q->count;
  }
  BT_BufUnlock();
  return found;
}

void BT_BufQueueAppendQueue(BT_BufQueue* dst, BT_BufQueue* src) {
  BT_BufLock();
  if (src->head) {
    if (!dst->head) {
      dst->head = src->head;
      dst->count = src->count;
    } else {
      BT_BufHeader(dst->tail)->next = src->head;
      dst->count = static_cast<uint8_t>(dst->count + src->count);
    }
    dst->tail = src->tail;
    src->head = src->tail = nullptr;
    src->count = 0;
  }
  BT_BufUnlock();
}

void BT_BufQueueFreeFirst(BT_BufQueue* q, uint32_t n) {
  BT_BufLock();
  uint8_t* buf = q->head;
  for (; buf && n; --n) {
    // The link is read first because push_free overwrites it with the free-list link.
    uint8_t* next = BT_BufHeader(buf)->next;
    --q->count;
    BT_BufHdr* hdr = BT_BufHeader(buf);
    if (BT_BufPool* pool = hdr->owner) {
      hdr->owner = nullptr;
      push_free(pool, buf);
    }
    buf = next;
  }
  q->head = buf;
  if (!buf) q->tail = nullptr;
  BT_BufUnlock();
}

void BT_BufQueueFlush(BT_BufQueue* q) {
  BT_BufLock();
  uint8_t* buf = q->head;
  // Once detached, the list can't be reached through the queue, so it is walked without the lock.
  q->head = q->tail = nullptr;
  q->count = 0;
  BT_BufUnlock();
  // One lock per buffer, so interrupts are not held off for the whole list.
  while (buf) {
    uint8_t* next = BT_BufHeader(buf)->next;
    return_to_pool(buf);
    buf = next;
  }
}

void BT_BufClearQueues(void) {
  for (BT_BufQueue& q : BT_Queues) q.head = q.tail = nullptr;
}

void BT_BufCreateStaticPools(void) {
  // Passing the same count as now and total leaves nothing lazy: these pools never grow, and
  // BT_BufGet returns null once one is empty.
  for (uint32_t i = 0; i < BT_POOL_STATIC_COUNT; ++i)
    (void)BT_BufPoolCreate(&BT_StaticPools[i], kStaticPools[i].payload, kStaticPools[i].count,
                           kStaticPools[i].count, nullptr);
}
