// K-means clustering of the colours of a face image: two classes from the
// central third, k classes from grey quantiles, three classes from thirds.
#ifndef FACELIB_SEGMENT_ALGORITHMS_VMSK_KMEANS_H
#define FACELIB_SEGMENT_ALGORITHMS_VMSK_KMEANS_H

#include "vmsk_types.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { VMSK_KMEANS_MAX_PASSES = 100 };

void vfvideomskd_Kmeans(const MyImg* img, MyImg* out);
int32_t vfvideomskd_Kmeans_local(const MyImg* img, const MyImg* region, MyImg* out);
// centres: k x 3. Thresholds a histogram cannot place repeat the last placed one.
int32_t vfvideomskd_KmeansInitial(MMemMgr mem, const MyImg* img, int32_t k, int32_t* centres);
int32_t vfvideomskd_KmeansInitial_local(MMemMgr mem, const MyImg* img, const MyImg* region, int32_t k,
                                        int32_t* centres);
// At most VMSK_KMEANS_MAX_PASSES passes; a class without pixels keeps its centre.
int32_t vfvideomskd_KmeansNew(MMemMgr mem, const MyImg* img, int32_t k, MyImg* labels);
int32_t vfvideomskd_kmeansNew_local(MMemMgr mem, const MyImg* img, const MyImg* region, int32_t k,
                                    MyImg* labels);
int32_t vfvideomskd_Kmeans3(const MyImg* img, MyImg* labels);

#ifdef __cplusplus
}
#endif

#endif
