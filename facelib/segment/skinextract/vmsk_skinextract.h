// Skin extractor entries: face masks of still images and video frames, and
// whole-frame skin masks from the skin-colour table.
#ifndef FACELIB_SEGMENT_SKINEXTRACT_VMSK_SKINEXTRACT_H
#define FACELIB_SEGMENT_SKINEXTRACT_VMSK_SKINEXTRACT_H

#include "vmsk_engine.h"
#include "vmsk_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Skin likelihood 0..255 of a colour: index ((Y >> 4) * 128 + (U >> 1)) * 128 + (V >> 1).
extern const uint8_t g_pSkinLutTable[262144];

// mask: a caller buffer (pData set) or pData null for one the engine keeps
// until its next allocation or VSE_Release.
int32_t VSE_Image_SkinExtract(void* handle, const InteriorImg* img, const FaceInfo* faceInfo,
                              ImgMask* mask);
int32_t VSE_Image_AllSkinExtract(void* handle, const InteriorImg* img, ImgMask* mask);
int32_t VSE_Video_AllSkinExtract(void* handle, const InteriorImg* img, ImgMask* mask);

#ifdef __cplusplus
}
#endif

#endif
