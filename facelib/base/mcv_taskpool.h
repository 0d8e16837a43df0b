// Image-kernel task pool: a few worker threads that run independent pieces of
// pixel work. Add a task (function + argument) to get its id, wait for the id.
#ifndef FACELIB_BASE_MCV_TASKPOOL_H
#define FACELIB_BASE_MCV_TASKPOOL_H

#include <stdint.h>

#include "mmem.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct mcvParallelEngine mcvParallelEngine;
typedef void* (*mcvTaskFunc)(void* arg);

enum {
  MCV_TASK_NULL_POOL = -1,
  MCV_TASK_UNKNOWN_ID = -2,  // waited-for id is neither queued, running nor finished
  MCV_TASK_STOPPING = -3,
  MCV_TASK_RING_FULL = -4,
};

mcvParallelEngine* mcvParallelInit(MMemMgr mgr, uint32_t requested);
int32_t mcvParallelUninit(mcvParallelEngine* pool);
int32_t mcvAddTask(mcvParallelEngine* pool, mcvTaskFunc fn, void* arg);
int32_t mcvWaitTask(mcvParallelEngine* pool, int32_t id);
uint32_t mcvParallelEngineCores(mcvParallelEngine* pool);
void mcvTryFireCpu(mcvParallelEngine* pool);
void mcvTryRestoreCpu(mcvParallelEngine* pool);

void* mcvMemAlloc(MMemMgr mgr, uint32_t size);
void mcvMemFree(MMemMgr mgr, void* p);

#ifdef __cplusplus
}
#endif

#endif
