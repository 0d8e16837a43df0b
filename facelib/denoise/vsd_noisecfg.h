// Noise configuration of the denoiser: for every channel (Y, C1, C2) and every
// pyramid level a curve of noise values by guide intensity, its little-endian
// memory form, and the copy, tune, minimum, trim and fill operations on it.
#ifndef FACELIB_DENOISE_VSD_NOISECFG_H
#define FACELIB_DENOISE_VSD_NOISECFG_H

#include <stdint.h>

#include "mmem.h"
#include "vsd_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Capacity of a created configuration and the size of its full memory form.
enum {
  VSD_NOISE_MAX_CHANNELS = 3,
  VSD_NOISE_MAX_LEVELS = 4,
  VSD_NOISE_MAX_BITS = 8,
  VSD_NOISE_FORM_BYTES = 3184,   // 4 + 3 * (4 + 4 * (8 + 256))
  VSD_NOISE_FORM_LIMIT = 4096,   // a memory form is never read past this many bytes
};

typedef struct NoiseCurve {
  uint32_t bits;     // low byte b: 2^b values
  uint32_t level;    // pyramid level of the curve
  uint8_t* values;   // values[v] for guide intensity v; 255 marks a missing value
} NoiseCurve;

typedef struct ChannelNoise {
  NoiseCurve* curves;  // finest level first
  int32_t curveCount;
} ChannelNoise;

typedef struct ImgNoiseConfig {
  ChannelNoise* channels;  // 0 luma, 1 and 2 chroma
  uint32_t channelCount;
} ImgNoiseConfig;

static inline uint32_t vsdNoiseCurveLength(const NoiseCurve* c) { return 1u << (c->bits & 0xFFu); }

int32_t vsdCreateImgNoiseConfig(MMemMgr mem, ImgNoiseConfig* cfg);
void vsdReleaseImgNoiseConfig(MMemMgr mem, ImgNoiseConfig* cfg);
void vsdInitImgNoiseConfig(ImgNoiseConfig* cfg, int32_t channelCount, int32_t levels0,
                           uint32_t bits0, int32_t levelsOther, uint32_t bitsOther);
void vsdReadDefNoiseConfig(ImgNoiseConfig* cfg);
// 0, or -2 (configuration unchanged) for a form describing more than the
// capacity or reaching past VSD_NOISE_FORM_LIMIT bytes; -2 also for null arguments.
int32_t vsdReadImgNoiseConfigFromMem(const uint8_t* form, ImgNoiseConfig* cfg);
// Writes the memory form; returns the number of bytes written.
int32_t vsdSaveMemFromImgNoiseConfig(uint8_t* form, const ImgNoiseConfig* cfg);
void vsdCpyImgNoiseConfig(const ImgNoiseConfig* src, ImgNoiseConfig* dst);
// Gains in 1/256: channel 0 level k uses gains0[k], the other channels gainsOther[k].
void vsdTuneNoiseConfig(ImgNoiseConfig* cfg, const uint32_t* gains0, const uint32_t* gainsOther);
void vsdSetMinNoiseConfig(ImgNoiseConfig* cfg, int32_t minimum);
void vsdTrimNoiseList(uint8_t* values, uint32_t n, uint32_t anchor, uint32_t step);
void vsdFillNoiseValue(uint8_t* values, int32_t n);

#ifdef __cplusplus
}
#endif

#endif
