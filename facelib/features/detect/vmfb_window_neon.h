// Tuned form of the working-window resampler for the grey and semi-planar
// layouts (0x701, 0x801, 0x802, 0x803) and the YUYV layouts (0x501 to 0x504) in
// every orientation, and for BGR (0x201) and 5-6-5 windows (0x101). It gives
// exactly the image of the portable form in vmfb_window.cpp, which chooses.
#ifndef FACELIB_FEATURES_DETECT_VMFB_WINDOW_NEON_H
#define FACELIB_FEATURES_DETECT_VMFB_WINDOW_NEON_H

#include <stdint.h>

#include "vmfb_locate.h"

namespace vmfb_neon {

// vmfb_ResampleWindow of a window of format f, one of the four layouts above, in
// orientation 1 (upright), 2 and 3 (turned) or 4 (upside down); any other value
// is taken as 1, as the portable form does.
void ResampleGreySemiPlanar(const VSVL_OFFSCREEN* img, uint32_t f, const int32_t* win, int32_t step, int32_t dw,
                            int32_t dh, int32_t orientation, uint8_t* dst, int32_t dst_step);

// vmfb_ResampleWindow of a YUYV window (0x501 to 0x504) in orientation 1 to 4 (any
// other taken as 1).
void ResampleYuyv(const VSVL_OFFSCREEN* img, uint32_t f, const int32_t* win, int32_t step, int32_t dw, int32_t dh,
                  int32_t orientation, uint8_t* dst, int32_t dst_step);

// vmfb_ResampleWindow of a BGR window (0x201, always upright).
void ResampleBgr(const VSVL_OFFSCREEN* img, const int32_t* win, int32_t step, int32_t dw, int32_t dh, uint8_t* dst,
                 int32_t dst_step);

// vmfb_ResampleWindow of a 5-6-5 window (0x101, always upright).
void Resample565(const VSVL_OFFSCREEN* img, const int32_t* win, int32_t step, int32_t dw, int32_t dh, uint8_t* dst,
                 int32_t dst_step);

}  // namespace vmfb_neon

#endif
