// Worker pool of the common imaging layer: four worker threads that run a list of
// independent jobs (one per image band) and return when all have finished, plus
// the lock, event and thread wrappers the pool is built from.
#ifndef FACELIB_BASE_RT31_THREADPOOL_H
#define FACELIB_BASE_RT31_THREADPOOL_H

#include <pthread.h>
#include <stdint.h>

#include "mmem.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct RT31ThreadPoolRec* ThreadPool;
typedef void* RT31MLockHandle;
typedef void* RT31MEventHandle;
typedef uintptr_t RT31MThreadHandle;  // 0: no thread

// A job: runs on a worker with its own argument; reports through that argument.
typedef void (*RT31WorkFunc)(void* pArg);

int32_t RT31Thread_GetCounts(void);
int32_t RT31Thread_Init(MMemMgr hMemMgr, ThreadPool* phPool);
int32_t RT31Thread_Init_Common(MMemMgr hMemMgr, ThreadPool* phPool);
void RT31Thread_UnInit(ThreadPool hPool);
void RT31Thread_UnInit_Common(ThreadPool hPool);
// Runs fn(ppArgs[j]) for j = 0 .. count - 1 on the workers; returns after all ran.
void RT31DoWork_Parallel(ThreadPool hPool, RT31WorkFunc fn, void* const* ppArgs, int32_t count);
void RT31DoWork_Parallel_Common(ThreadPool hPool, RT31WorkFunc fn, void* const* ppArgs,
                                int32_t count);
// The same with a function per job: pFns[j](ppArgs[j]); a null function ends the
// run for the worker that meets it.
void RT31DoWorkEx_Parallel_Common(ThreadPool hPool, const RT31WorkFunc* pFns,
                                  void* const* ppArgs, int32_t count);

int32_t RT31MLockInit(MMemMgr hMemMgr, RT31MLockHandle* phLock);
int32_t RT31MLockDestroy(RT31MLockHandle hLock);
int32_t RT31MLock(RT31MLockHandle hLock);
int32_t RT31MUnLock(RT31MLockHandle hLock);

RT31MEventHandle RT31MEventCreate(MMemMgr hMemMgr);
int32_t RT31MEventDestroy(MMemMgr hMemMgr, RT31MEventHandle hEvent);
int32_t RT31MEventSignal(RT31MEventHandle hEvent);
// timeout -1 waits until signalled; any other timeout does not wait. The flag is
// cleared on return.
int32_t RT31MEventWait(RT31MEventHandle hEvent, int32_t timeout);

RT31MThreadHandle RT31MThreadCreate(void* (*start)(void*), void* arg);
int32_t RT31MThreadExit(RT31MThreadHandle hThread);
int32_t RT31MThreadDestory(RT31MThreadHandle hThread);
void RT31MSleep(uint32_t seconds);

// Test seam: replaces pthread_create for the pool's threads (null restores it).
typedef int (*RT31ThreadCreateFn)(pthread_t* thread, const pthread_attr_t* attr,
                                  void* (*start)(void*), void* arg);
void RT31MThreadSetCreateFn(RT31ThreadCreateFn fn);

#ifdef __cplusplus
}
#endif

#endif
