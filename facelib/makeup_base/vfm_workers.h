// The makeup worker pool (two threads that run a list of jobs and return when all are
// done) and the lock, event and thread wrappers it is built on.
#ifndef FACELIB_MAKEUP_BASE_VFM_WORKERS_H
#define FACELIB_MAKEUP_BASE_VFM_WORKERS_H

#include <stdint.h>

#include "mmem.h"

#ifdef __cplusplus
extern "C" {
#endif

// A job takes the caller's per-job record; its result is ignored.
typedef int32_t (*VfmJobFunc)(void* arg);
typedef void* (*VfmThreadProc)(void* arg);

typedef void* VfmLockHandle;
typedef void* VfmEventHandle;
typedef void* VfmThreadHandle;

// Worker states.
enum {
  VFM_WORKER_STARTED = 1,
  VFM_WORKER_IDLE = 2,
  VFM_WORKER_BUSY = 4,
  VFM_WORKER_CREATED = 8,  // also: quit requested
  VFM_WORKER_ENDED = 16,
};

typedef struct ThreadWorker {
  int32_t state;
  VfmEventHandle event;
  int32_t index;
  const VfmJobFunc* jobFuncs;
  int32_t stride;  // 0: every job uses jobFuncs[0]; 1: job i uses jobFuncs[i]
  void* const* jobArgs;
  int32_t jobCount;
  int32_t* nextJob;
  VfmLockHandle lock;
  VfmThreadHandle thread;
} ThreadWorker;

typedef struct ThreadPool {
  ThreadWorker* workers;
  int32_t workerCount;
  int32_t nextJob;
  MMemMgr hMem;
  VfmLockHandle lock;
} ThreadPool;

int32_t vfmThread_GetCounts(void);
int32_t vfmThread_Init(MMemMgr hMem, void** phPool);
int32_t vfmThread_Init_Common(MMemMgr hMem, void** phPool);
int32_t vfmThread_UnInit(void* hPool);
int32_t vfmThread_UnInit_Common(void* hPool);
int32_t vfmDoWork_Parallel(void* hPool, VfmJobFunc func, void* const* args, int32_t count);
int32_t vfmDoWork_Parallel_Common(void* hPool, VfmJobFunc func, void* const* args, int32_t count);
int32_t vfmDoWorkEx_Parallel_Common(void* hPool, const VfmJobFunc* funcs, void* const* args,
                                    int32_t count);

int32_t vfmMLockInit(MMemMgr hMem, VfmLockHandle* phLock);
int32_t vfmMLock(VfmLockHandle hLock);
int32_t vfmMUnLock(VfmLockHandle hLock);
int32_t vfmMLockDestroy(VfmLockHandle hLock);

VfmEventHandle vfmMEventCreate(MMemMgr hMem);
int32_t vfmMEventSignal(VfmEventHandle hEvent);
int32_t vfmMEventWait(VfmEventHandle hEvent, int32_t timeout);
int32_t vfmMEventDestroy(MMemMgr hMem, VfmEventHandle hEvent);

VfmThreadHandle vfmMThreadCreate(VfmThreadProc proc, void* arg);
int32_t vfmMThreadExit(VfmThreadHandle hThread);
int32_t vfmMThreadDestory(VfmThreadHandle hThread);
int32_t vfmMSleep(uint32_t seconds);

#ifdef __cplusplus
}
#endif

#endif
