/*
 * Runs tasks on a fixed set of pthread workers, and can switch offline CPU cores on and later put
 * their states back. mcvAddTask puts a record in a ring under task_mutex; a worker takes the
 * oldest, runs it unlocked, then under done_mutex moves its id from the outstanding set to the
 * finished ring, where mcvWaitTask claims it. Releasing the pool stops and joins the workers
 * before freeing memory, so no call may use the pool afterwards.
 */
#include "mcv_taskpool.h"

#include <stdio.h>
#include <stdlib.h>

#include "mcv_platform.h"
#include "mcv_taskpool_internal.h"

namespace {

// Keeps each id within a non-negative int32_t, leaving negative results of mcvAddTask for error
// codes.
constexpr uint32_t kMaxTaskId = 0x7FFFFFFE;

// Clamps to 0 .. MCV_MAX_CORES, as results bound indexes into 16-entry arrays: -1 gives 0, 32
// gives 16.
uint32_t ClampCores(int32_t n) {
  if (n < 0) return 0;
  return n > MCV_MAX_CORES ? uint32_t{MCV_MAX_CORES} : static_cast<uint32_t>(n);
}

// Outstanding-id set, done mutex held.
void OutstandingAdd(mcvParallelEngine* pool, uint32_t id) {
  // Fits without a check: an add needs a free ring slot, so at most 31 queued and 16 running ids
  // precede this one, making 48.
  pool->outstanding[pool->outstanding_count++] = id;
}

// Fills the hole with the last entry, so order is not kept: removing 5 from {5, 6, 7} leaves {7,
// 6}.
bool OutstandingRemove(mcvParallelEngine* pool, uint32_t id) {
  for (uint32_t i = 0; i < pool->outstanding_count; ++i) {
    if (pool->outstanding[i] == id) {
      pool->outstanding[i] = pool->outstanding[--pool->outstanding_count];
      return true;
    }
  }
  return false;
}

bool OutstandingHas(const mcvParallelEngine* pool, uint32_t id) {
  for (uint32_t i = 0; i < pool->outstanding_count; ++i) {
    if (pool->outstanding[i] == id) return true;
  }
  return false;
}

void* mcvTaskWorker(void* arg) {
  mcvParallelEngine* pool = static_cast<mcvWorkerRecord*>(arg)->pool;
  pthread_mutex_lock(&pool->task_mutex);
  for (;;) {
    // Tested in a loop because another worker may have taken the task before this one wakes.
    while (pool->task_count == 0) {
      if (pool->stop) {
        pthread_mutex_unlock(&pool->task_mutex);
        return nullptr;
      }
      pthread_cond_wait(&pool->task_cond, &pool->task_mutex);
    }
    // Stop wins over queued work: tasks still in the ring are left unrun.
    if (pool->stop) {
      pthread_mutex_unlock(&pool->task_mutex);
      return nullptr;
    }
    // Copied because mcvAddTask may reuse the slot once the mutex is released.
    const mcvTaskRecord task = pool->tasks[pool->task_head];
    pool->task_head = (pool->task_head + 1) % MCV_TASK_RING;
    pool->task_count--;
    pthread_mutex_unlock(&pool->task_mutex);

    task.fn(task.arg);

    pthread_mutex_lock(&pool->done_mutex);
    // Leaving the set and entering the ring share one hold of done_mutex, so a waiter cannot look
    // in between and take the id for unknown.
    OutstandingRemove(pool, task.id);
    // With 32 finished ids unclaimed there is no room: the task has run, but a wait for its id
    // gives MCV_TASK_UNKNOWN_ID.
    if (pool->done_count < MCV_TASK_RING) {
      pool->done[(pool->done_head + pool->done_count) % MCV_TASK_RING] = task.id;
      pool->done_count++;
    } else {
      puts("Task lost");
    }
    pthread_mutex_unlock(&pool->done_mutex);
    // Broadcast rather than signal: a waiter for a lost id must also wake to see
    // that its id is gone.
    pthread_cond_broadcast(&pool->done_cond);
    pthread_mutex_lock(&pool->task_mutex);
  }
}

// Joins the first `started` threads, which waits for their running tasks. The flag is raised under
// task_mutex so that a worker cannot test it, miss the broadcast and then sleep for good.
void StopAndJoin(mcvParallelEngine* pool, uint32_t started) {
  pthread_mutex_lock(&pool->task_mutex);
  pool->stop = 1;
  pthread_mutex_unlock(&pool->task_mutex);
  pthread_cond_broadcast(&pool->task_cond);
  for (uint32_t i = 0; i < started; ++i) pthread_join(pool->threads[i], nullptr);
}

// Workers must be joined first, since their mutexes are destroyed here. The record goes last
// because the worker table is read from it.
void ReleasePool(mcvParallelEngine* pool) {
  const MMemMgr mgr = pool->mgr;
  mcvMemFree(mgr, pool->threads);
  pthread_mutex_destroy(&pool->task_mutex);
  pthread_mutex_destroy(&pool->done_mutex);
  pthread_cond_destroy(&pool->task_cond);
  pthread_cond_destroy(&pool->done_cond);
  for (uint32_t i = 0; i < MCV_MAX_WORKERS; ++i) mcvMemFree(mgr, pool->workers[i]);
  mcvMemFree(mgr, pool);
}

// Reads the hot-plug state of cores 0..count-1; false when any file fails.
bool ReadCoreStates(uint32_t count, uint32_t* states) {
  for (uint32_t i = 0; i < count; ++i) {
    FILE* f = mcvPlatformOpenCpuOnline(static_cast<int32_t>(i), "rt");
    if (!f) return false;
    const int c = fgetc(f);
    fclose(f);
    if (c == EOF) return false;
    states[i] = (c >= '1' && c <= '9') ? 1 : 0;
  }
  return true;
}

bool WriteCoreState(uint32_t core, char state) {
  FILE* f = mcvPlatformOpenCpuOnline(static_cast<int32_t>(core), "wt");
  if (!f) return false;
  const bool written = fputc(state, f) != EOF;
  // The close result counts too, since a buffered character may reach the file only then.
  return (fclose(f) == 0) && written;
}

}  // namespace

