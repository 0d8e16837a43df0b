/*
 * Runs batches of jobs on four threads that live as long as their pool. Batch fills in every
 * worker record, marks it posted and signals its event; the threads then claim job indexes from
 * the pool's shared counter and turn idle when none is left, which the caller polls for. The
 * atomic state carries this handshake, and its release stores and acquire loads also publish the
 * plain fields and the jobs' results. Counter and records hold one batch, so a pool takes one
 * caller at a time, and a job must not post to its own pool.
 */
#include <pthread.h>
#include <sched.h>
#include <string.h>
#include <unistd.h>

#include <new>

#include "rt31_mem.h"
#include "vsd_types.h"
#include "vsd_workers_internal.h"

vsdPthreadCreateFn g_vsdPthreadCreate = pthread_create;

namespace {

constexpr int32_t kWorkers = 4;

// Polls with sched_yield until one of the bits is set. There is no time limit, so a caller must
// know that the worker will get there.
void WaitForState(const vsdWorker& w, int32_t bits) {
  while ((w.state.load(std::memory_order_acquire) & bits) == 0) vsdMSleep(0);
}

void* ThreadRun(void* arg) {
  vsdWorker* w = static_cast<vsdWorker*>(arg);
  w->state.store(VSD_WORKER_STARTED, std::memory_order_release);
  for (;;) {
    vsdMEventWait(w->event, -1);
    if (w->state.load(std::memory_order_acquire) == VSD_WORKER_STOP) {
      w->state.store(VSD_WORKER_STOPPED, std::memory_order_release);
      return nullptr;
    }
    for (;;) {
      vsdMLock(w->lock);
      // Tested and advanced under one lock, so no index is handed out twice. With count 6 the
      // threads claim 0 to 5 between them and next stays at 6; a count of 0 sends every worker
      // straight to idle.
      if (*w->next >= w->count) {
        vsdMUnLock(w->lock);
        break;
      }
      const int32_t i = (*w->next)++;
      vsdJobFunc func = w->table[w->stride * i];
      void* job_arg = w->args[i];
      vsdMUnLock(w->lock);
      if (func == nullptr) break;
      func(job_arg);
      if (w->state.load(std::memory_order_acquire) == VSD_WORKER_STOP) {
        w->state.store(VSD_WORKER_STOPPED, std::memory_order_release);
        return nullptr;
      }
    }
    // Must be the worker's last step in a batch: once the caller sees idle, it may reuse the
    // record and let the table go.
    w->state.store(VSD_WORKER_IDLE, std::memory_order_release);
  }
}

// Stops the first `started` workers (each already running), joins them and
// destroys every event the array holds.
void StopWorkers(vsdThreadPool* pool, int32_t started) {
  for (int32_t i = 0; i < started; ++i) {
    vsdWorker& w = pool->workers[i];
    // State before signal: a worker woken first could still read idle, pass through the job loop
    // and store idle over the stop request.
    w.state.store(VSD_WORKER_STOP, std::memory_order_release);
    vsdMEventSignal(w.event);
  }
  for (int32_t i = 0; i < started; ++i) {
    vsdWorker& w = pool->workers[i];
    WaitForState(w, VSD_WORKER_STOPPED);
    vsdMThreadDestory(w.thread);
    w.thread = 0;
  }
  // Goes over the whole array, not just the started workers. If creation failed at index 2, worker
  // 2 may hold an event without a thread, and the event of worker 3 is still null.
  for (int32_t i = 0; i < pool->count; ++i) {
    vsdWorker& w = pool->workers[i];
    if (w.event != nullptr) vsdMEventDestroy(pool->mem, w.event);
    w.event = nullptr;
    w.~vsdWorker();
  }
  RT31JMemFree(pool->mem, pool->workers);
  pool->workers = nullptr;
  pool->count = 0;
  vsdMLockDestroy(pool->lock);
  pool->lock = nullptr;
}

void Batch(vsdThreadPool* pool, vsdJobFunc* table, int32_t stride, void** args, int32_t count) {
  if (pool == nullptr || pool->workers == nullptr) return;
  // Reset before the first signal, since a woken worker claims jobs while the others are still
  // being posted.
  pool->next = 0;
  for (int32_t i = 0; i < pool->count; ++i) {
    vsdWorker& w = pool->workers[i];
    w.table = table;
    w.stride = stride;
    w.args = args;
    w.count = count;
    w.next = &pool->next;
    w.lock = pool->lock;
    // Also clears the idle state of the previous batch, without which the wait below could return
    // before the jobs were done.
    w.state.store(VSD_WORKER_POSTED, std::memory_order_release);
    vsdMEventSignal(w.event);
  }
  for (int32_t i = 0; i < pool->count; ++i) WaitForState(pool->workers[i], VSD_WORKER_IDLE);
}

}  // namespace

