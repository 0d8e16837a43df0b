// The denoiser API: create a denoiser on a memory manager, choose its type and
// its 0..100 levels, hand over a noise configuration (a preset's memory form) or
// estimate one from the image, and denoise an image, in place or into a second
// image of the same format and size.
#ifndef FACELIB_DENOISE_VSD_API_H
#define FACELIB_DENOISE_VSD_API_H

#include <stdint.h>

#include "mmem.h"
#include "rt31_types.h"
#include "vsvl_offscreen.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void* VSD_HANDLE;

// Progress: percent of blocks done (a final 100 always), 0, user data; a
// nonzero answer stops denoising with that value as the result.
typedef int32_t (*VSD_FNPROGRESS)(int32_t percent, int32_t reserved, void* user);

enum {
  VSD_NOISE_CONFIG_BYTES = 4096,  // size of a noise configuration's memory form
  VSD_ERR_DENOISER_TYPE = -401,
};

const ModuleVersion* VSD_GetDenoiseVersion(void);
MMemMgr VSD_MemMgrCreate(void* buffer, uint32_t size);
void VSD_MemMgrDestroy(MMemMgr mem);

int32_t VSD_CreateHandle(MMemMgr mem, VSD_HANDLE* handle);
void VSD_ReleaseHandle(VSD_HANDLE handle);

// 0 selects the pyramid denoiser, 1 the one that leaves the finest luma and
// chroma levels unfiltered; anything else gives -401 and changes nothing.
int32_t VSD_SetDenoiserType(VSD_HANDLE handle, int32_t type);
// Levels 0..100 (values outside are clamped); 50 is the default of each.
int32_t VSD_SetDenoiseLevel(VSD_HANDLE handle, int32_t level);
int32_t VSD_SetColorDenoiseLevel(VSD_HANDLE handle, int32_t level);
int32_t VSD_SetSharpLevel(VSD_HANDLE handle, int32_t level);

// A memory form of VSD_NOISE_CONFIG_BYTES bytes, or null to forget the
// configuration (the next run then estimates one from its image).
int32_t VSD_NoiseConfigFromMemory(VSD_HANDLE handle, const uint8_t* form);
// The memory form of the handle's current configuration.
uint8_t* VSD_AccessNoiseConfig(VSD_HANDLE handle);
// Estimates the handle's configuration from the image; with a buffer of
// VSD_NOISE_CONFIG_BYTES bytes also copies its memory form there.
int32_t VSD_NoiseAutoEst(VSD_HANDLE handle, const VSVL_OFFSCREEN* image, uint8_t* form);

int32_t VSD_Denoise(VSD_HANDLE handle, const VSVL_OFFSCREEN* src, VSVL_OFFSCREEN* dst,
                    VSD_FNPROGRESS progress, void* user);

int32_t VSD_PeakMemBytes(VSD_HANDLE handle, int32_t width, int32_t height, int32_t edge);
int32_t VSD_PeakMemBytesForNoiseEst(VSD_HANDLE handle, int32_t width, int32_t height,
                                    int32_t edge);

#ifdef __cplusplus
}
#endif

#endif
