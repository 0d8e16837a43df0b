// A thin portability layer for the power and logging code: allocation, three
// kinds of mutex, element pools that grow on demand, and work queues served in
// priority order by threads (system-layer workloops).
#pragma once

#include <cstddef>
#include <cstdint>

#include "dalsys.h"

void* Core_Malloc(size_t size);
void Core_Free(void* p);

// --- Mutexes --------------------------------------------------------------------------
constexpr uint8_t CORE_MUTEXTYPE_NOOP = 1;
constexpr uint8_t CORE_MUTEXTYPE_INTLOCK = 2;
constexpr uint8_t CORE_MUTEXTYPE_TASKLOCK = 3;  // any other value locks tasks too

struct CoreMutexVtable {
  int (*lock)(void* impl);
  int (*unlock)(void* impl);
  int (*destroy)(void* impl);
};
struct CoreMutex {
  void* pImpl;  // the sync object
  const CoreMutexVtable* pVtable;
  uint8_t type;
};

CoreMutex* Core_MutexCreate(uint8_t type);
void Core_MutexDestroy(CoreMutex* m);
inline void Core_MutexLock(CoreMutex* m) { m->pVtable->lock(m->pImpl); }
inline void Core_MutexUnlock(CoreMutex* m) { m->pVtable->unlock(m->pImpl); }

// Read by the power framework, the RAM logs and the shared-memory channels to skip
// their locks.
extern uint32_t Core_LocklessMode;
void Core_LocklessModeEnable(void);
void Core_LocklessModeDisable(void);

// --- Pools ----------------------------------------------------------------------------
struct CorePoolBlock {
  CorePoolBlock* next;
  uint32_t size;
};
struct CorePoolConfigType {
  uint32_t size;        // element bytes
  uint32_t initial;     // elements allocated at once
  uint32_t subsequent;  // elements added when empty (0 = never grow)
};
struct CorePoolType {
  CorePoolBlock* blocks;
  uint32_t grow_size;  // bytes; 0 = never grow
  uint32_t num_blocks;
  void* free_list;     // a free element's first word links the next
  uint32_t element_size;
  uint32_t num_elements;
  void* (*alloc)(size_t size);
  DALSYSSyncHandle sync;
};

void Core_PoolInit(CorePoolType* pool, const CorePoolConfigType* config);
void* Core_PoolAlloc(CorePoolType* pool);
void Core_PoolFree(CorePoolType* pool, void* element);

// --- Work queues and threads ------------------------------------------------------------
// Every item has this header in front of the data the caller sees. A caller-owned
// (external) item is laid out the same way: header, then data; calls take the data.
struct CoreWorkItemHeader {
  CoreWorkItemHeader* next;
  uint32_t external;
};

struct CoreWorkContainer {
  CoreWorkItemHeader* head;
  CoreWorkItemHeader* tail;
  CorePoolType pool;
  uint32_t count;
};

struct CoreThread;
struct CoreWorkQueue;
typedef void (*CoreWorkProcessFn)(void* item);

struct CoreWorkQueue {
  int (*put)(CoreWorkQueue* q, void* item, int front);
  void* (*get)(CoreWorkQueue* q);
  CoreWorkProcessFn process;
  void (*done)(CoreWorkQueue* q, void* item);
  DALSYSSyncHandle sync;
  CoreThread* thread;
  CoreWorkQueue* next;  // next queue of the same thread, lower priority
  CoreWorkContainer container;
};

struct CoreThread {
  DALSYSWorkLoopHandle workloop;
  DALSYSEventHandle start;
  DALSYSEventHandle wake;
  DALSYSEventHandle started;
  DALSYSSyncHandle sync;
  CoreWorkQueue* first;  // highest priority
};

DALResult Core_WorkQueueCreate(CoreWorkQueue** out, CoreWorkProcessFn process, uint32_t initial,
                               uint32_t grow, uint32_t item_size);
DALResult Core_WorkQueueAlloc(CoreWorkQueue* q, void** item);
DALResult Core_WorkQueueInsert(CoreWorkQueue* q, void* item);
DALResult Core_WorkQueueInsertExternal(CoreWorkQueue* q, void* item);
DALResult Core_WorkQueueInsertExternalFront(CoreWorkQueue* q, void* item);
void Core_WorkQueueLock(CoreWorkQueue* q);
void Core_WorkQueueUnlock(CoreWorkQueue* q);
uint32_t Core_WorkQueueIsEmpty(CoreWorkQueue* q);
uint32_t Core_WorkQueueCount(CoreWorkQueue* q);

DALResult Core_ThreadCreate(const char* name, uint32_t stack_bytes, uint32_t priority,
                            CoreThread** out);
DALResult Core_ThreadCreateNamed(uint32_t stack_bytes, uint32_t priority, CoreThread** out);
DALResult Core_ThreadAttachQueue(CoreWorkQueue* q, CoreThread* thread);
void Core_TlsAlloc(uint32_t* key);
void Core_TlsSet(uint32_t key, void* value);
uint32_t Core_GetThreadPriority(void);
uint32_t Core_AtomicInc(uint32_t* word);
uint32_t Core_AtomicDec(uint32_t* word);
