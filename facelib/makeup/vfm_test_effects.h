// Every makeup effect entry, in the pipeline's order, as the tests call them through
// the shared library.
#ifndef FACELIB_MAKEUP_VFM_TEST_EFFECTS_H
#define FACELIB_MAKEUP_VFM_TEST_EFFECTS_H

#include <vector>

#include "vfm_blush.h"
#include "vfm_catchlight.h"
#include "vfm_eyebrow.h"
#include "vfm_eyeline.h"
#include "vfm_eyeshadow.h"
#include "vfm_iriscolor.h"
#include "vfm_lips.h"
#include "vfm_test_support.h"

namespace vfmtest {

struct NamedEffect {
  const char* name;
  int32_t (*run)(void*, const VSVL_OFFSCREEN*);
};

inline std::vector<NamedEffect> AllEffects() {
  return {{"eyebrow", VFM(VFM_Eyebrow)},         {"eyeliner", VFM(VFM_EyeLine)},       {"eyelash", VFM(VFM_EyeLash)},
          {"eye shadow", VFM(VFM_EyeShadow)},    {"blush", VFM(VFM_Blush)},            {"lipstick", VFM(VFM_LipStick)},
          {"lip tattoo", VFM(VFM_LipTattoos)},   {"iris colour", VFM(VFM_IrisColor)},  {"contact lens", VFM(VFM_ContactLen)},
          {"catch light", VFM(VFM_CatchLight)}, {"iris shine", VFM(VFM_IrisShine)}};
}

}  // namespace vfmtest

#endif
