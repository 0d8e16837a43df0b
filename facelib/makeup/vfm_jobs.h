// Running the two mirrored halves of an effect (two cheeks, two eyes) as jobs on the
// engine's worker pool, each with a memory pool of its own.
#ifndef FACELIB_MAKEUP_VFM_JOBS_H
#define FACELIB_MAKEUP_VFM_JOBS_H

#include "vfm_types.h"
#include "vfm_workers.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VfmWorkerMem {
  uint8_t* buffer;
  MMemMgr mgr[2];
} VfmWorkerMem;

// Cuts one buffer of 2 x bytesEach into two memory pools; -201 or -1 on failure.
int32_t vfmWorkerMemCreate(MMemMgr hMem, VfmWorkerMem* mem, uint32_t bytesEach);
void vfmWorkerMemRelease(MMemMgr hMem, VfmWorkerMem* mem);

// Runs job(args[0]) and job(args[1]): on the pool when the two regions, widened to
// whole chroma pairs and row pairs, are apart; one after the other when they meet
// (both write the frame). The first non-zero job result is returned by the job
// records; this returns the pool's own result.
int32_t vfmRunTwoJobs(void* pool, VfmJobFunc job, void* const* args, const Rect* a, const Rect* b);

#ifdef __cplusplus
}
#endif

#endif
