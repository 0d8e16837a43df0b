/*
 * Resizes a band of destination rows of a plane or NV21 image, on the calling thread or spread
 * over a task pool. mcvResize checks its arguments, finds scratch memory and hands the rows to the
 * row resizer for the pixel format and method. The threaded path cuts the destination into bands,
 * and each band task goes through mcvResize with scratch of its own. The handle must come from
 * mcvResizeMultiThreadsInit, can serve repeated Process calls, and ends with Uninit.
 */
#include "mcv_resize.h"

#include <stdio.h>

#include "mcv_resize_rows.h"
#include "mmem.h"

// State kept between Init, Process and Uninit. Init sets active to 1, and Uninit touches the pool
// only when it is nonzero.
struct mcvResizeMultiThreads {
  mcvParallelEngine* pool;
  uint32_t active;
  uint32_t bands;
};

namespace {

enum : uint32_t { kFormatPlane = 0x701, kFormatNV21 = 0x802 };
constexpr int32_t kMaxBands = 32;

// The one formula behind the size check, the heap fallback and the band tasks, so they must change
// together. A width of 640 needs 7680 bytes.
uint32_t WorkBytes(int32_t dst_width) { return 12u * static_cast<uint32_t>(dst_width); }

// Looks at the source format alone, because mcvResize has already refused images whose formats
// differ. A format other than these two gives -2.
int32_t Dispatch(void* work, uint32_t work_size, const VSVL_OFFSCREEN* src,
                 const VSVL_OFFSCREEN* dst, int32_t method, int32_t row_start, int32_t row_end) {
  const bool nearest = method == MCV_RESIZE_NEAREST;
  switch (src->u32PixelFormat) {
    case kFormatPlane:
      return nearest ? mcvResizeSingleComponentNearestByRows(work, work_size, src, dst, row_start, row_end)
                     : mcvResizeSingleComponentBilinearByRows(work, work_size, src, dst, row_start, row_end);
    case kFormatNV21:
      return nearest ? mcvResizeNV21NearestByRows(work, work_size, src, dst, row_start, row_end)
                     : mcvResizeNV21BilinearByRows(work, work_size, src, dst, row_start, row_end);
    default:
      return -2;
  }
}

}  // namespace

extern "C" int32_t mcvResize(void* work, uint32_t work_size, const VSVL_OFFSCREEN* src,
                             const VSVL_OFFSCREEN* dst, int32_t method, int32_t row_start,
                             int32_t row_end) {
  if (!src || !dst) return -1;
  const int32_t dw = dst->i32Width, dh = dst->i32Height;
  if (dw <= 2 || dh <= 2 || src->i32Height <= 2) return -2;
  if (work && work_size < WorkBytes(dw)) return -2;
  // row_end is exclusive, so it may equal the destination height.
  if (row_start < 0 || row_start > dh || row_end < 0 || row_end > dh) return -2;
  if (src->u32PixelFormat != dst->u32PixelFormat) return -2;
  if (work) return Dispatch(work, work_size, src, dst, method, row_start, row_end);
  // Allocated after the last argument check, so none of the refusals above has anything to free.
  void* own = MMemAlloc(nullptr, WorkBytes(dw));
  if (!own) return -1;
  const int32_t result = Dispatch(own, WorkBytes(dw), src, dst, method, row_start, row_end);
  MMemFree(nullptr, own);
  return result;
}

// Runs on a pool worker, or on the calling thread when the pool takes no more tasks. Scratch is
// allocated per band because bands may run at the same time.
extern "C" void* mcvResizeBandTask(void* arg) {
  const auto* band = static_cast<const mcvResizeBand*>(arg);
  const uint32_t bytes = WorkBytes(band->dst->i32Width);
  void* work = MMemAlloc(nullptr, bytes);
  if (work) {
    mcvResize(work, bytes, band->src, band->dst, band->method, band->row_start, band->row_end);
    MMemFree(nullptr, work);
  }
  return nullptr;
}

extern "C" mcvResizeMultiThreads* mcvResizeMultiThreadsInit(mcvParallelEngine* pool) {
  // Used for the failure path below only. The handle does not record who made the pool, so whoever
  // passed one in must give Uninit a nonzero keep_pool to keep it running.
  const bool own_pool = pool == nullptr;
  if (own_pool) {
    pool = mcvParallelInit(nullptr, 0);
    if (!pool) {
      puts("[ERROR] Parallel engine init failed!!");
      return nullptr;
    }
  }
  mcvTryFireCpu(pool);
  auto* handle = static_cast<mcvResizeMultiThreads*>(MMemAlloc(nullptr, sizeof(mcvResizeMultiThreads)));
  if (!handle) {
    puts("[ERROR] mcvColorCvt init failed!!");
    // Nobody else holds the cores or a pool made here: give both back.
    mcvTryRestoreCpu(pool);
    if (own_pool) mcvParallelUninit(pool);
    return nullptr;
  }
  handle->pool = pool;
  handle->active = 1;
  handle->bands = mcvParallelEngineCores(pool);
  return handle;
}

extern "C" int32_t mcvResizeMultiThreadsProcess(mcvResizeMultiThreads* handle,
                                                const VSVL_OFFSCREEN* src,
                                                const VSVL_OFFSCREEN* dst, int32_t method) {
  if (!handle || !src || !dst) return -1;
  if (src->u32PixelFormat != dst->u32PixelFormat) return -2;
  if (dst->i32Width <= 2 || dst->i32Height <= 2 || src->i32Height <= 2) return -2;
  const int32_t n = static_cast<int32_t>(handle->bands) < kMaxBands ? static_cast<int32_t>(handle->bands)
                                                                     : kMaxBands;
  // Every band but the last starts and ends on an even row (NV21 chroma rows).
  const int32_t b = (dst->i32Height / n) & ~1;
  // The tasks hold pointers into this stack array, so the function must not return before the wait
  // loop has finished.
  mcvResizeBand bands[kMaxBands];
  int32_t ids[kMaxBands];
  for (int32_t i = 0; i < n; ++i) {
    // With 101 rows and 4 bands, b is 24 and the bands are 0-24, 24-48, 48-72 and 72-101. With 5
    // rows b is 0, so the last band does all the work.
    bands[i] = mcvResizeBand{src, dst, i * b, i == n - 1 ? dst->i32Height : (i + 1) * b, method};
    ids[i] = mcvAddTask(handle->pool, mcvResizeBandTask, &bands[i]);
    // A ring shared with other users may be full: run the band here instead.
    if (ids[i] < 0) mcvResizeBandTask(&bands[i]);
  }
  for (int32_t i = 0; i < n; ++i) {
    // A negative id marks a band that already ran on this thread, so there is nothing to wait for.
    if (ids[i] >= 0) mcvWaitTask(handle->pool, ids[i]);
  }
  return 0;
}

extern "C" int32_t mcvResizeMultiThreadsUninit(int32_t keep_pool, mcvResizeMultiThreads* handle) {
  if (!handle) return -1;
  if (handle->active) {
    mcvTryRestoreCpu(handle->pool);
    if (!keep_pool && mcvParallelUninit(handle->pool) < 0) {
      puts("[ERROR] Parallel engine UnInit failed!!");
      return -6;
    }
  }
  MMemFree(nullptr, handle);
  return 0;
}
