/*
 * Runs a batch of jobs on four threads and blocks the caller until the batch is done, using small
 * lock, event and thread wrappers over pthreads. WorkExecute fills in the workers, marks them
 * working and raises their events; they draw job numbers from one shared counter under the list
 * lock and turn idle when none is left, which the caller polls for. The calling thread runs no job
 * itself. Counter and job fields belong to the pool, so calls on one pool must not overlap.
 */
#include "rt31_threadpool.h"

#include <sched.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <new>

#include "rt31_types.h"
#include "rt31_mem.h"

static_assert(sizeof(pthread_t) <= sizeof(RT31MThreadHandle), "thread id fits the handle");

namespace {

// Worker states; single bits, so testing a bit and comparing mean the same.
enum : uint32_t {
  kStarted = 1,
  kIdle = 2,
  kWorking = 4,
  kStopping = 8,  // also: created, thread not running yet
  kFinished = 16,
};

constexpr int32_t kWorkerCount = 4;

struct Lock {
  MMemMgr mgr;
  pthread_mutex_t mutex;
};

// An auto-reset flag: signals given before a wait are kept but merge into one, and the wait that
// returns clears it.
struct Event {
  pthread_mutex_t mutex;
  pthread_cond_t cond;
  int32_t signalled;
};

// WorkExecute writes the job fields while the worker is idle and raises the event afterwards, so
// ThreadRun reads them once it has woken.
struct Worker {
  std::atomic<uint32_t> state;
  RT31MEventHandle event;
  int32_t index;
  const RT31WorkFunc* functions;
  int32_t stride;  // 0: one function for all jobs, 1: one per job
  void* const* arguments;
  int32_t count;
  int32_t* nextJob;
  RT31MLockHandle listLock;
  RT31MThreadHandle thread;
};

std::atomic<RT31ThreadCreateFn> g_createFn{nullptr};

void* ThreadRun(void* p) {
  auto* w = static_cast<Worker*>(p);
  w->state.store(kStarted);
  for (;;) {
    RT31MEventWait(w->event, -1);
    if (w->state.load() == kStopping) {
      w->state.store(kFinished);
      return nullptr;
    }
    for (;;) {
      // Reading the counter and moving it on under one lock hold gives each job number to one
      // worker. With count 2, a worker that finds the counter at 2 leaves the batch.
      RT31MLock(w->listLock);
      const int32_t j = *w->nextJob;
      if (j >= w->count) {
        RT31MUnLock(w->listLock);
        break;
      }
      // With stride 0 the index stays 0, so job 3 still runs functions[0]; with stride 1 it runs
      // functions[3].
      RT31WorkFunc fn = w->functions[w->stride * j];
      void* arg = w->arguments ? w->arguments[j] : nullptr;
      *w->nextJob = j + 1;
      RT31MUnLock(w->listLock);
      if (!fn) break;
      fn(arg);
      // Sets the worker's own event so that the next wait returns at once; in mid-batch nobody
      // else signals it.
      RT31MEventSignal(w->event);
      RT31MEventWait(w->event, -1);
      if (w->state.load() == kStopping) {
        w->state.store(kFinished);
        return nullptr;
      }
    }
    RT31MLock(w->listLock);
    w->state.store(kIdle);
    RT31MUnLock(w->listLock);
  }
}

// Compares for one exact state, so it suits states the worker cannot leave by itself. After
// kStarted, for example, the thread blocks on its event until another thread signals it.
void WaitForState(const Worker& w, uint32_t state) {
  while (w.state.load() != state) RT31MSleep(0);
}

// Stops the workers that have a running thread, joins them and destroys every
// worker's event. Threads still starting are awaited first.
void StopWorkers(ThreadPool pool);

}  // namespace

struct RT31ThreadPoolRec {
  Worker* workers;
  int32_t workerCount;
  int32_t nextJob;
  MMemMgr mgr;
  RT31MLockHandle listLock;
};

