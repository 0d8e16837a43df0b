// The default makeup model blob, drawn at build time by vfm_modelgen (library
// facelib_makeup_models): the framework's fallback when a style brings no models.
#ifndef FACELIB_MAKEUP_VFM_DEFAULT_MODELS_H
#define FACELIB_MAKEUP_VFM_DEFAULT_MODELS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern const uint8_t vfmDefaultModelData[];
extern const int32_t vfmDefaultModelSize;

#ifdef __cplusplus
}
#endif

#endif
