// Makeup worker pool on POSIX threads: two workers, each sleeping on its own
// auto-reset event, hand out the jobs of a run by a shared index under the pool lock.
// The pool lock also carries a condition on which the pool's owner waits for worker
// state changes (started, idle, ended) instead of polling.
#include "vfm_workers.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "vfm_types.h"
#include "vfm_workers_seam.h"

namespace {

// The record keeps its memory manager so that vfmMLockDestroy can free it from the handle alone.
// In a pool this one mutex guards both the shared job index and the workers' state words, and the
// condition is paired with the state words only; handing out a job does not broadcast.
struct LockRecord {
  MMemMgr hMem;
  pthread_mutex_t mutex;
  pthread_cond_t changed;  // broadcast whenever a worker state changes
};

// The flag holds the signal, because a condition variable forgets a wake-up that nobody is waiting
// for. A signal sent before the wait is therefore still seen, and several signals before one wait
// count as one.
struct EventRecord {
  pthread_mutex_t mutex;
  pthread_cond_t cond;
  int32_t signalled;
};

struct ThreadRecord {
  pthread_t thread;
};

// Number of thread creations still allowed; a negative value means no limit. With 1, the first
// vfmMThreadCreate succeeds and leaves 0, and later calls return null until a new value is stored.
std::atomic<int32_t> g_threadCreateBudget{-1};

LockRecord* asLock(VfmLockHandle h) { return static_cast<LockRecord*>(h); }

// The change and the broadcast happen under the same mutex that waitStateBits holds while testing,
// so a waiter cannot miss a change between its test and its sleep.
void setState(ThreadWorker* w, int32_t state) {
  LockRecord* lock = asLock(w->lock);
  pthread_mutex_lock(&lock->mutex);
  w->state = state;
  pthread_cond_broadcast(&lock->changed);
  pthread_mutex_unlock(&lock->mutex);
}

int32_t readState(ThreadWorker* w) {
  LockRecord* lock = asLock(w->lock);
  pthread_mutex_lock(&lock->mutex);
  const int32_t state = w->state;
  pthread_mutex_unlock(&lock->mutex);
  return state;
}

// Returns as soon as one of the given bits is set, so a caller can accept several states at once.
// The wait has no time limit.
void waitStateBits(ThreadWorker* w, int32_t bits) {
  LockRecord* lock = asLock(w->lock);
  pthread_mutex_lock(&lock->mutex);
  while ((w->state & bits) == 0) pthread_cond_wait(&lock->changed, &lock->mutex);
  pthread_mutex_unlock(&lock->mutex);
}

// A worker reports STARTED, then sleeps until its event is signalled. The state it reads on waking
// decides what follows: CREATED means quit, anything else means take jobs until the run is
// exhausted, report IDLE and sleep again.
void* vfmWorkerProc(void* arg) {
  auto* w = static_cast<ThreadWorker*>(arg);
  setState(w, VFM_WORKER_STARTED);
  for (;;) {
    vfmMEventWait(w->event, -1);
    if (readState(w) == VFM_WORKER_CREATED) break;
    for (;;) {
      LockRecord* lock = asLock(w->lock);
      pthread_mutex_lock(&lock->mutex);
      // Reading the index, picking the job and advancing the index form one step under the lock,
      // so no two workers get the same job. For 3 jobs the index goes 0, 1, 2, 3, and a worker
      // that reads 3 stops.
      const int32_t i = *w->nextJob;
      if (i >= w->jobCount) {
        pthread_mutex_unlock(&lock->mutex);
        break;
      }
      const VfmJobFunc fn = w->jobFuncs[w->stride * i];
      // A null entry ends the run early. The index is left on it, so the other worker stops at the
      // same entry instead of going on to later jobs.
      if (fn == nullptr) {
        pthread_mutex_unlock(&lock->mutex);
        break;
      }
      void* jobArg = w->jobArgs ? w->jobArgs[i] : nullptr;
      *w->nextJob = i + 1;
      pthread_mutex_unlock(&lock->mutex);
      // The job runs with the lock released; otherwise the jobs would run one at a time and state
      // changes would have to wait for them.
      fn(jobArg);
      // Consume a signal of our own: the point where a quit request is noticed.
      vfmMEventSignal(w->event);
      vfmMEventWait(w->event, -1);
      if (readState(w) == VFM_WORKER_CREATED) {
        setState(w, VFM_WORKER_ENDED);
        return nullptr;
      }
    }
    // By now this worker's last job has returned, which is what lets runJobs treat IDLE as
    // completion.
    setState(w, VFM_WORKER_IDLE);
  }
  setState(w, VFM_WORKER_ENDED);
  return nullptr;
}

// Stops the first `started` workers (their threads run), frees every worker resource,
// the lock and the pool.
void destroyPool(ThreadPool* pool, int32_t started) {
  if (pool->workers) {
    for (int32_t i = 0; i < started; ++i) {
      ThreadWorker* w = &pool->workers[i];
      // Waiting first matters for a thread that has only just been created: its own STARTED could
      // otherwise overwrite the CREATED set below, and the quit request would be lost.
      waitStateBits(w, VFM_WORKER_STARTED | VFM_WORKER_IDLE);
      setState(w, VFM_WORKER_CREATED);
      vfmMEventSignal(w->event);
    }
    for (int32_t i = 0; i < pool->workerCount; ++i) {
      ThreadWorker* w = &pool->workers[i];
      if (i < started) {
        waitStateBits(w, VFM_WORKER_ENDED);
        // Joining before the event, the worker array and the lock are released is required: after
        // ENDED becomes visible the thread may still be leaving setState, which uses the lock.
        vfmMThreadDestory(w->thread);
      }
      if (w->event) vfmMEventDestroy(pool->hMem, w->event);
    }
    MMemFree(pool->hMem, pool->workers);
  }
  vfmMLockDestroy(pool->lock);
  MMemFree(pool->hMem, pool);
}

// Job i calls funcs[stride * i], so stride 0 repeats one function for every argument and stride 1
// walks a table. The call blocks until all workers are idle. A run owns nextJob and the workers'
// job fields until then, so runs on one pool must not overlap.
int32_t runJobs(ThreadPool* pool, const VfmJobFunc* funcs, int32_t stride, void* const* args,
                int32_t count) {
  if (pool == nullptr || pool->workers == nullptr) {
    // Without a pool the jobs run here, in order.
    for (int32_t i = 0; i < count; ++i) {
      const VfmJobFunc fn = funcs[stride * i];
      if (fn == nullptr) break;
      fn(args ? args[i] : nullptr);
    }
    return VFM_OK;
  }
  LockRecord* lock = asLock(pool->lock);
  pthread_mutex_lock(&lock->mutex);
  // The index is reset before the first worker is signalled, since that worker may take jobs while
  // the others are still being set up.
  pool->nextJob = 0;
  pthread_mutex_unlock(&lock->mutex);
  for (int32_t i = 0; i < pool->workerCount; ++i) {
    ThreadWorker* w = &pool->workers[i];
    pthread_mutex_lock(&lock->mutex);
    w->stride = stride;
    w->jobCount = count;
    w->lock = pool->lock;
    w->jobFuncs = funcs;
    w->jobArgs = args;
    w->nextJob = &pool->nextJob;
    // BUSY replaces the old IDLE before the signal. Set later, it could overwrite the IDLE of a
    // worker that had already finished, or the final wait could accept the IDLE of the previous
    // run.
    w->state = VFM_WORKER_BUSY;
    pthread_mutex_unlock(&lock->mutex);
    vfmMEventSignal(w->event);
  }
  for (int32_t i = 0; i < pool->workerCount; ++i) waitStateBits(&pool->workers[i], VFM_WORKER_IDLE);
  return VFM_OK;
}

}  // namespace