namespace {

void StopWorkers(ThreadPool pool) {
  for (int32_t i = 0; i < pool->workerCount; ++i) {
    Worker& w = pool->workers[i];
    if (!w.thread) continue;
    // A batch in progress is allowed to finish first. All threads are signalled in this loop
    // before the next one joins any, so they can end side by side.
    WaitForState(w, kIdle);
    w.state.store(kStopping);
    RT31MEventSignal(w.event);
  }
  for (int32_t i = 0; i < pool->workerCount; ++i) {
    Worker& w = pool->workers[i];
    if (w.thread) {
      WaitForState(w, kFinished);
      RT31MThreadDestory(w.thread);
      w.thread = 0;
    }
    if (w.event) RT31MEventDestroy(pool->mgr, w.event);
    w.event = nullptr;
  }
}

void FreeWorkers(ThreadPool pool) {
  if (!pool->workers) return;
  for (int32_t i = 0; i < pool->workerCount; ++i) pool->workers[i].~Worker();
  RT31JMemFree(pool->mgr, pool->workers);
  pool->workers = nullptr;
  pool->workerCount = 0;
}

void WorkExecute(ThreadPool pool, const RT31WorkFunc* functions, int32_t stride,
                 void* const* arguments, int32_t count) {
  if (!pool) return;
  // Reset before the first signal, as a worker may draw a job as soon as it is woken.
  pool->nextJob = 0;
  // A pool whose setup failed has no workers: the call returns with no job run.
  if (pool->workerCount <= 0 || !pool->workers) return;
  for (int32_t i = 0; i < pool->workerCount; ++i) {
    Worker& w = pool->workers[i];
    w.stride = stride;
    w.count = count;
    w.functions = functions;
    w.arguments = arguments;
    w.nextJob = &pool->nextJob;
    w.listLock = pool->listLock;
    // Set before the signal; otherwise the loop below could take the kIdle of the last batch for
    // the end of this one.
    w.state.store(kWorking);
    RT31MEventSignal(w.event);
  }
  // Returning before all workers are idle would leave them reading functions and arguments, which
  // belong to the caller.
  for (int32_t i = 0; i < pool->workerCount; ++i) {
    for (;;) {
      RT31MLock(pool->listLock);
      const uint32_t s = pool->workers[i].state.load();
      RT31MUnLock(pool->listLock);
      if (s == kIdle) break;
      RT31MSleep(0);
    }
  }
}

}  // namespace

int32_t RT31Thread_GetCounts(void) { return kWorkerCount; }

// Except when the pool record itself cannot be allocated, *phPool is set even on failure, and that
// pool still has to be released with RT31Thread_UnInit.
int32_t RT31Thread_Init(MMemMgr hMemMgr, ThreadPool* phPool) {
  auto* raw = RT31JMemAlloc(hMemMgr, sizeof(RT31ThreadPoolRec));
  if (!raw) {
    *phPool = nullptr;
    return RT31_ERR_NO_MEMORY;
  }
  RT31JMemSet(raw, 0, sizeof(RT31ThreadPoolRec));
  ThreadPool pool = new (raw) RT31ThreadPoolRec{};
  pool->mgr = hMemMgr;
  int32_t res = RT31MLockInit(hMemMgr, &pool->listLock);
  if (res != 0) {
    *phPool = pool;
    return res;
  }
  const int32_t n = RT31Thread_GetCounts();
  auto* array = RT31JMemAlloc(hMemMgr, sizeof(Worker) * n);
  if (!array) {
    *phPool = pool;
    return RT31_ERR_NO_MEMORY;
  }
  RT31JMemSet(array, 0, sizeof(Worker) * n);
  pool->workers = static_cast<Worker*>(array);
  for (int32_t i = 0; i < n; ++i) new (&pool->workers[i]) Worker{};
  pool->workerCount = n;

  // A worker without an event or a thread would never turn idle: give up the whole
  // pool rather than wait for it, leaving one without workers.
  bool ok = true;
  for (int32_t i = 0; i < n && ok; ++i) {
    Worker& w = pool->workers[i];
    w.event = RT31MEventCreate(hMemMgr);
    // Stored before the thread starts: set later, it could overwrite the thread's kStarted and the
    // wait below would never end.
    w.state.store(kStopping);
    w.index = i;
    w.nextJob = &pool->nextJob;
    w.listLock = pool->listLock;
    if (!w.event) {
      ok = false;
      break;
    }
    w.thread = RT31MThreadCreate(ThreadRun, &w);
    if (!w.thread) ok = false;
  }
  for (int32_t i = 0; i < n; ++i) {
    Worker& w = pool->workers[i];
    if (!w.thread) continue;
    // Threads that did start are brought to kIdle even after a failure, because StopWorkers waits
    // for that state.
    WaitForState(w, kStarted);
    w.state.store(kIdle);
  }
  if (!ok) {
    StopWorkers(pool);
    FreeWorkers(pool);
    *phPool = pool;
    return RT31_ERR_NO_MEMORY;
  }
  *phPool = pool;
  return 0;
}

