/*
 * Maintains a VffParam block, in which a feature has one status byte per face but a single set of
 * levels, colours and models shared by the faces. vffDefaultParam fills the block,
 * vffDefaultStatuses opens the features of one face, and vffMarkFaceQuality closes those its
 * outline or flags rule out. _ParamUpdate then merges a caller's request, copying values only for
 * features that the request leaves enabled. The order matters: the defaults mark the features
 * unsupported, and a request to enable does not lift that status, so a face has to be opened
 * before an update can act on it.
 */
#include "vff_update.h"

#include <string.h>

#include <initializer_list>

namespace {

// Status arrays of the 26 features in block order.
template <typename P>
void AllStatuses(P& p, uint8_t** out) {
  // The status arrays decay to pointers into p, so writing through the list changes the block
  // itself. The order is that of the block, and the lower liner and lower lash have entries of
  // their own.
  uint8_t* list[] = {p.eDeblemish.status,    p.eEyeBright.status,   p.eDepouch.status,       p.eTeethWhite.status,
                     p.eRemoveShine.status,  p.eSkinSoften.status,  p.eSkinBright.status,    p.eFoundation.status,
                     p.eSkinMend.status,     p.eEyeBrow.status,     p.eEyeColor.status,      p.eContactLen.status,
                     p.eCatchLight.status,   p.eEyeShadow.status,   p.eEyeLiner.status,      p.eEyeLowerLiner.status,
                     p.eEyeLash.status,      p.eEyeLowerLash.status, p.eBlush.status,        p.eLipstick.status,
                     p.eLipTattoos.status,   p.eNoseHighlight.status, p.eEyeEnlargment.status, p.eSmileDefine.status,
                     p.eCheekLift.status,    p.eSlenderFace.status};
  // Copies the 26 pointers, not the status bytes; out must have room for all of them. A new
  // feature means growing the arrays of both callers along with this list.
  memcpy(out, list, sizeof list);
}

// Does no range check of its own; it relies on the test of face at the top of vffMarkFaceQuality.
void Mark(uint8_t* s, int32_t face, uint8_t v) { s[face] = v; }

// A negative request value means "leave as it is", while 0 is an ordinary value and is taken. The
// test has an effect only for signed types, so the unsigned colours go through a cast to int32_t
// at their own call sites.
template <typename T>
void TakeIfNonNegative(T& dst, T src) {
  if (src >= 0) dst = src;
}

}  // namespace

