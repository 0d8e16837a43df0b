// Ownership of the per-face eye and iris records.
#include "vfm_iris.h"

extern "C" {

void ReleaseBothEyeData(MMemMgr hMem, VfmEyeData* data) {
  if (data == nullptr) return;
  for (int i = 0; i < 2; ++i) {
    MMemFree(hMem, data[i].pRGB);
    MMemFree(hMem, data[i].pEyeMask);
    data[i].pRGB = nullptr;
    data[i].pEyeMask = nullptr;
  }
}

void ReleaseBothIrisMask(MMemMgr hMem, VfmIrisMask* masks) {
  if (masks == nullptr) return;
  for (int i = 0; i < 2; ++i) {
    MMemFree(hMem, masks[i].pData);
    masks[i].pData = nullptr;
  }
}

}  // extern "C"