extern "C" {

int32_t vsdThread_GetCounts(void) { return kWorkers; }

int32_t vsdThread_Init(MMemMgr mem, vsdThreadPool** pool) { return vsdThread_Init_Common(mem, pool); }

int32_t vsdThread_Init_Common(MMemMgr mem, vsdThreadPool** pool) {
  vsdThreadPool* p = static_cast<vsdThreadPool*>(RT31JMemAlloc(mem, sizeof(vsdThreadPool)));
  if (p == nullptr) return VSD_ERR_NO_MEMORY;
  memset(p, 0, sizeof(*p));
  *pool = p;
  return _Threads_Init(mem, p);
}

int32_t _Threads_Init(MMemMgr mem, vsdThreadPool* pool) {
  if (pool == nullptr) return VSD_ERR_PLANE;
  pool->mem = mem;
  if (vsdMLockInit(mem, &pool->lock) != VSD_OK) return VSD_ERR_NO_MEMORY;
  pool->count = kWorkers;
  const uint32_t bytes = static_cast<uint32_t>(sizeof(vsdWorker) * kWorkers);
  pool->workers = static_cast<vsdWorker*>(RT31JMemAlloc(mem, bytes));
  if (pool->workers == nullptr) {
    // The lock stays in the pool here and is released by _Threads_Uninit, through its branch for a
    // pool without workers.
    pool->count = 0;
    return VSD_ERR_NO_MEMORY;
  }
  memset(static_cast<void*>(pool->workers), 0, bytes);
  for (int32_t i = 0; i < kWorkers; ++i) new (&pool->workers[i]) vsdWorker();
  for (int32_t i = 0; i < kWorkers; ++i) {
    vsdWorker& w = pool->workers[i];
    w.event = vsdMEventCreate(mem);
    w.state.store(VSD_WORKER_STOP, std::memory_order_relaxed);
    w.index = i;
    w.next = &pool->next;
    w.lock = pool->lock;
    w.thread = w.event != nullptr ? vsdMThreadCreate(ThreadRun, &w) : 0;
    if (w.thread == 0) {
      // Without this worker the pool cannot run: stop the ones already started
      // (once they are running, so that the stop request is not overwritten).
      for (int32_t k = 0; k < i; ++k) WaitForState(pool->workers[k], VSD_WORKER_STARTED);
      StopWorkers(pool, i);
      return VSD_ERR_NO_MEMORY;
    }
  }
  for (int32_t i = 0; i < kWorkers; ++i) {
    vsdWorker& w = pool->workers[i];
    WaitForState(w, VSD_WORKER_STARTED);
    // Only after the thread has stored STARTED; earlier, that store could overwrite idle, and
    // _Threads_Uninit would wait for ever.
    w.state.store(VSD_WORKER_IDLE, std::memory_order_release);
  }
  return VSD_OK;
}

void vsdDoWork_Parallel(vsdThreadPool* pool, vsdJobFunc func, void** args, int32_t count) {
  vsdDoWork_Parallel_Common(pool, func, args, count);
}

void vsdDoWork_Parallel_Common(vsdThreadPool* pool, vsdJobFunc func, void** args, int32_t count) {
  // May live on this stack frame, because no worker still uses it when Batch returns.
  vsdJobFunc table[1] = {func};
  Batch(pool, table, 0, args, count);
}

void vsdDoWorkEx_Parallel_Common(vsdThreadPool* pool, vsdJobFunc* funcs, void** args,
                                 int32_t count) {
  Batch(pool, funcs, 1, args, count);
}

void vsdThread_UnInit(vsdThreadPool* pool) { vsdThread_UnInit_Common(pool); }

void vsdThread_UnInit_Common(vsdThreadPool* pool) {
  if (pool == nullptr) return;
  _Threads_Uninit(pool);
  RT31JMemFree(pool->mem, pool);
}

// After a failed thread start both pointers are already null, and nothing is left to do here.
void _Threads_Uninit(vsdThreadPool* pool) {
  if (pool == nullptr) return;
  if (pool->workers != nullptr) {
    for (int32_t i = 0; i < pool->count; ++i) WaitForState(pool->workers[i], VSD_WORKER_IDLE);
    StopWorkers(pool, pool->count);
  } else if (pool->lock != nullptr) {
    vsdMLockDestroy(pool->lock);
    pool->lock = nullptr;
  }
}

int32_t vsdMLockInit(MMemMgr mem, vsdMutex** lock) {
  vsdMutex* l = static_cast<vsdMutex*>(RT31JMemAlloc(mem, sizeof(vsdMutex)));
  if (l == nullptr) return VSD_ERR_NO_MEMORY;
  l->mem = mem;
  pthread_mutex_init(&l->mutex, nullptr);
  *lock = l;
  return VSD_OK;
}

int32_t vsdMLock(vsdMutex* lock) {
  if (lock == nullptr) return VSD_ERR_PLANE;
  pthread_mutex_lock(&lock->mutex);
  return VSD_OK;
}

int32_t vsdMUnLock(vsdMutex* lock) {
  if (lock == nullptr) return VSD_ERR_PLANE;
  pthread_mutex_unlock(&lock->mutex);
  return VSD_OK;
}

int32_t vsdMLockDestroy(vsdMutex* lock) {
  if (lock == nullptr) return VSD_OK;
  pthread_mutex_destroy(&lock->mutex);
  RT31JMemFree(lock->mem, lock);
  return VSD_OK;
}

vsdMEvent* vsdMEventCreate(MMemMgr mem) {
  vsdMEvent* e = static_cast<vsdMEvent*>(MMemAlloc(mem, sizeof(vsdMEvent)));
  if (e == nullptr) return nullptr;
  pthread_mutex_init(&e->mutex, nullptr);
  pthread_cond_init(&e->cond, nullptr);
  e->signalled = 0;
  return e;
}

// The event does not record its memory manager, unlike the lock, so mem must be the one given to
// vsdMEventCreate.
int32_t vsdMEventDestroy(MMemMgr mem, vsdMEvent* event) {
  if (event == nullptr) return VSD_ERR_PARAM;
  pthread_cond_destroy(&event->cond);
  pthread_mutex_destroy(&event->mutex);
  MMemFree(mem, event);
  return VSD_OK;
}

int32_t vsdMEventSignal(vsdMEvent* event) {
  if (event == nullptr) return VSD_ERR_PARAM;
  if (pthread_mutex_lock(&event->mutex) != 0) return VSD_ERR_PLANE;
  // Set under the mutex, so the signal cannot fall between a waiter's test and its wait, and one
  // sent before the wait is kept. Two signals before a wait count as one.
  event->signalled = 1;
  const int rc = pthread_cond_signal(&event->cond);
  pthread_mutex_unlock(&event->mutex);
  return rc == 0 ? VSD_OK : VSD_ERR_PLANE;
}

int32_t vsdMEventWait(vsdMEvent* event, int32_t timeout) {
  if (event == nullptr) return VSD_ERR_PARAM;
  if (pthread_mutex_lock(&event->mutex) != 0) return VSD_ERR_PLANE;
  int rc = 0;
  if (timeout == -1) {
    // The flag, not the wake-up, says the event happened.
    while (event->signalled == 0 && rc == 0) rc = pthread_cond_wait(&event->cond, &event->mutex);
  }
  event->signalled = 0;
  pthread_mutex_unlock(&event->mutex);
  return rc == 0 ? VSD_OK : VSD_ERR_PLANE;
}

vsdMThread vsdMThreadCreate(vsdThreadFunc func, void* arg) {
  if (func == nullptr) return 0;
  pthread_t t;
  if (g_vsdPthreadCreate(&t, nullptr, func, arg) != 0) return 0;
  return static_cast<vsdMThread>(t);
}

int32_t vsdMThreadExit(vsdMThread thread) { return vsdMThreadDestory(thread); }

// Joins the thread, and so blocks until its function has returned.
int32_t vsdMThreadDestory(vsdMThread thread) {
  if (thread != 0) pthread_join(static_cast<pthread_t>(thread), nullptr);
  return VSD_OK;
}

void vsdMSleep(int32_t seconds) {
  if (seconds <= 0) {
    sched_yield();
  } else {
    sleep(static_cast<unsigned>(seconds));
  }
}

}  // extern "C"
