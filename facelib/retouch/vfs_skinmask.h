// Skin-mask build steps of the retouch engine that the tests reach directly.
#ifndef FACELIB_RETOUCH_VFS_SKINMASK_H
#define FACELIB_RETOUCH_VFS_SKINMASK_H

#include <stdint.h>

#include "rt31_mask.h"

namespace vfs {

// Image pixels per mask pixel: 2, doubled while the mask would exceed 32768 pixels.
int32_t MaskScale(int32_t width, int32_t height);

// Fades the skin region under the chin line (x1, y1)-(x2, y2) (mask pixels) to
// 0 where the region ends. 0, or -201 when the visited plane cannot be allocated.
int32_t FadeBelowChin(MMemMgr mm, ImgMask& mask, int32_t x1, int32_t y1, int32_t x2, int32_t y2);

}  // namespace vfs

#endif