extern "C" {

// Fields not named below keep the zero of the first memset: the model pointers, the lip gloss, the
// sparkle and glitter strengths, and the liner and lash lower models.
void vffDefaultParam(VffParam* p) {
  // Has to come first, since it would wipe the statuses and levels set afterwards.
  memset(p, 0, sizeof *p);
  uint8_t* s[26];
  AllStatuses(*p, s);
  // One byte per face, so VFF_MAX_FACES is both the element count and the byte count.
  for (uint8_t* st : s) memset(st, VFF_STATUS_UNSUPPORTED, VFF_MAX_FACES);
  p->eEyeBright.lLevel = 50;
  p->eTeethWhite.lLevel = 50;
  p->eRemoveShine.lLevel = 50;
  p->eRemoveShine.lArea = 45;
  p->eSkinSoften.lLevel = 50;
  p->eSkinBright.lLevel = 30;
  p->eSkinBright.lRuddy = 30;
  p->eFoundation.u32Color = 0xEAC599;
  p->eFoundation.lLevel = 50;
  p->eSkinMend.lLevel = 50;
  p->eEyeBrow.lIntensity = 60;
  p->eEyeBrow.lThickness = 20;
  p->eEyeBrow.u32Color = 0x4A3419;
  p->eEyeColor.lLevel = 50;
  p->eEyeColor.u32Color = 0x808080;
  p->eContactLen.lLevel = 50;
  p->eCatchLight.lLevel = 50;
  // All four intensity slots start at 50 although the counts below start at 1; of the colours only
  // slot 0 is set, and the other three stay 0.
  for (int i = 0; i < 4; ++i) {
    p->eEyeShadow.lIntensity[i] = 50;
    p->eBlush.lIntensity[i] = 50;
  }
  p->eEyeShadow.lIntensityNum = 1;
  p->eEyeShadow.u32Color[0] = 0x45423E;
  p->eEyeShadow.lColorNum = 1;
  p->eEyeLiner.lLevel = 50;
  p->eEyeLiner.u32Color = 0x1E2229;
  p->eEyeLash.lLevel = 50;
  p->eEyeLash.u32Color = 0x30394A;
  p->eBlush.lIntensityNum = 1;
  p->eBlush.u32Color[0] = 0x5D3BFE;
  p->eBlush.lColorNum = 1;
  p->eLipstick.lLevel = 50;
  p->eLipstick.u32Color = 0x6278DF;
  p->eLipTattoos.lLevel = 50;
  p->eNoseHighlight.lLevel = 50;
  p->eEyeEnlargment.lLevel = 50;
  p->eSmileDefine.lLevel = 50;
  p->eCheekLift.lLevel = 50;
  p->eSlenderFace.lLevel = 30;
}

// Works in two passes, the outline count first and the flags second, so where both apply the
// invalid status replaces the unsupported one. With count 4 and flag 1, for example, eEyeBrow ends
// invalid, eBlush unsupported, and eSkinSoften keeps the status it had. Statuses are only written
// for features that are ruled out; nothing is reset here, so the caller sets the starting status.
// A face outside the block is ignored.
void vffMarkFaceQuality(VffParam* p, int32_t face, int32_t count, uint8_t flags) {
  if (face < 0 || face >= VFF_MAX_FACES) return;
  const uint8_t U = VFF_STATUS_UNSUPPORTED, I = VFF_STATUS_INVALID;
  // Makeup features of the eyes and brows, shared by several rules.
  uint8_t* eyes[] = {p->eEyeBrow.status, p->eEyeLiner.status, p->eEyeLowerLiner.status,
                     p->eEyeShadow.status, p->eEyeLash.status, p->eEyeLowerLash.status};
  // Kept apart from the eye makeup because an outline of 16 points rules out that group but leaves
  // these three alone.
  uint8_t* irises[] = {p->eEyeColor.status, p->eContactLen.status, p->eCatchLight.status};
  // Teeth whitening, eye enlargement, smile and slender face are not marked here, although the
  // last branch does mark them for other counts.
  if (count == 4) {
    for (uint8_t* s : eyes) Mark(s, face, U);
    for (uint8_t* s : irises) Mark(s, face, U);
    for (uint8_t* s : {p->eDeblemish.status, p->eEyeBright.status, p->eDepouch.status, p->eBlush.status,
                       p->eLipstick.status, p->eLipTattoos.status, p->eNoseHighlight.status, p->eCheekLift.status})
      Mark(s, face, U);
  } else if (count == 16) {
    // The smallest set of the three: nine features, the six of the eyes and brows and the three on
    // the next line.
    for (uint8_t* s : eyes) Mark(s, face, U);
    for (uint8_t* s : {p->eLipTattoos.status, p->eNoseHighlight.status, p->eCheekLift.status}) Mark(s, face, U);
  } else if (count != 95) {
    // Reached for any count other than 4, 16 and 95, including 0. It marks 21 features; the five
    // left are shine removal, softening, brightening, foundation and skin mending. A count of 95
    // skips the marking altogether.
    for (uint8_t* s : eyes) Mark(s, face, U);
    for (uint8_t* s : irises) Mark(s, face, U);
    for (uint8_t* s : {p->eDeblemish.status, p->eEyeBright.status, p->eDepouch.status, p->eTeethWhite.status,
                       p->eBlush.status, p->eLipstick.status, p->eLipTattoos.status, p->eNoseHighlight.status,
                       p->eEyeEnlargment.status, p->eSmileDefine.status, p->eCheekLift.status,
                       p->eSlenderFace.status})
      Mark(s, face, U);
  }
  // Tested before the low two bits because it covers more: the 21 features of the last count
  // branch, whatever those bits say.
  if (flags & VFF_FP_NO_POINTS) {
    for (uint8_t* s : eyes) Mark(s, face, I);
    for (uint8_t* s : irises) Mark(s, face, I);
    for (uint8_t* s : {p->eDeblemish.status, p->eEyeBright.status, p->eDepouch.status, p->eTeethWhite.status,
                       p->eBlush.status, p->eLipstick.status, p->eLipTattoos.status, p->eNoseHighlight.status,
                       p->eEyeEnlargment.status, p->eSmileDefine.status, p->eCheekLift.status,
                       p->eSlenderFace.status})
      Mark(s, face, I);
  } else if (flags & 0x3) {
    // Either of the two low bits is enough, and both together give the same result. Only features
    // around the eyes are affected, so the lips, cheeks and face shape keep the result of the
    // count pass.
    for (uint8_t* s : eyes) Mark(s, face, I);
    for (uint8_t* s : irises) Mark(s, face, I);
    for (uint8_t* s : {p->eEyeBright.status, p->eDepouch.status, p->eEyeEnlargment.status}) Mark(s, face, I);
  }
}

// Needs a face within 0 to VFF_MAX_FACES - 1, as it is used as an index before the marking tests
// it. Other faces and the shared values are not touched.
void vffDefaultStatuses(VffParam* p, int32_t face, int32_t count, uint8_t flags) {
  uint8_t* s[26];
  AllStatuses(*p, s);
  // Disabled means available but off, the state from which a request can enable a feature. It is
  // written before the marking, which would otherwise be overwritten.
  for (uint8_t* st : s) st[face] = VFF_STATUS_DISABLE;
  vffMarkFaceQuality(p, face, count, flags);
}

// Walks the faces and, for each, the features in the order of their log numbers, then logs the
// resulting block. Since values are shared by the faces, one face enabled by the request is enough
// to change them for the whole block, and further faces just copy the same values again. The
// result is 0 on every path.
int32_t _ParamUpdate(VffParam* C, const VffParam* R, int32_t first, int32_t count) {
  // With first 30 and count 5 the end is 35, and the second loop condition stops the walk after
  // face 31. A negative count gives an empty walk, after which the final block is still logged.
  const int32_t end = count == 0 ? VFF_MAX_FACES : first + count;
  for (int32_t i = first; i < end && i < VFF_MAX_FACES; ++i) {
    vffJPrintf("Update Param Face(%d) ...\n", i);
    // Merges the status; true when the feature ends up enabled by the request.
    auto on = [&](int32_t n, uint8_t* cur, const uint8_t* req, const char* name) {
      // Called for every feature, also those without values, because it is what moves the status
      // and writes the log line.
      vffMergeStatus(n, cur, req, i, name);
      // Both sides are needed. A feature already enabled must not take values from a request that
      // leaves it alone, and a request to enable must not pass values to a feature that stays
      // unsupported or invalid.
      return i >= 0 && cur[i] == VFF_STATUS_ENABLE && req[i] == VFF_STATUS_ENABLE;
    };
    on(1, C->eDeblemish.status, R->eDeblemish.status, "eDeblemish");
    if (on(2, C->eEyeBright.status, R->eEyeBright.status, "eEyeBright"))
      TakeIfNonNegative(C->eEyeBright.lLevel, R->eEyeBright.lLevel);
    on(3, C->eDepouch.status, R->eDepouch.status, "eDepouch");
    if (on(4, C->eTeethWhite.status, R->eTeethWhite.status, "eTeethWhite"))
      TakeIfNonNegative(C->eTeethWhite.lLevel, R->eTeethWhite.lLevel);
    if (on(5, C->eRemoveShine.status, R->eRemoveShine.status, "eRemoveShine")) {
      TakeIfNonNegative(C->eRemoveShine.lLevel, R->eRemoveShine.lLevel);
      TakeIfNonNegative(C->eRemoveShine.lArea, R->eRemoveShine.lArea);
    }
    if (on(6, C->eSkinSoften.status, R->eSkinSoften.status, "eSkinSoften"))
      TakeIfNonNegative(C->eSkinSoften.lLevel, R->eSkinSoften.lLevel);
    if (on(7, C->eSkinBright.status, R->eSkinBright.status, "eSkinBright")) {
      TakeIfNonNegative(C->eSkinBright.lLevel, R->eSkinBright.lLevel);
      TakeIfNonNegative(C->eSkinBright.lRuddy, R->eSkinBright.lRuddy);
    }
    if (on(8, C->eFoundation.status, R->eFoundation.status, "eFoundation")) {
      TakeIfNonNegative(C->eFoundation.lLevel, R->eFoundation.lLevel);
      // Read as signed, a colour with its top bit set counts as "not given": 0x80000000 is
      // skipped, while 0 is taken as black.
      if (static_cast<int32_t>(R->eFoundation.u32Color) >= 0) C->eFoundation.u32Color = R->eFoundation.u32Color;
    }
    // The merge logs this feature as eSkinColor, whereas the final block below calls it eSkinMend;
    // the tests compare both texts.
    if (on(9, C->eSkinMend.status, R->eSkinMend.status, "eSkinColor"))
      TakeIfNonNegative(C->eSkinMend.lLevel, R->eSkinMend.lLevel);
    if (on(10, C->eEyeBrow.status, R->eEyeBrow.status, "eEyeBrow")) {
      TakeIfNonNegative(C->eEyeBrow.lThickness, R->eEyeBrow.lThickness);
      TakeIfNonNegative(C->eEyeBrow.lIntensity, R->eEyeBrow.lIntensity);
      if (static_cast<int32_t>(R->eEyeBrow.u32Color) >= 0) C->eEyeBrow.u32Color = R->eEyeBrow.u32Color;
      // Taken without a test, so a request that enables the brows with a null model clears the
      // current one.
      C->eEyeBrow.pModel = R->eEyeBrow.pModel;
    }
    // Serves the features with level, colour and model. modelIfNonZero decides what a null model
    // in the request does: when true the current model stays, when false it is replaced by null.
    auto colourModel = [&](int32_t n, VffColorModelParam& c, const VffColorModelParam& r, const char* name,
                           bool modelIfNonZero) {
      if (!on(n, c.status, r.status, name)) return;
      TakeIfNonNegative(c.lLevel, r.lLevel);
      if (static_cast<int32_t>(r.u32Color) >= 0) c.u32Color = r.u32Color;
      if (!modelIfNonZero || r.pModel) c.pModel = r.pModel;
    };
    // Here a null model in the request always replaces the current one, even when the level is
    // negative and therefore kept.
    auto levelModel = [&](int32_t n, VffLevelModelParam& c, const VffLevelModelParam& r, const char* name) {
      if (!on(n, c.status, r.status, name)) return;
      TakeIfNonNegative(c.lLevel, r.lLevel);
      c.pModel = r.pModel;
    };
    // The lower liner and lower lash carry only a status and a model; a null model keeps the
    // current one.
    auto lower = [&](int32_t n, VffLowerParam& c, const VffLowerParam& r, const char* name) {
      if (on(n, c.status, r.status, name) && r.pLowerModel) c.pLowerModel = r.pLowerModel;
    };
    colourModel(11, C->eEyeColor, R->eEyeColor, "eEyeColor", false);
    levelModel(12, C->eContactLen, R->eContactLen, "eContactLen");
    levelModel(13, C->eCatchLight, R->eCatchLight, "eCatchLight");
    // Upper and lower part share a log number but have separate statuses, so one can be enabled
    // without the other.
    colourModel(14, C->eEyeLiner, R->eEyeLiner, "eEyeLiner", true);
    lower(14, C->eEyeLowerLiner, R->eEyeLowerLiner, "eEyeLowerLiner");
    if (on(15, C->eEyeShadow.status, R->eEyeShadow.status, "eEyeShadow")) {
      VffEyeShadowParam& c = C->eEyeShadow;
      const VffEyeShadowParam& r = R->eEyeShadow;
      // Intensities, colours, counts and the three models are taken as a group without sign or
      // null tests; only the sparkle and glitter strengths below can be left out by a negative
      // value.
      memcpy(c.lIntensity, r.lIntensity, sizeof c.lIntensity);
      c.lIntensityNum = r.lIntensityNum;
      memcpy(c.u32Color, r.u32Color, sizeof c.u32Color);
      c.lColorNum = r.lColorNum;
      c.pModel = r.pModel;
      c.pSparkleModel = r.pSparkleModel;
      c.pGlitterModel = r.pGlitterModel;
      // Runs over the request's colours, at most four. With lColorNum 2, slots 2 and 3 keep their
      // current strength whatever the request holds there.
      for (int32_t k = 0; k < r.lColorNum && k < 4; ++k) TakeIfNonNegative(c.lSparkle[k], r.lSparkle[k]);
      TakeIfNonNegative(c.lGlitter, r.lGlitter);
    }
    colourModel(16, C->eEyeLash, R->eEyeLash, "eEyeLash", true);
    lower(16, C->eEyeLowerLash, R->eEyeLowerLash, "eEyeLowerLash");
    if (on(17, C->eBlush.status, R->eBlush.status, "eBlush")) {
      // The struct assignment also carries the request's statuses for all faces, so the merged
      // ones are put back afterwards. Without that, faces outside the range would change too. The
      // other fields are taken as they are, negative values included.
      VffBlushParam saved = C->eBlush;
      C->eBlush = R->eBlush;
      memcpy(C->eBlush.status, saved.status, sizeof saved.status);
    }
    if (on(18, C->eLipstick.status, R->eLipstick.status, "eLipstick")) {
      TakeIfNonNegative(C->eLipstick.lLevel, R->eLipstick.lLevel);
      TakeIfNonNegative(C->eLipstick.lGloss, R->eLipstick.lGloss);
      if (static_cast<int32_t>(R->eLipstick.u32Color) >= 0) C->eLipstick.u32Color = R->eLipstick.u32Color;
      C->eLipstick.pModel = R->eLipstick.pModel;
    }
    levelModel(19, C->eLipTattoos, R->eLipTattoos, "eLipTattoos");
    auto level = [&](int32_t n, VffLevelParam& c, const VffLevelParam& r, const char* name) {
      if (on(n, c.status, r.status, name)) TakeIfNonNegative(c.lLevel, r.lLevel);
    };
    level(20, C->eNoseHighlight, R->eNoseHighlight, "eNoseHighlight");
    level(21, C->eEyeEnlargment, R->eEyeEnlargment, "eEyeEnlargment");
    level(22, C->eSmileDefine, R->eSmileDefine, "eSmileDefine");
    level(23, C->eCheekLift, R->eCheekLift, "eCheekLift");
    level(24, C->eSlenderFace, R->eSlenderFace, "eSlenderFace");
  }
  const VffParam& c = *C;
  // The summary shows the status of face 0 only, whichever faces were updated.
  auto st = [](const FeatureStatus& s) { return static_cast<uint32_t>(s[0]); };
  // Cuts the address to its low 32 bits to match the %x conversions; on a 64-bit platform the log
  // does not show the full pointer.
  auto ptr = [](const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); };
  vffJPrintf("Final Param as following...!\n");
  vffJPrintf("----%2d, Final eDeblemish=%08x\n", 1, st(c.eDeblemish.status));
  vffJPrintf("----%2d, Final eEyeBright=%08x,level=%d\n", 2, st(c.eEyeBright.status), c.eEyeBright.lLevel);
  vffJPrintf("----%2d, Final eDepouch=%08x\n", 3, st(c.eDepouch.status));
  vffJPrintf("----%2d, Final eTeethWhite=%08x,level=%d\n", 4, st(c.eTeethWhite.status), c.eTeethWhite.lLevel);
  vffJPrintf("----%2d, Final eRemoveShine=%08x,level=%d, area=%d\n", 5, st(c.eRemoveShine.status),
             c.eRemoveShine.lLevel, c.eRemoveShine.lArea);
  vffJPrintf("----%2d, Final eSkinSoften=%08x,level=%d\n", 6, st(c.eSkinSoften.status), c.eSkinSoften.lLevel);
  vffJPrintf("----%2d, Final eSkinBright=%08x,level=%d, ruddy=%d\n", 7, st(c.eSkinBright.status),
             c.eSkinBright.lLevel, c.eSkinBright.lRuddy);
  vffJPrintf("----%2d, Final eFoundation=%08x,color=%0x,level=%d\n", 8, st(c.eFoundation.status),
             c.eFoundation.u32Color, c.eFoundation.lLevel);
  vffJPrintf("----%2d, Final eSkinMend=%08x,level=%d\n", 9, st(c.eSkinMend.status), c.eSkinMend.lLevel);
  vffJPrintf("----%2d, Final eEyeBrow=%08x,darken=%d,thick=%d,color=%0x,model=%0x\n", 10, st(c.eEyeBrow.status),
             c.eEyeBrow.lThickness, c.eEyeBrow.lIntensity, c.eEyeBrow.u32Color, ptr(c.eEyeBrow.pModel));
  vffJPrintf("----%2d, Final eEyeColor=%08x,Level=%d,color=%0x,model=%0x\n", 11, st(c.eEyeColor.status),
             c.eEyeColor.lLevel, c.eEyeColor.u32Color, ptr(c.eEyeColor.pModel));
  vffJPrintf("----%2d, Final eContactLen=%08x,Level=%d,model=%0x\n", 12, st(c.eContactLen.status),
             c.eContactLen.lLevel, ptr(c.eContactLen.pModel));
  vffJPrintf("----%2d, Final eCatchLight=%08x,Level=%d, model=%0x\n", 13, st(c.eCatchLight.status),
             c.eCatchLight.lLevel, ptr(c.eCatchLight.pModel));
  vffJPrintf("----%2d, Final eEyeLiner=%08x,eEyeLowerLiner=%08x,Level=%d,color=%0x,upper=%0x,lower=%0x\n", 14,
             st(c.eEyeLiner.status), st(c.eEyeLowerLiner.status), c.eEyeLiner.lLevel, c.eEyeLiner.u32Color,
             ptr(c.eEyeLiner.pModel), ptr(c.eEyeLowerLiner.pLowerModel));
  vffJPrintf("----%2d, Final eEyeShadow=%08x,Levelnum=%d,colornum=%d,model=%0x\n", 15, st(c.eEyeShadow.status),
             c.eEyeShadow.lIntensityNum, c.eEyeShadow.lColorNum, ptr(c.eEyeShadow.pModel));
  vffJPrintf("----%2d, Final eEyeLash=%08x, eEyeLowerLash=%08x, Level=%d,color=%0x,upper=%0x, lower=%0x\n", 16,
             st(c.eEyeLash.status), st(c.eEyeLowerLash.status), c.eEyeLash.lLevel, c.eEyeLash.u32Color,
             ptr(c.eEyeLash.pModel), ptr(c.eEyeLowerLash.pLowerModel));
  vffJPrintf("----%2d, Final eBlush=%08x,Levelnum=%d,colornum=%d,model=%0x\n", 17, st(c.eBlush.status),
             c.eBlush.lIntensityNum, c.eBlush.lColorNum, ptr(c.eBlush.pModel));
  vffJPrintf("----%2d, Final eLipstick=%08x,Level=%d,color=%0x,model=%0x,lipgloss=%d\n", 18, st(c.eLipstick.status),
             c.eLipstick.lLevel, c.eLipstick.u32Color, ptr(c.eLipstick.pModel), c.eLipstick.lGloss);
  vffJPrintf("----%2d, Final eLipTattoos=%08x,Level=%d,model=%0x\n", 19, st(c.eLipTattoos.status),
             c.eLipTattoos.lLevel, ptr(c.eLipTattoos.pModel));
  vffJPrintf("----%2d, Final eNoseHighlight=%08x,Level=%d\n", 20, st(c.eNoseHighlight.status), c.eNoseHighlight.lLevel);
  vffJPrintf("----%2d, Final eEyeEnlargment=%08x,Level=%d\n", 21, st(c.eEyeEnlargment.status), c.eEyeEnlargment.lLevel);
  vffJPrintf("----%2d, Final eSmileDefine=%08x,Level=%d\n", 22, st(c.eSmileDefine.status), c.eSmileDefine.lLevel);
  vffJPrintf("----%2d, Final eCheekLift=%08x,Level=%d\n", 23, st(c.eCheekLift.status), c.eCheekLift.lLevel);
  vffJPrintf("----%2d, Final eSlenderFace=%08x,Level=%d\n", 24, st(c.eSlenderFace.status), c.eSlenderFace.lLevel);
  return 0;
}

}  // extern "C"
