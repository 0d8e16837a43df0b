// Test seam of the worker pool: makes thread creation fail after a number of threads.
#ifndef FACELIB_MAKEUP_BASE_VFM_WORKERS_SEAM_H
#define FACELIB_MAKEUP_BASE_VFM_WORKERS_SEAM_H

#include <stdint.h>

// After `okCount` more successful creations vfmMThreadCreate returns 0; a negative
// count turns the seam off.
void vfmWorkersFailThreadCreateAfter(int32_t okCount);

#endif
