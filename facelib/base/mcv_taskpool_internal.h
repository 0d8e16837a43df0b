// Layout of the task pool record; private to the library and its tests.
#ifndef FACELIB_BASE_MCV_TASKPOOL_INTERNAL_H
#define FACELIB_BASE_MCV_TASKPOOL_INTERNAL_H

#include <pthread.h>

#include "mcv_taskpool.h"

enum {
  MCV_TASK_RING = 32,
  MCV_MAX_WORKERS = 16,
  MCV_MAX_CORES = 16,
  // Ids added and not yet finished: at most a full ring plus one per worker.
  MCV_MAX_OUTSTANDING = MCV_TASK_RING + MCV_MAX_WORKERS,
};

struct mcvTaskRecord {
  mcvTaskFunc fn;
  void* arg;
  uint32_t id;
};

struct mcvWorkerRecord {
  uint32_t index;
  mcvParallelEngine* pool;
};

struct mcvParallelEngine {
  pthread_mutex_t task_mutex;
  pthread_mutex_t done_mutex;
  pthread_cond_t task_cond;
  pthread_cond_t done_cond;
  mcvTaskRecord tasks[MCV_TASK_RING];
  uint32_t task_head;
  uint32_t task_count;
  uint32_t done[MCV_TASK_RING];
  uint32_t done_head;
  uint32_t done_count;
  uint32_t stop;
  pthread_t* threads;
  uint32_t worker_count;
  mcvWorkerRecord* workers[MCV_MAX_WORKERS];
  MMemMgr mgr;
  uint32_t online_cpus;
  uint32_t configured_cpus;
  uint32_t cores_fired;
  uint32_t saved_core_states[MCV_MAX_CORES];
  uint32_t next_task_id;
  // Guarded by the done mutex: ids added whose task has not finished yet, so that
  // a wait for an id the pool does not know returns instead of sleeping forever.
  uint32_t outstanding[MCV_MAX_OUTSTANDING];
  uint32_t outstanding_count;
};

#endif
