// Whether an image descriptor a caller hands in can be read: a known layout,
// sides within 1..32767, and every plane the layout reads present with a pitch
// of at least a row's bytes.
#ifndef FACELIB_BASE_RT31_IMAGE_CHECK_H
#define FACELIB_BASE_RT31_IMAGE_CHECK_H

#include <stdint.h>

#include "rt31_image.h"

namespace rt31 {

// Bytes per row of each plane a code reads (0 ends the list); false for a code
// without a layout.
bool PlaneRowBytes(uint32_t code, int32_t w, int32_t rows[3]);

// RT31_OK, RT31_ERR_FORMAT for a code without a layout, RT31_ERR_PARAM otherwise.
int32_t CheckImage(const RT31_OFFSCREEN& img);

}  // namespace rt31

#endif
