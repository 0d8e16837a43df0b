// Conversion between the processing layout of the parameters (VffParam) and the
// configuration layout (FeatureParam): the 26 shared features field by field; the
// reserved blocks and the configuration-only features stay as they were.
#include "vff_context.h"

namespace {

template <typename A, typename B>
void CopyShared(const A& s, B& d) {
  d.eDeblemish = s.eDeblemish;
  d.eEyeBright = s.eEyeBright;
  d.eDepouch = s.eDepouch;
  d.eTeethWhite = s.eTeethWhite;
  d.eRemoveShine = s.eRemoveShine;
  d.eSkinSoften = s.eSkinSoften;
  d.eSkinBright = s.eSkinBright;
  d.eFoundation = s.eFoundation;
  d.eSkinMend = s.eSkinMend;
  d.eEyeBrow = s.eEyeBrow;
  d.eEyeColor = s.eEyeColor;
  d.eContactLen = s.eContactLen;
  d.eCatchLight = s.eCatchLight;
  d.eEyeShadow = s.eEyeShadow;
  d.eEyeLiner = s.eEyeLiner;
  d.eEyeLowerLiner = s.eEyeLowerLiner;
  d.eEyeLash = s.eEyeLash;
  d.eEyeLowerLash = s.eEyeLowerLash;
  d.eBlush = s.eBlush;
  d.eLipstick = s.eLipstick;
  d.eLipTattoos = s.eLipTattoos;
  d.eNoseHighlight = s.eNoseHighlight;
  d.eEyeEnlargment = s.eEyeEnlargment;
  d.eSmileDefine = s.eSmileDefine;
  d.eCheekLift = s.eCheekLift;
  d.eSlenderFace = s.eSlenderFace;
}

}  // namespace

extern "C" void _VFFParam2Feature(const VffParam* src, FeatureParam* dst) { CopyShared(*src, *dst); }

extern "C" void _FeatureParam2VFF(const FeatureParam* src, VffParam* dst) { CopyShared(*src, *dst); }
