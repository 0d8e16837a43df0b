// Records of the worker pool, for the pool's own code and its tests.
#ifndef FACELIB_DENOISE_VSD_WORKERS_INTERNAL_H
#define FACELIB_DENOISE_VSD_WORKERS_INTERNAL_H

#include <pthread.h>

#include <atomic>

#include "vsd_workers.h"

// Worker state bits.
enum : int32_t {
  VSD_WORKER_STARTED = 1,
  VSD_WORKER_IDLE = 2,
  VSD_WORKER_POSTED = 4,
  VSD_WORKER_STOP = 8,
  VSD_WORKER_STOPPED = 16,
};

struct vsdMutex {
  MMemMgr mem;
  pthread_mutex_t mutex;
};

struct vsdMEvent {
  pthread_mutex_t mutex;
  pthread_cond_t cond;
  int32_t signalled;
};

struct vsdWorker {
  std::atomic<int32_t> state;
  vsdMEvent* event;
  int32_t index;
  vsdJobFunc* table;
  int32_t stride;
  void** args;
  int32_t count;
  int32_t* next;
  vsdMutex* lock;
  vsdMThread thread;
};

struct vsdThreadPool {
  vsdWorker* workers;
  int32_t count;
  int32_t next;
  MMemMgr mem;
  vsdMutex* lock;
};

// Thread creation seam: tests replace it to make creation fail.
using vsdPthreadCreateFn = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
extern vsdPthreadCreateFn g_vsdPthreadCreate;

#endif