int32_t RT31Thread_Init_Common(MMemMgr hMemMgr, ThreadPool* phPool) {
  return RT31Thread_Init(hMemMgr, phPool);
}

void RT31Thread_UnInit(ThreadPool hPool) {
  if (!hPool) return;
  if (hPool->workers) StopWorkers(hPool);
  // The workers use this lock, so it goes after they have been joined. It is null if its creation
  // failed, which RT31MLockDestroy accepts.
  RT31MLockDestroy(hPool->listLock);
  hPool->listLock = nullptr;
  FreeWorkers(hPool);
  MMemMgr mgr = hPool->mgr;
  hPool->~RT31ThreadPoolRec();
  RT31JMemFree(mgr, hPool);
}

void RT31Thread_UnInit_Common(ThreadPool hPool) { RT31Thread_UnInit(hPool); }

void RT31DoWork_Parallel_Common(ThreadPool hPool, RT31WorkFunc fn, void* const* ppArgs,
                                int32_t count) {
  // A one-entry table on the stack is enough: WorkExecute does not return while a worker may still
  // read it.
  const RT31WorkFunc table[1] = {fn};
  WorkExecute(hPool, table, 0, ppArgs, count);
}

void RT31DoWork_Parallel(ThreadPool hPool, RT31WorkFunc fn, void* const* ppArgs, int32_t count) {
  RT31DoWork_Parallel_Common(hPool, fn, ppArgs, count);
}

void RT31DoWorkEx_Parallel_Common(ThreadPool hPool, const RT31WorkFunc* pFns,
                                  void* const* ppArgs, int32_t count) {
  WorkExecute(hPool, pFns, 1, ppArgs, count);
}

// ---- Lock -------------------------------------------------------------------

int32_t RT31MLockInit(MMemMgr hMemMgr, RT31MLockHandle* phLock) {
  auto* lock = static_cast<Lock*>(RT31JMemAlloc(hMemMgr, sizeof(Lock)));
  if (!lock) {
    *phLock = nullptr;
    return RT31_ERR_NO_MEMORY;
  }
  RT31JMemSet(lock, 0, sizeof(Lock));
  // The lock keeps its memory manager, so destroying it needs the handle alone; an event does not
  // and must be given the manager it was created with.
  lock->mgr = hMemMgr;
  if (pthread_mutex_init(&lock->mutex, nullptr) != 0) {
    RT31JMemFree(hMemMgr, lock);
    *phLock = nullptr;
    return RT31_ERR_NO_MEMORY;
  }
  *phLock = lock;
  return 0;
}

int32_t RT31MLockDestroy(RT31MLockHandle hLock) {
  if (!hLock) return 0;
  auto* lock = static_cast<Lock*>(hLock);
  pthread_mutex_destroy(&lock->mutex);
  RT31JMemFree(lock->mgr, lock);
  return 0;
}

int32_t RT31MLock(RT31MLockHandle hLock) {
  if (!hLock) return RT31_ERR_SYNC;
  return pthread_mutex_lock(&static_cast<Lock*>(hLock)->mutex) == 0 ? 0 : RT31_ERR_SYNC;
}

int32_t RT31MUnLock(RT31MLockHandle hLock) {
  if (!hLock) return RT31_ERR_SYNC;
  return pthread_mutex_unlock(&static_cast<Lock*>(hLock)->mutex) == 0 ? 0 : RT31_ERR_SYNC;
}

// ---- Event ------------------------------------------------------------------

