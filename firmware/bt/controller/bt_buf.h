// Bluetooth buffers: fixed-size buffers taken from pools and moved between owners
// through singly linked queues, all under one interrupt lock, so the workloops,
// the frame interrupt and the port callbacks may share them.
#pragma once

#include <cstdint>

struct BT_BufPool;

// Eight bytes before every payload; a buffer is always handled by its payload.
struct BT_BufHdr {
  BT_BufPool* owner;  // null while the buffer sits in its pool's free list
  uint8_t* next;      // free-list or queue link
};

struct BT_BufPool {
  uint8_t* free_head;
  uint16_t payload_size;
  uint8_t free_count;  // free list plus not yet allocated
  uint8_t lazy_count;  // not yet allocated from the heap
};

struct BT_BufQueue {
  uint8_t* head;
  uint8_t* tail;
  uint8_t count;
};

constexpr uint32_t BT_QUEUE_COUNT = 20;
enum BT_QueueIndex : uint32_t {
  BT_Q_HIF_CMD = 0,     // HCI commands from the host, for the HIF server
  BT_Q_HCI_EVT = 1,     // HCI events to the host
  BT_Q_ACL_TO_HOST = 7,
  BT_Q_LLM_CMD = 8,     // HCI commands forwarded to the link manager
  BT_Q_LLM_FRAME = 9,   // frame-interrupt completions
  BT_Q_LLM_SCHED = 10,  // scheduler messages
  BT_Q_LLM_11 = 11,
  BT_Q_LLM_12 = 12,
  BT_Q_LE_REPORTS = 14,  // LE advertising reports from the frame interrupt
  BT_Q_LLM_15 = 15,
  BT_Q_ANT_CMD = 16,
  BT_Q_ANT_EVT = 17,
  BT_Q_ANT_DATA_IN = 18,
  BT_Q_ANT_DATA_OUT = 19,
};
extern BT_BufQueue BT_Queues[BT_QUEUE_COUNT];

// The static pools the Bluetooth init creates, in creation order.
enum BT_PoolIndex : uint32_t {
  BT_POOL_HCI_CMD_SMALL,
  BT_POOL_HCI_CMD_LARGE,
  BT_POOL_HCI_EVT_LARGE,
  BT_POOL_HCI_EVT_SMALL,
  BT_POOL_PDU,
  BT_POOL_LC_RECORD,
  BT_POOL_FRAME_DONE,
  BT_POOL_RECORD_SMALL,
  BT_POOL_DISPATCH_JOB,
  BT_POOL_HCI_EVT_MEDIUM,
  BT_POOL_COEX_TEST,
  BT_POOL_DB_BLOCK,
  BT_POOL_RECORD_TINY,
  BT_POOL_ANT_CMD,
  BT_POOL_ANT_EVT,
  BT_POOL_ANT_DATA_IN,
  BT_POOL_ANT_DATA_OUT,
  BT_POOL_STATIC_COUNT
};
extern BT_BufPool BT_StaticPools[BT_POOL_STATIC_COUNT];
// Payload of a dispatcher-pool buffer: a dispatcher job, whose context word and
// queue mark are native pointers.
constexpr uint16_t BT_DISPATCH_PAYLOAD = sizeof(void*) == 4 ? 20 : 32;
// Payload of a frame-interrupt completion buffer: a notification, whose words are
// native pointers.
constexpr uint16_t BT_NOTIFY_PAYLOAD = sizeof(void*) == 4 ? 20 : 24;
void BT_BufCreateStaticPools(void);
// Clears head and tail of every queue of the queue array.
void BT_BufClearQueues(void);

// The buffer lock (the interrupt lock), created by bt_core_InitLocks.
void BT_BufLockInit(void);
void BT_BufLock(void);
void BT_BufUnlock(void);

inline BT_BufHdr* BT_BufHeader(uint8_t* payload) {
  return reinterpret_cast<BT_BufHdr*>(payload - sizeof(BT_BufHdr));
}
// Bytes a buffer of the pool occupies: the payload rounded up to the header's
// alignment (4 on the chip, 8 where pointers are 8 bytes), plus the header.
constexpr uint32_t BT_BufElementSize(uint16_t payload) {
  constexpr uint32_t a = alignof(BT_BufHdr) < 4 ? 4 : alignof(BT_BufHdr);
  return ((payload + a - 1) & ~(a - 1)) + sizeof(BT_BufHdr);
}

void* BT_BufRawAlloc(uint32_t bytes);
BT_BufPool* BT_BufPoolCreate(BT_BufPool* pool, uint16_t payload_size, uint8_t now, uint8_t total,
                             void* memory);
uint8_t* BT_BufGet(BT_BufPool* pool);
void BT_BufFree(uint8_t* buf);
// Calls fn(arg) once, when the next buffer comes back to the pool: a reader that
// found the pool empty learns when to try again. A watch already set is kept.
void BT_BufOnReturn(BT_BufPool* pool, void (*fn)(uint32_t), uint32_t arg);
void BT_BufQueuePut(uint8_t* buf, BT_BufQueue* q);
void BT_BufQueuePutFront(uint8_t* buf, BT_BufQueue* q);
uint8_t* BT_BufQueueGet(BT_BufQueue* q);
uint32_t BT_BufQueueRemove(BT_BufQueue* q, uint8_t* buf);
void BT_BufQueueAppendQueue(BT_BufQueue* dst, BT_BufQueue* src);
void BT_BufQueueFreeFirst(BT_BufQueue* q, uint32_t n);
void BT_BufQueueFlush(BT_BufQueue* q);
