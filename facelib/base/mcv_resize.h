// The resize entry point of the face library (8-bit planes and NV21, nearest or
// bilinear, one band of destination rows) and the multi-thread resizer that runs
// one band per worker of a task pool.
#ifndef FACELIB_BASE_MCV_RESIZE_H
#define FACELIB_BASE_MCV_RESIZE_H

#include <stdint.h>

#include "mcv_taskpool.h"
#include "vsvl_offscreen.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { MCV_RESIZE_NEAREST = 2 };  // any other method is bilinear

// work may be null (12 * destination width bytes are then taken from the heap).
int32_t mcvResize(void* work, uint32_t work_size, const VSVL_OFFSCREEN* src,
                  const VSVL_OFFSCREEN* dst, int32_t method, int32_t row_start, int32_t row_end);

typedef struct mcvResizeMultiThreads mcvResizeMultiThreads;

mcvResizeMultiThreads* mcvResizeMultiThreadsInit(mcvParallelEngine* pool);
int32_t mcvResizeMultiThreadsProcess(mcvResizeMultiThreads* handle, const VSVL_OFFSCREEN* src,
                                     const VSVL_OFFSCREEN* dst, int32_t method);
int32_t mcvResizeMultiThreadsUninit(int32_t keep_pool, mcvResizeMultiThreads* handle);

typedef struct mcvResizeBand {
  const VSVL_OFFSCREEN* src;
  const VSVL_OFFSCREEN* dst;
  int32_t row_start;
  int32_t row_end;
  int32_t method;
} mcvResizeBand;
void* mcvResizeBandTask(void* band);

#ifdef __cplusplus
}
#endif

#endif