RT31MEventHandle RT31MEventCreate(MMemMgr hMemMgr) {
  auto* ev = static_cast<Event*>(MMemAlloc(hMemMgr, sizeof(Event)));
  if (!ev) return nullptr;
  if (pthread_mutex_init(&ev->mutex, nullptr) != 0) {
    MMemFree(hMemMgr, ev);
    return nullptr;
  }
  if (pthread_cond_init(&ev->cond, nullptr) != 0) {
    pthread_mutex_destroy(&ev->mutex);
    MMemFree(hMemMgr, ev);
    return nullptr;
  }
  ev->signalled = 0;
  return ev;
}

int32_t RT31MEventDestroy(MMemMgr hMemMgr, RT31MEventHandle hEvent) {
  if (!hEvent) return RT31_ERR_PARAM;
  auto* ev = static_cast<Event*>(hEvent);
  pthread_cond_destroy(&ev->cond);
  pthread_mutex_destroy(&ev->mutex);
  MMemFree(hMemMgr, ev);
  return 0;
}

int32_t RT31MEventSignal(RT31MEventHandle hEvent) {
  if (!hEvent) return RT31_ERR_PARAM;
  auto* ev = static_cast<Event*>(hEvent);
  if (pthread_mutex_lock(&ev->mutex) != 0) return RT31_ERR_SYNC;
  ev->signalled = 1;
  const int rc = pthread_cond_signal(&ev->cond);
  pthread_mutex_unlock(&ev->mutex);
  return rc == 0 ? 0 : RT31_ERR_SYNC;
}

int32_t RT31MEventWait(RT31MEventHandle hEvent, int32_t timeout) {
  if (!hEvent) return RT31_ERR_PARAM;
  auto* ev = static_cast<Event*>(hEvent);
  if (pthread_mutex_lock(&ev->mutex) != 0) return RT31_ERR_SYNC;
  int rc = 0;
  // The flag is the predicate: a wake-up without a signal waits again.
  if (timeout == -1) {
    while (!ev->signalled && rc == 0) rc = pthread_cond_wait(&ev->cond, &ev->mutex);
  }
  ev->signalled = 0;
  if (pthread_mutex_unlock(&ev->mutex) != 0) rc = -1;
  return rc == 0 ? 0 : RT31_ERR_SYNC;
}

// ---- Thread -----------------------------------------------------------------

void RT31MThreadSetCreateFn(RT31ThreadCreateFn fn) { g_createFn.store(fn); }

RT31MThreadHandle RT31MThreadCreate(void* (*start)(void*), void* arg) {
  if (!start) return 0;
  RT31ThreadCreateFn create = g_createFn.load();
  if (!create) create = pthread_create;

  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return 0;
  // Without explicit scheduling the thread would inherit its creator's policy and the policy and
  // priority set below would be ignored.
  pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED);
  pthread_attr_setschedpolicy(&attr, SCHED_RR);
  int policy = SCHED_OTHER;
  pthread_attr_getschedpolicy(&attr, &policy);
  if (policy != SCHED_RR) printf("[ERROR]Schedpolicy:not SCHED_RR!!\n");
  sched_param param{};
  param.sched_priority = sched_get_priority_max(policy);
  pthread_attr_setschedparam(&attr, &param);

  pthread_t thread{};
  int rc = create(&thread, &attr, start, arg);
  pthread_attr_destroy(&attr);
  // Normal users may not ask for real-time scheduling: run at default priority.
  if (rc == EPERM) rc = create(&thread, nullptr, start, arg);
  if (rc != 0) return 0;
  return static_cast<RT31MThreadHandle>(thread);
}

// Joins the thread instead of ending it: the call blocks until the start function has returned.
int32_t RT31MThreadExit(RT31MThreadHandle hThread) {
  if (!hThread) return 0;
  pthread_join(static_cast<pthread_t>(hThread), nullptr);
  return 0;
}

int32_t RT31MThreadDestory(RT31MThreadHandle hThread) { return RT31MThreadExit(hThread); }

// Zero gives up the processor without a fixed delay, which the pool's polling loops use; other
// values are whole seconds.
void RT31MSleep(uint32_t seconds) {
  if (seconds == 0) {
    sched_yield();
    return;
  }
  sleep(seconds);
}