// A null manager means the C heap; free the block with the same manager.
extern "C" void* mcvMemAlloc(MMemMgr mgr, uint32_t size) {
  return mgr ? MMemAlloc(mgr, size) : malloc(size);
}

extern "C" void mcvMemFree(MMemMgr mgr, void* p) {
  if (mgr) {
    MMemFree(mgr, p);
  } else {
    free(p);
  }
}

extern "C" mcvParallelEngine* mcvParallelInit(MMemMgr mgr, uint32_t requested) {
  auto* pool = static_cast<mcvParallelEngine*>(mcvMemAlloc(mgr, sizeof(mcvParallelEngine)));
  if (!pool) return nullptr;
  *pool = mcvParallelEngine{};
  pool->mgr = mgr;
  pool->next_task_id = 0;
  pool->configured_cpus = ClampCores(mcvPlatformProcessorCount(0));
  pool->online_cpus = static_cast<uint32_t>(mcvPlatformProcessorCount(1));

  // Zero follows the online count; other requests are capped by the configured count: with 8
  // configured, 20 gives 8 and 2 gives 2.
  uint32_t workers = requested == 0 ? ClampCores(static_cast<int32_t>(pool->online_cpus))
                     : requested < pool->configured_cpus ? requested
                                                         : pool->configured_cpus;
  // A pool without workers would never finish a task.
  if (workers == 0) workers = 1;

  // Must be ready before the first thread starts, because a worker locks task_mutex at once.
  pthread_mutex_init(&pool->task_mutex, nullptr);
  pthread_mutex_init(&pool->done_mutex, nullptr);
  pthread_cond_init(&pool->task_cond, nullptr);
  pthread_cond_init(&pool->done_cond, nullptr);
  pool->worker_count = workers;

  pool->threads = static_cast<pthread_t*>(mcvMemAlloc(mgr, workers * sizeof(pthread_t)));
  if (!pool->threads) {
    ReleasePool(pool);
    return nullptr;
  }
  for (uint32_t i = 0; i < workers; ++i) {
    auto* rec = static_cast<mcvWorkerRecord*>(mcvMemAlloc(mgr, sizeof(mcvWorkerRecord)));
    if (rec) {
      rec->index = i;
      rec->pool = pool;
      pool->workers[i] = rec;
    }
    if (!rec || mcvPlatformThreadCreate(&pool->threads[i], mcvTaskWorker, rec) != 0) {
      // Exactly i threads are running here, so only those are joined.
      StopAndJoin(pool, i);
      ReleasePool(pool);
      return nullptr;
    }
  }
  return pool;
}

extern "C" int32_t mcvParallelUninit(mcvParallelEngine* pool) {
  if (!pool) return MCV_TASK_NULL_POOL;
  pthread_mutex_lock(&pool->task_mutex);
  if (pool->stop) {
    pthread_mutex_unlock(&pool->task_mutex);
    return MCV_TASK_STOPPING;
  }
  pthread_mutex_unlock(&pool->task_mutex);
  StopAndJoin(pool, pool->worker_count);
  ReleasePool(pool);
  return 0;
}

