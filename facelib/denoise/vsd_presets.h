// The denoiser's nine built-in noise presets: memory forms of full noise
// configurations (3 channels x 4 levels x 256 values, 3184 bytes, then zeros),
// one per 4096-byte slot, generated at build time.
//
// Slot order, by ISO band and then image size (width x height):
//   0..2  ISO 350..850:   3264 x 1836, 2048 x 2048, 3264 x 2448
//   3..5  ISO 851..1600:  the same three sizes
//   6..8  ISO above 1600: the same three sizes
#ifndef FACELIB_DENOISE_VSD_PRESETS_H
#define FACELIB_DENOISE_VSD_PRESETS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { VSD_NOISE_PRESET_COUNT = 9, VSD_NOISE_PRESET_SLOT_BYTES = 4096 };

extern const uint8_t vsdNoisePresets[VSD_NOISE_PRESET_COUNT][VSD_NOISE_PRESET_SLOT_BYTES];

#ifdef __cplusplus
}
#endif

#endif
