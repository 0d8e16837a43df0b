// The base module's version record with its texts inline, handed on as a
// ModuleVersion that points to them.
#include "ecl_eye_centre.h"

namespace {
struct PlainVersion {  // the library's ModuleVersion layout
  int32_t lMajor, lMinor, lRevision, lBuild;
  const char* Version;
  const char* BuildDate;
  const char* CopyRight;
};
PlainVersion g_twistKit;
}  // namespace

extern "C" const void* VFF_GetTwistKitVersion(void) {
  const TwistKitVersion* v = Velmora_Twist_Kit_GetVersion();
  g_twistKit = PlainVersion{v->major, v->minor, v->build, v->revision, v->version, v->date, v->notice};
  return &g_twistKit;
}

// Feature detection through the detector's own format codes.
#include "vff_components.h"
#include "vmfb_feature.h"

extern "C" int32_t vffFeatureDetect(MMemMgr hMem, const VSVL_OFFSCREEN* makeupFrame, const int32_t rect[4],
                                    int32_t orientation, int32_t* points) {
  VSVL_OFFSCREEN frame = *makeupFrame;
  switch (makeupFrame->u32PixelFormat) {
    case 0x23: frame.u32PixelFormat = VMFB_FMT_YUYV; break;
    case 0x123: frame.u32PixelFormat = VMFB_FMT_Y1VY0U; break;
    case 0x223: frame.u32PixelFormat = VMFB_FMT_NV12; break;
    case 0x323: frame.u32PixelFormat = VMFB_FMT_NV21; break;
    case 0xA23: frame.u32PixelFormat = VMFB_FMT_NV16; break;
    case 0x423: case 0x523: case 0xB23: frame.u32PixelFormat = VMFB_FMT_LUMA_A; break;
    default: break;
  }
  VmfbFeatureRequest req{rect[0], rect[1], rect[2], rect[3], orientation, points, 1};
  return VMFB_FeatureDetect(hMem, &frame, &req, nullptr, nullptr);
}