// Refuses a full ring at once instead of waiting. Only the pointer `arg` is stored, so what it
// points to must last until the task ends.
extern "C" int32_t mcvAddTask(mcvParallelEngine* pool, mcvTaskFunc fn, void* arg) {
  if (!pool) return MCV_TASK_NULL_POOL;
  pthread_mutex_lock(&pool->task_mutex);
  if (pool->task_count >= MCV_TASK_RING) {
    pthread_mutex_unlock(&pool->task_mutex);
    return MCV_TASK_RING_FULL;
  }
  if (pool->next_task_id > kMaxTaskId) pool->next_task_id = 0;
  const uint32_t id = pool->next_task_id++;
  // The next free slot lies task_count places past the oldest, wrapping: head 30 and count 4 give
  // slot 2.
  mcvTaskRecord& slot = pool->tasks[(pool->task_head + pool->task_count) % MCV_TASK_RING];
  slot.id = id;
  slot.arg = arg;
  slot.fn = fn;
  // Recorded before any worker can take the task; only this thread nests the two
  // mutexes (task, then done), so the order cannot deadlock.
  pthread_mutex_lock(&pool->done_mutex);
  OutstandingAdd(pool, id);
  pthread_mutex_unlock(&pool->done_mutex);
  pool->task_count++;
  pthread_mutex_unlock(&pool->task_mutex);
  pthread_cond_broadcast(&pool->task_cond);
  return static_cast<int32_t>(id);
}

// Blocks until the task has finished and claims its id, so a second wait for the same id finds it
// unknown.
extern "C" int32_t mcvWaitTask(mcvParallelEngine* pool, int32_t id) {
  if (!pool) return MCV_TASK_NULL_POOL;
  const uint32_t want = static_cast<uint32_t>(id);
  pthread_mutex_lock(&pool->done_mutex);
  for (;;) {
    for (uint32_t i = 0; i < pool->done_count; ++i) {
      const uint32_t at = (pool->done_head + i) % MCV_TASK_RING;
      if (pool->done[at] != want) continue;
      // Remove by moving the oldest entry into the hole; the others stay.
      pool->done[at] = pool->done[pool->done_head];
      pool->done_head = (pool->done_head + 1) % MCV_TASK_RING;
      pool->done_count--;
      pthread_mutex_unlock(&pool->done_mutex);
      return 0;
    }
    if (id < 0 || !OutstandingHas(pool, want)) {
      pthread_mutex_unlock(&pool->done_mutex);
      return MCV_TASK_UNKNOWN_ID;
    }
    pthread_cond_wait(&pool->done_cond, &pool->done_mutex);
  }
}

extern "C" uint32_t mcvParallelEngineCores(mcvParallelEngine* pool) { return pool->worker_count; }

extern "C" void mcvTryFireCpu(mcvParallelEngine* pool) {
  const uint32_t configured = ClampCores(mcvPlatformProcessorCount(0));
  const uint32_t online = static_cast<uint32_t>(mcvPlatformProcessorCount(1));
  uint32_t states[MCV_MAX_CORES] = {};
  // Everything is read before anything is written, so one unreadable file leaves cores and pool
  // unchanged.
  if (!ReadCoreStates(configured, states)) return;
  for (uint32_t i = 0; i < MCV_MAX_CORES; ++i) pool->saved_core_states[i] = states[i];
  if (configured <= online) return;
  // Raised before the first write, so that mcvTryRestoreCpu also undoes a switch-on that stopped
  // halfway.
  pool->cores_fired = 1;
  uint32_t switched = 0;
  // Switches on only as many cores as are missing: 4 configured and 3 online means one write.
  for (uint32_t i = 0; i < configured && switched < configured - online; ++i) {
    if (states[i]) continue;
    if (!WriteCoreState(i, '1')) return;
    ++switched;
  }
}

extern "C" void mcvTryRestoreCpu(mcvParallelEngine* pool) {
  if (!pool->cores_fired) return;
  for (uint32_t i = 0; i < pool->configured_cpus; ++i) {
    // Writes each configured core, not just the switched ones; a saved 0 or 1 becomes the
    // character '0' or '1'.
    if (!WriteCoreState(i, static_cast<char>('0' + pool->saved_core_states[i]))) break;
  }
  pool->cores_fired = 0;
}
