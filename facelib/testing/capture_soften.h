// The capture path of CLumerine with its skin soften alone: brightening, ruddy tint and
// denoise off, so that a run against soften 0 differs by the soften only.
#ifndef FACELIB_TESTING_CAPTURE_SOFTEN_H
#define FACELIB_TESTING_CAPTURE_SOFTEN_H

#include "lumerine.h"

// Init's code when it fails, else Process's (src into dst).
inline int CaptureSoftenOnly(VSVL_OFFSCREEN* src, VSVL_OFFSCREEN* dst, int soften) {
  CLumerine lum;
  const int init = lum.Init(CLumerine::DATA_CAPTURE, 0);
  if (init != 0) return init;
  lum.SetSkinSoftenLevel(soften);
  lum.SetSkinBrightLevel(0);
  lum.SetSkinRuddyLevel(0);
  lum.EnableDenoiseForImage(0);
  return lum.Process(src, dst, 4);
}

#endif
