// Worker pool of the denoiser: four POSIX threads per pool that run batches of
// jobs. The caller posts a batch (one function, or one per job, and one argument
// per job) and blocks until every worker is idle again; workers take jobs one at
// a time under the pool lock, so a batch may hold any number of jobs.
#ifndef FACELIB_DENOISE_VSD_WORKERS_H
#define FACELIB_DENOISE_VSD_WORKERS_H

#include <stdint.h>

#include "mmem.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*vsdJobFunc)(void* arg);
typedef void* (*vsdThreadFunc)(void* arg);
typedef uintptr_t vsdMThread;  // 0: no thread

typedef struct vsdMutex vsdMutex;
typedef struct vsdMEvent vsdMEvent;
typedef struct vsdThreadPool vsdThreadPool;

int32_t vsdThread_GetCounts(void);
// *pool receives the record also when a later step failed (release it with
// vsdThread_UnInit); -201 when memory or a thread cannot be had.
int32_t vsdThread_Init(MMemMgr mem, vsdThreadPool** pool);
int32_t vsdThread_Init_Common(MMemMgr mem, vsdThreadPool** pool);
int32_t _Threads_Init(MMemMgr mem, vsdThreadPool* pool);
void vsdDoWork_Parallel(vsdThreadPool* pool, vsdJobFunc func, void** args, int32_t count);
void vsdDoWork_Parallel_Common(vsdThreadPool* pool, vsdJobFunc func, void** args, int32_t count);
void vsdDoWorkEx_Parallel_Common(vsdThreadPool* pool, vsdJobFunc* funcs, void** args,
                                 int32_t count);
void vsdThread_UnInit(vsdThreadPool* pool);
void vsdThread_UnInit_Common(vsdThreadPool* pool);
void _Threads_Uninit(vsdThreadPool* pool);

int32_t vsdMLockInit(MMemMgr mem, vsdMutex** lock);
int32_t vsdMLock(vsdMutex* lock);
int32_t vsdMUnLock(vsdMutex* lock);
int32_t vsdMLockDestroy(vsdMutex* lock);
vsdMEvent* vsdMEventCreate(MMemMgr mem);
int32_t vsdMEventDestroy(MMemMgr mem, vsdMEvent* event);
int32_t vsdMEventSignal(vsdMEvent* event);
// timeout -1 waits for the signal; any other value only clears the flag.
int32_t vsdMEventWait(vsdMEvent* event, int32_t timeout);
vsdMThread vsdMThreadCreate(vsdThreadFunc func, void* arg);
int32_t vsdMThreadExit(vsdMThread thread);
int32_t vsdMThreadDestory(vsdMThread thread);
void vsdMSleep(int32_t seconds);

#ifdef __cplusplus
}
#endif

#endif
