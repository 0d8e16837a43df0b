// Temporary versions of functions whose modules are not in the tree yet.
#include "vfm_types.h"

extern "C" {

// Curve release of the feature-curve module: frees the point array and clears the
// record (the curve warps release their curves with it).
void vfmReleaseCurve(MMemMgr hMem, FeatureCurve* curve) {
  if (curve == nullptr) return;
  if (curve->pPoints) MMemFree(hMem, curve->pPoints);
  curve->pPoints = nullptr;
  curve->lPointNum = 0;
}

}  // extern "C"