void vfmWorkersFailThreadCreateAfter(int32_t okCount) { g_threadCreateBudget.store(okCount); }

extern "C" {

int32_t vfmThread_GetCounts(void) { return 2; }

// The handle stays null unless the whole pool comes up. On success each worker is IDLE and asleep
// on its event.
int32_t vfmThread_Init_Common(MMemMgr hMem, void** phPool) {
  if (phPool == nullptr) return VFM_ERR_ARG;
  *phPool = nullptr;
  auto* pool = static_cast<ThreadPool*>(MMemAlloc(hMem, sizeof(ThreadPool)));
  if (pool == nullptr) return VFM_ERR_NOMEM;
  MMemSet(pool, 0, sizeof(ThreadPool));
  pool->workerCount = vfmThread_GetCounts();
  pool->hMem = hMem;
  const int32_t res = vfmMLockInit(hMem, &pool->lock);
  if (res != VFM_OK) {
    MMemFree(hMem, pool);
    return res;
  }
  const uint32_t bytes = sizeof(ThreadWorker) * static_cast<uint32_t>(pool->workerCount);
  pool->workers = static_cast<ThreadWorker*>(MMemAlloc(hMem, bytes));
  if (pool->workers == nullptr) {
    destroyPool(pool, 0);
    return VFM_ERR_NOMEM;
  }
  // Zeroing gives workers not yet reached a null event, which destroyPool relies on when setup
  // stops halfway.
  MMemSet(pool->workers, 0, bytes);
  for (int32_t i = 0; i < pool->workerCount; ++i) {
    ThreadWorker* w = &pool->workers[i];
    w->event = vfmMEventCreate(hMem);
    w->state = VFM_WORKER_CREATED;
    w->index = i;
    w->lock = pool->lock;
    w->nextJob = &pool->nextJob;
    // The thread is created last because it uses the worker's lock and event as soon as it runs.
    if (w->event) w->thread = vfmMThreadCreate(vfmWorkerProc, w);
    if (w->event == nullptr || w->thread == nullptr) {
      // Worker i has no running thread here, so only the i workers before it are stopped and
      // joined; its event, if created, is still freed.
      destroyPool(pool, i);
      return VFM_ERR_NOMEM;
    }
  }
  for (int32_t i = 0; i < pool->workerCount; ++i) {
    ThreadWorker* w = &pool->workers[i];
    // IDLE may be written only after STARTED has been seen, or a slow thread's STARTED could
    // replace it.
    waitStateBits(w, VFM_WORKER_STARTED);
    setState(w, VFM_WORKER_IDLE);
  }
  *phPool = pool;
  return VFM_OK;
}

int32_t vfmThread_Init(MMemMgr hMem, void** phPool) { return vfmThread_Init_Common(hMem, phPool); }

int32_t vfmThread_UnInit_Common(void* hPool) {
  auto* pool = static_cast<ThreadPool*>(hPool);
  if (pool == nullptr) return VFM_OK;
  destroyPool(pool, pool->workerCount);
  return VFM_OK;
}

int32_t vfmThread_UnInit(void* hPool) { return vfmThread_UnInit_Common(hPool); }

// The one-entry table lives on this stack frame while the workers read it; that holds because
// runJobs returns only after they are idle. A null func runs no job and still gives VFM_OK.
int32_t vfmDoWork_Parallel_Common(void* hPool, VfmJobFunc func, void* const* args, int32_t count) {
  const VfmJobFunc table[1] = {func};
  return runJobs(static_cast<ThreadPool*>(hPool), table, 0, args, count);
}

int32_t vfmDoWork_Parallel(void* hPool, VfmJobFunc func, void* const* args, int32_t count) {
  return vfmDoWork_Parallel_Common(hPool, func, args, count);
}

int32_t vfmDoWorkEx_Parallel_Common(void* hPool, const VfmJobFunc* funcs, void* const* args,
                                    int32_t count) {
  if (funcs == nullptr) return VFM_ERR_ARG;
  return runJobs(static_cast<ThreadPool*>(hPool), funcs, 1, args, count);
}

int32_t vfmMLockInit(MMemMgr hMem, VfmLockHandle* phLock) {
  if (phLock == nullptr) return VFM_ERR_ARG;
  *phLock = nullptr;
  auto* rec = static_cast<LockRecord*>(MMemAlloc(hMem, sizeof(LockRecord)));
  if (rec == nullptr) return VFM_ERR_NOMEM;
  rec->hMem = hMem;
  if (pthread_mutex_init(&rec->mutex, nullptr) != 0) {
    MMemFree(hMem, rec);
    return -1;
  }
  if (pthread_cond_init(&rec->changed, nullptr) != 0) {
    pthread_mutex_destroy(&rec->mutex);
    MMemFree(hMem, rec);
    return -1;
  }
  *phLock = rec;
  return VFM_OK;
}

int32_t vfmMLock(VfmLockHandle hLock) {
  if (hLock == nullptr) return -1;
  return pthread_mutex_lock(&asLock(hLock)->mutex) == 0 ? 0 : -1;
}

int32_t vfmMUnLock(VfmLockHandle hLock) {
  if (hLock == nullptr) return -1;
  return pthread_mutex_unlock(&asLock(hLock)->mutex) == 0 ? 0 : -1;
}

int32_t vfmMLockDestroy(VfmLockHandle hLock) {
  LockRecord* rec = asLock(hLock);
  if (rec == nullptr) return VFM_OK;
  pthread_cond_destroy(&rec->changed);
  pthread_mutex_destroy(&rec->mutex);
  MMemFree(rec->hMem, rec);
  return VFM_OK;
}

VfmEventHandle vfmMEventCreate(MMemMgr hMem) {
  auto* ev = static_cast<EventRecord*>(MMemAlloc(hMem, sizeof(EventRecord)));
  if (ev == nullptr) return nullptr;
  if (pthread_mutex_init(&ev->mutex, nullptr) != 0) {
    MMemFree(hMem, ev);
    return nullptr;
  }
  if (pthread_cond_init(&ev->cond, nullptr) != 0) {
    pthread_mutex_destroy(&ev->mutex);
    MMemFree(hMem, ev);
    return nullptr;
  }
  ev->signalled = 0;
  return ev;
}

int32_t vfmMEventSignal(VfmEventHandle hEvent) {
  auto* ev = static_cast<EventRecord*>(hEvent);
  if (ev == nullptr) return -2;
  if (pthread_mutex_lock(&ev->mutex) != 0) return -1;
  ev->signalled = 1;
  const int rc = pthread_cond_signal(&ev->cond);
  pthread_mutex_unlock(&ev->mutex);
  return rc == 0 ? 0 : -1;
}

// A successful wait clears the flag, so one signal releases one wait and the next wait needs a new
// signal.
int32_t vfmMEventWait(VfmEventHandle hEvent, int32_t timeout) {
  auto* ev = static_cast<EventRecord*>(hEvent);
  if (ev == nullptr) return -2;
  if (pthread_mutex_lock(&ev->mutex) != 0) return -1;
  int rc = 0;
  if (timeout == -1) {
    // Spurious wake-ups must not pass for a signal.
    while (ev->signalled == 0 && rc == 0) rc = pthread_cond_wait(&ev->cond, &ev->mutex);
  }
  ev->signalled = 0;
  pthread_mutex_unlock(&ev->mutex);
  return rc == 0 ? 0 : -1;
}

// Unlike the lock, the event does not remember its memory manager, so the caller must pass the one
// given to vfmMEventCreate.
int32_t vfmMEventDestroy(MMemMgr hMem, VfmEventHandle hEvent) {
  auto* ev = static_cast<EventRecord*>(hEvent);
  if (ev == nullptr) return -2;
  pthread_cond_destroy(&ev->cond);
  pthread_mutex_destroy(&ev->mutex);
  MMemFree(hMem, ev);
  return VFM_OK;
}

VfmThreadHandle vfmMThreadCreate(VfmThreadProc proc, void* arg) {
  if (proc == nullptr) return nullptr;
  int32_t budget = g_threadCreateBudget.load();
  // A failed exchange reloads budget, so the loop retries with the current value. On success
  // budget keeps the value from before the decrement, so taking the last unit leaves 1 here and
  // passes the zero test below.
  while (budget > 0 && !g_threadCreateBudget.compare_exchange_weak(budget, budget - 1)) {
  }
  if (budget == 0) return nullptr;
  auto* rec = static_cast<ThreadRecord*>(std::malloc(sizeof(ThreadRecord)));
  if (rec == nullptr) return nullptr;
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) {
    std::free(rec);
    return nullptr;
  }
  // The real-time request is kept in the attributes; scheduling stays inherited, so
  // the workers run with the creator's policy where real-time is not granted.
  pthread_attr_setschedpolicy(&attr, SCHED_RR);
  int policy = SCHED_OTHER;
  pthread_attr_getschedpolicy(&attr, &policy);
  if (policy != SCHED_RR) std::printf("[ERROR]Schedpolicy:not SCHED_RR!!\n");
  sched_param param{};
  // The priority range depends on the policy, so the maximum is asked for the policy the
  // attributes really hold.
  param.sched_priority = sched_get_priority_max(policy);
  pthread_attr_setschedparam(&attr, &param);
  const int rc = pthread_create(&rec->thread, &attr, proc, arg);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::free(rec);
    return nullptr;
  }
  return rec;
}

int32_t vfmMThreadExit(VfmThreadHandle hThread) { return vfmMThreadDestory(hThread); }

// Joins, so it blocks until the thread procedure returns; it does not ask the thread to stop. The
// handle is freed and must not be used again.
int32_t vfmMThreadDestory(VfmThreadHandle hThread) {
  auto* rec = static_cast<ThreadRecord*>(hThread);
  if (rec == nullptr) return 0;
  pthread_join(rec->thread, nullptr);
  std::free(rec);
  return 0;
}

int32_t vfmMSleep(uint32_t seconds) {
  if (seconds != 0) sleep(seconds);
  return 0;
}

}  // extern "C"
