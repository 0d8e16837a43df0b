// The still-image detector seen from the framework: detection with an engine made
// for the call, and its version record (the layout of the library's ModuleVersion,
// declared by the detector itself, so this file sees only the detector's header).
#include "vfd_api.h"
#include "vff_components.h"

extern "C" const void* VFF_GetFaceDetectionVersion(void) { return Velmora_Face_Detection_GetVersion(); }

extern "C" int32_t vffStillDetect(MMemMgr hMem, VSVL_OFFSCREEN* image, int32_t scale, int32_t limit, int32_t* rects,
                                  int32_t* codes, int32_t* count) {
  void* engine = nullptr;
  *count = 0;
  int32_t r = VFD_InitialFaceEngine(hMem, &engine, 8, scale, limit);
  if (r == 0) {
    FaceDetectResult result{reinterpret_cast<FDRect*>(rects), 0, codes};
    r = VFD_StillImageFaceDetection(hMem, engine, image, &result, nullptr, nullptr);
    *count = result.count;
  }
  VFD_UninitialFaceEngine(hMem, engine);
  return r;
}
