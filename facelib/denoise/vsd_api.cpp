// The denoiser API over the engine: public descriptors to engine records, the
// caller's 0..100 levels to the engine's noise, denoise and sharpening levels,
// and the two-valued denoiser type to engine types.
#include "vsd_api.h"

#include <string.h>

#include "rt31_image_check.h"
#include "rt31_mem.h"
#include "vsd_engine.h"

namespace {

const ModuleVersion kVersion = {
    1, 5, 0, 2001, "Velmora_Quietra_1.5.0.2001", "03/26/2015",
    "This software is provided as is, without warranty of any kind. All rights reserved."};

LI_DenoiserState* State(VSD_HANDLE h) { return static_cast<LI_DenoiserState*>(h); }

int32_t ClampLevel(int32_t level) { return level < 0 ? 0 : level > 100 ? 100 : level; }

// Up to 50 the level raises the filter strength at the nominal noise; above
// it the strength stays full and the assumed noise rises.
void SetGroupLevel(LI_DenoiserState* s, int32_t level, int32_t channel) {
  const int32_t L = ClampLevel(level);
  LI_SetDenoiseLevel(s, L <= 50 ? 2 * L : 100, channel);
  LI_SetNoiseLevel(s, L <= 50 ? 50 : L, channel);
}

// The library's frame check, in the denoiser's codes: a missing plane is
// VSD_ERR_PLANE, other faults VSD_ERR_PARAM; a code without a layout there is left to
// the denoiser's format rule.
int32_t CheckFrame(const VSVL_OFFSCREEN* img) {
  switch (rt31::CheckPublicFrame(img->u32PixelFormat, img->i32Width, img->i32Height, img->ppu8Plane,
                                 img->pi32Pitch)) {
    case rt31::FrameFault::kNone: case rt31::FrameFault::kFormat: return VSD_OK;
    case rt31::FrameFault::kPlane: return VSD_ERR_PLANE;
    default: return VSD_ERR_PARAM;
  }
}

}  // namespace

extern "C" {

const ModuleVersion* VSD_GetDenoiseVersion(void) { return &kVersion; }

MMemMgr VSD_MemMgrCreate(void* buffer, uint32_t size) { return RT31JMemMgrCreate(buffer, size); }

void VSD_MemMgrDestroy(MMemMgr mem) { MMemMgrDestroy(mem); }

int32_t VSD_CreateHandle(MMemMgr mem, VSD_HANDLE* handle) {
  if (handle == nullptr) return VSD_ERR_PARAM;
  LI_DenoiserState* s = nullptr;
  const int32_t r = LI_CreateDnoiserHandle(mem, &s);
  *handle = s;
  return r;
}

void VSD_ReleaseHandle(VSD_HANDLE handle) { LI_ReleaseDenoiserHandle(State(handle)); }

int32_t VSD_SetDenoiserType(VSD_HANDLE handle, int32_t type) {
  if (handle == nullptr) return VSD_ERR_PARAM;
  if (type != 0 && type != 1) return VSD_ERR_DENOISER_TYPE;
  LI_SetDenoiserType(State(handle), type == 0 ? 4 : 6);
  return VSD_OK;
}

int32_t VSD_SetDenoiseLevel(VSD_HANDLE handle, int32_t level) {
  if (handle == nullptr) return VSD_ERR_PARAM;
  SetGroupLevel(State(handle), level, 0);
  SetGroupLevel(State(handle), level, 1);
  return VSD_OK;
}

int32_t VSD_SetColorDenoiseLevel(VSD_HANDLE handle, int32_t level) {
  if (handle == nullptr) return VSD_ERR_PARAM;
  SetGroupLevel(State(handle), level, 1);
  return VSD_OK;
}

int32_t VSD_SetSharpLevel(VSD_HANDLE handle, int32_t level) {
  if (handle == nullptr) return VSD_ERR_PARAM;
  LI_SetSharpLevel(State(handle), (ClampLevel(level) * 20) / 50, 0);
  return VSD_OK;
}

int32_t VSD_NoiseConfigFromMemory(VSD_HANDLE handle, const uint8_t* form) {
  return LI_NoiseConfigFromMemory(State(handle), form);
}

uint8_t* VSD_AccessNoiseConfig(VSD_HANDLE handle) { return LI_AccessNoiseConfig(State(handle)); }

int32_t VSD_NoiseAutoEst(VSD_HANDLE handle, const VSVL_OFFSCREEN* image, uint8_t* form) {
  if (handle == nullptr || image == nullptr) return VSD_ERR_PARAM;
  LI_ImgData img;
  int32_t r = _VSDImgToLI(image, &img);
  if (r == VSD_OK) r = CheckFrame(image);
  if (r != VSD_OK) return r;
  r = LI_NoiseConfigFromImage(State(handle), &img);
  if (r != VSD_OK) return r;
  if (form != nullptr) memcpy(form, LI_AccessNoiseConfig(State(handle)), VSD_NOISE_CONFIG_BYTES);
  return VSD_OK;
}

int32_t VSD_Denoise(VSD_HANDLE handle, const VSVL_OFFSCREEN* src, VSVL_OFFSCREEN* dst,
                    VSD_FNPROGRESS progress, void* user) {
  if (handle == nullptr || src == nullptr || dst == nullptr) return VSD_ERR_PARAM;
  if (src->u32PixelFormat != dst->u32PixelFormat || src->i32Width != dst->i32Width ||
      src->i32Height != dst->i32Height)
    return VSD_ERR_DESCRIPTOR;
  LI_ImgData s, d;
  int32_t r = _VSDImgToLI(src, &s);
  if (r == VSD_OK) r = _VSDImgToLI(dst, &d);
  if (r == VSD_OK) r = CheckFrame(src);
  if (r == VSD_OK) r = CheckFrame(dst);
  if (r != VSD_OK) return r;
  return LI_Denoise(State(handle), &s, &d, progress, user);
}

int32_t VSD_PeakMemBytes(VSD_HANDLE handle, int32_t width, int32_t height, int32_t edge) {
  return LI_MemBytesWhenDenoiseBlk(State(handle), width, height, edge);
}

int32_t VSD_PeakMemBytesForNoiseEst(VSD_HANDLE handle, int32_t width, int32_t height,
                                    int32_t edge) {
  return LI_MemBytesWhenNoiseEstBlk(State(handle), width, height, edge);
}

}  // extern "C"
