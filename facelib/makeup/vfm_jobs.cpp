/*
 * Sets up the memory and scheduling for two jobs. One allocation is cut into two equal pools, and
 * the jobs run in parallel only when their widened regions share no pixel.
 */
#include "vfm_jobs.h"

#include "vfm_image.h"

namespace {

// Rounds outward to even coordinates: the span 3..7 becomes 2..8.
Rect widen(const Rect& r) { return Rect{r.left & ~1, r.top & ~1, (r.right + 1) & ~1, (r.bottom + 1) & ~1}; }

}  // namespace

extern "C" {

int32_t vfmWorkerMemCreate(MMemMgr hMem, VfmWorkerMem* mem, uint32_t bytesEach) {
  *mem = VfmWorkerMem{};
  // Keeps 2 * bytesEach within 32 bits.
  if (bytesEach > 0x3FFFFFFFu) return VFM_ERR_NOMEM;
  mem->buffer = static_cast<uint8_t*>(MMemAlloc(hMem, 2 * bytesEach));
  if (mem->buffer == nullptr) return VFM_ERR_NOMEM;
  for (int i = 0; i < 2; ++i) {
    mem->mgr[i] = MMemMgrCreate(mem->buffer + static_cast<size_t>(i) * bytesEach, bytesEach);
    if (mem->mgr[i] == nullptr) {
      vfmWorkerMemRelease(hMem, mem);
      return VFM_ERR_PLANE;
    }
  }
  return VFM_OK;
}

void vfmWorkerMemRelease(MMemMgr hMem, VfmWorkerMem* mem) {
  // The pools live inside the buffer, so they are destroyed before it is freed.
  for (MMemMgr& m : mem->mgr) {
    if (m) MMemMgrDestroy(m);
    m = nullptr;
  }
  if (mem->buffer) MMemFree(hMem, mem->buffer);
  mem->buffer = nullptr;
}

int32_t vfmRunTwoJobs(void* pool, VfmJobFunc job, void* const* args, const Rect* a, const Rect* b) {
  Rect wa = widen(*a), wb = widen(*b), both;
  vfmRectIntersect(&both, &wa, &wb);
  const bool apart = both.left >= both.right || both.top >= both.bottom;
  if (pool != nullptr && apart) return vfmDoWork_Parallel(pool, job, args, 2);
  job(args[0]);
  job(args[1]);
  return VFM_OK;
}

}  // extern "C"
