// Tuned rows of the colour conversions from BGR to YUV 4:4:4 and luma (the
// portable rows are in rt31_colour.cpp; the formulas are rt31_colour_pixel.h's). Each
// converts 16 pixels per step and returns the pixels done, leaving the rest of
// the row to the caller.
#ifndef FACELIB_BASE_RT31_COLOUR_NEON_H
#define FACELIB_BASE_RT31_COLOUR_NEON_H

#include <stdint.h>

namespace rt31_neon {

// BGR pixels to luma and, when du is non-null, chroma bytes: into three planes,
// or interleaved Y, U, V when dv is null (dy then receives 3 bytes per pixel).
int32_t BgrToYuvRow(const uint8_t* s, uint8_t* dy, uint8_t* du, uint8_t* dv, int32_t w);

}  // namespace rt31_neon

#endif
