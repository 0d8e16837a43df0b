// The default parameter block, the marking of the features a face cannot
// serve, and the merge of a caller's parameter block into the context's.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "vff_update.h"

namespace {

// The 26 status arrays in block order, with their names.
struct Feature {
  // Doubles as the key into the sets of expected names, so it has to match the field name exactly.
  const char* name;
  // A plain function pointer rather than a pointer to the array, so the same table serves any
  // block, such as cur and req in one test.
  uint8_t* (*of)(VffParam&);
};
// Makes the name from the field itself, so the two cannot drift apart. The lambda captures
// nothing, which lets it convert to the function pointer.
#define VFF_FEATURE(f) {#f, [](VffParam& p) { return static_cast<uint8_t*>(p.f.status); }}
// The size is fixed at 26: one entry too many does not compile, but one too few would leave a null
// function pointer at the end that the loops then call.
const Feature kFeatures[26] = {
    VFF_FEATURE(eDeblemish),     VFF_FEATURE(eEyeBright),     VFF_FEATURE(eDepouch),
    VFF_FEATURE(eTeethWhite),    VFF_FEATURE(eRemoveShine),   VFF_FEATURE(eSkinSoften),
    VFF_FEATURE(eSkinBright),    VFF_FEATURE(eFoundation),    VFF_FEATURE(eSkinMend),
    VFF_FEATURE(eEyeBrow),       VFF_FEATURE(eEyeColor),      VFF_FEATURE(eContactLen),
    VFF_FEATURE(eCatchLight),    VFF_FEATURE(eEyeShadow),     VFF_FEATURE(eEyeLiner),
    VFF_FEATURE(eEyeLowerLiner), VFF_FEATURE(eEyeLash),       VFF_FEATURE(eEyeLowerLash),
    VFF_FEATURE(eBlush),         VFF_FEATURE(eLipstick),      VFF_FEATURE(eLipTattoos),
    VFF_FEATURE(eNoseHighlight), VFF_FEATURE(eEyeEnlargment), VFF_FEATURE(eSmileDefine),
    VFF_FEATURE(eCheekLift),     VFF_FEATURE(eSlenderFace),
};
#undef VFF_FEATURE

// A zeroed block on the heap, freed at the end of the test. Zero statuses let a test see whether a
// byte was written at all.
std::unique_ptr<VffParam> Block() {
  auto p = std::make_unique<VffParam>();
  memset(p.get(), 0, sizeof(VffParam));
  return p;
}

TEST(VffParamBlock, DefaultsOfEveryFeature) {
  auto p = Block();
  // Filled with a non-zero pattern first, so a field the defaults forget to clear would show up in
  // the zero and null checks below.
  memset(p.get(), 0x5A, sizeof(VffParam));
  vffDefaultParam(p.get());
  // ASSERT stops at the first wrong byte instead of reporting up to 26 x 32 of them.
  for (const Feature& f : kFeatures)
    for (int face = 0; face < VFF_MAX_FACES; face++)
      ASSERT_EQ(f.of(*p)[face], VFF_STATUS_UNSUPPORTED) << f.name << " face " << face;
  EXPECT_EQ(p->eEyeBright.lLevel, 50);
  EXPECT_EQ(p->eTeethWhite.lLevel, 50);
  EXPECT_EQ(p->eRemoveShine.lLevel, 50);
  EXPECT_EQ(p->eRemoveShine.lArea, 45);
  EXPECT_EQ(p->eSkinSoften.lLevel, 50);
  EXPECT_EQ(p->eSkinBright.lLevel, 30);
  EXPECT_EQ(p->eSkinBright.lRuddy, 30);
  EXPECT_EQ(p->eFoundation.u32Color, 0xEAC599u);
  EXPECT_EQ(p->eFoundation.lLevel, 50);
  EXPECT_EQ(p->eSkinMend.lLevel, 50);
  EXPECT_EQ(p->eEyeBrow.lIntensity, 60);
  EXPECT_EQ(p->eEyeBrow.lThickness, 20);
  EXPECT_EQ(p->eEyeBrow.u32Color, 0x4A3419u);
  EXPECT_EQ(p->eEyeBrow.pModel, nullptr);
  EXPECT_EQ(p->eEyeColor.lLevel, 50);
  EXPECT_EQ(p->eEyeColor.u32Color, 0x808080u);
  EXPECT_EQ(p->eContactLen.lLevel, 50);
  EXPECT_EQ(p->eCatchLight.lLevel, 50);
  // The sparkle strengths have no default of their own; their zero comes from clearing the block.
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(p->eEyeShadow.lIntensity[i], 50) << i;
    EXPECT_EQ(p->eBlush.lIntensity[i], 50) << i;
    EXPECT_EQ(p->eEyeShadow.lSparkle[i], 0) << i;
  }
  EXPECT_EQ(p->eEyeShadow.lIntensityNum, 1);
  EXPECT_EQ(p->eEyeShadow.u32Color[0], 0x45423Eu);
  EXPECT_EQ(p->eEyeShadow.lColorNum, 1);
  EXPECT_EQ(p->eEyeShadow.lGlitter, 0);
  EXPECT_EQ(p->eEyeLiner.lLevel, 50);
  EXPECT_EQ(p->eEyeLiner.u32Color, 0x1E2229u);
  EXPECT_EQ(p->eEyeLash.lLevel, 50);
  EXPECT_EQ(p->eEyeLash.u32Color, 0x30394Au);
  EXPECT_EQ(p->eBlush.lIntensityNum, 1);
  EXPECT_EQ(p->eBlush.u32Color[0], 0x5D3BFEu);
  EXPECT_EQ(p->eBlush.lColorNum, 1);
  EXPECT_EQ(p->eLipstick.lLevel, 50);
  EXPECT_EQ(p->eLipstick.lGloss, 0);
  EXPECT_EQ(p->eLipstick.u32Color, 0x6278DFu);
  EXPECT_EQ(p->eLipTattoos.lLevel, 50);
  EXPECT_EQ(p->eNoseHighlight.lLevel, 50);
  EXPECT_EQ(p->eEyeEnlargment.lLevel, 50);
  EXPECT_EQ(p->eSmileDefine.lLevel, 50);
  EXPECT_EQ(p->eCheekLift.lLevel, 50);
  EXPECT_EQ(p->eSlenderFace.lLevel, 30);
}

// Unsupported (4) by the outline's point count, then invalid (3) by the
// feature-point flags; the skin features are never marked.
TEST(VffParamBlock, FaceQualityMarking) {
  // The 17 features ruled out by an outline of 4 points. Teeth whitening, eye enlargement, smile
  // and slender face are missing on purpose: they stay available here.
  const std::set<std::string> rect_only = {
      "eDeblemish", "eEyeBright", "eDepouch", "eEyeBrow", "eEyeColor", "eContactLen", "eCatchLight",
      "eEyeLiner", "eEyeLowerLiner", "eEyeShadow", "eEyeLash", "eEyeLowerLash", "eBlush", "eLipstick",
      "eLipTattoos", "eNoseHighlight", "eCheekLift"};
  // Nine features. The iris ones are not among them, so eye colour, contact lens and catch light
  // stay available with 16 points.
  const std::set<std::string> sixteen = {"eEyeBrow", "eEyeLiner", "eEyeLowerLiner", "eEyeShadow", "eEyeLash",
                                         "eEyeLowerLash", "eLipTattoos", "eNoseHighlight", "eCheekLift"};
  // The 21 features ruled out by any other count, that is all but the five skin features.
  const std::set<std::string> other = {
      "eDeblemish", "eEyeBright", "eDepouch", "eTeethWhite", "eEyeBrow", "eEyeColor", "eContactLen",
      "eCatchLight", "eEyeLiner", "eEyeLowerLiner", "eEyeShadow", "eEyeLash", "eEyeLowerLash", "eBlush",
      "eLipstick", "eLipTattoos", "eNoseHighlight", "eEyeEnlargment", "eSmileDefine", "eCheekLift",
      "eSlenderFace"};
  // The missing-points flag hits the same features as an unknown count, only with the invalid
  // status.
  const std::set<std::string> no_points = other;
  // Twelve features: the six of eye makeup and brows, the three of the iris, and eye brightening,
  // depouching and enlargement.
  const std::set<std::string> eyes = {"eEyeBright", "eDepouch", "eEyeBrow", "eEyeColor", "eContactLen",
                                      "eCatchLight", "eEyeLiner", "eEyeLowerLiner", "eEyeShadow", "eEyeLash",
                                      "eEyeLowerLash", "eEyeEnlargment"};
  const std::set<std::string> none;
  // 68 and 39 stand for counts without a rule of their own; 95 is the one count that rules out
  // nothing.
  struct Case {
    int32_t count;
    const std::set<std::string>* unsupported;
  } counts[] = {{4, &rect_only}, {16, &sixteen}, {95, &none}, {68, &other}, {39, &other}};
  // The values 1, 2 and 3 show that either low bit is enough. The flag combined with 1 shows that
  // missing points win over the eye rule, and 8 that an unrelated bit has no effect.
  struct Flags {
    uint8_t flags;
    const std::set<std::string>* invalid;
  } flags[] = {{0, &none}, {1, &eyes}, {2, &eyes}, {3, &eyes}, {VFF_FP_NO_POINTS, &no_points},
               {VFF_FP_NO_POINTS | 1, &no_points}, {8, &none}};
  for (const Case& c : counts) {
    for (const Flags& f : flags) {
      // A fresh block for each of the 35 combinations, so no mark carries over from the one
      // before.
      auto p = Block();
      // An inner face, so that both neighbours exist and can be checked for stray writes.
      const int32_t face = 7;
      vffDefaultStatuses(p.get(), face, c.count, f.flags);
      for (const Feature& k : kFeatures) {
        // Invalid is looked up first because the flags are applied after the count and overwrite
        // its mark. With count 4 and flag 1, eEyeBrow is in both sets and must be invalid, eBlush
        // only in the first and must be unsupported.
        const uint8_t want = f.invalid->count(k.name) ? VFF_STATUS_INVALID
                             : c.unsupported->count(k.name) ? VFF_STATUS_UNSUPPORTED
                                                            : VFF_STATUS_DISABLE;
        EXPECT_EQ(k.of(*p)[face], want) << k.name << " count " << c.count << " flags " << (int)f.flags;
        EXPECT_EQ(k.of(*p)[face - 1], 0) << k.name;  // other faces untouched
        EXPECT_EQ(k.of(*p)[face + 1], 0) << k.name;
      }
    }
  }
  // Faces past the 32 are ignored; the last one is marked.
  auto p = Block();
  // One past the end and one before the start; either must leave the whole block at zero.
  vffMarkFaceQuality(p.get(), 32, 4, VFF_FP_NO_POINTS);
  vffMarkFaceQuality(p.get(), -1, 4, VFF_FP_NO_POINTS);
  for (const Feature& k : kFeatures)
    for (int face = 0; face < VFF_MAX_FACES; face++) ASSERT_EQ(k.of(*p)[face], 0) << k.name;
  vffMarkFaceQuality(p.get(), 31, 4, 0);
  EXPECT_EQ(p->eDeblemish.status[31], VFF_STATUS_UNSUPPORTED);
}

// Requested values are taken only where the feature ends up enabled for the
// face by the request, and each only when it passes its own rule.
TEST(VffParamBlock, UpdateTakesValuesOfEnabledFeaturesOnly) {
  auto cur = Block(), req = Block();
  vffDefaultParam(cur.get());
  // The defaults leave the features unsupported, and a request cannot enable them from there, so
  // they are opened by hand first.
  for (const Feature& k : kFeatures) memset(k.of(*cur), VFF_STATUS_DISABLE, VFF_MAX_FACES);
  // Two statuses that a request to enable must not lift, one of each kind.
  cur->eDeblemish.status[0] = VFF_STATUS_UNSUPPORTED;
  cur->eTeethWhite.status[0] = VFF_STATUS_INVALID;
  for (const Feature& k : kFeatures) k.of(*req)[0] = VFF_STATUS_ENABLE;
  req->eSkinMend.status[0] = VFF_STATUS_DISABLE;  // disabled: its level stays
  req->eSkinMend.lLevel = 9;
  req->eTeethWhite.lLevel = 9;                      // invalid for the face: stays
  req->eEyeBright.lLevel = -1;                      // negative: kept
  req->eSkinSoften.lLevel = 0;                      // zero is a value
  req->eRemoveShine = {{}, 11, 12};
  // The assignment above also zeroed the statuses, so the enable given by the loop has to be set
  // again.
  req->eRemoveShine.status[0] = VFF_STATUS_ENABLE;
  // The level is taken and the negative ruddy value is not: the two fields of one feature are
  // judged separately.
  req->eSkinBright.lLevel = 13, req->eSkinBright.lRuddy = -4;
  req->eFoundation.lLevel = 14, req->eFoundation.u32Color = 0x80000000u;  // "negative" colour: kept
  // Made-up addresses that are only compared and logged, never read through, so they need no real
  // image behind them.
  ModelImage* m1 = reinterpret_cast<ModelImage*>(0x1000);
  ModelImage* m2 = reinterpret_cast<ModelImage*>(0x2000);
  // The negative intensity must leave the default 60 in place while thickness and colour change.
  req->eEyeBrow.lThickness = 15, req->eEyeBrow.lIntensity = -1, req->eEyeBrow.u32Color = 0x010203;
  req->eEyeBrow.pModel = nullptr;  // always taken
  cur->eEyeBrow.pModel = m1;
  // The counterpart of the eye liner below: for eye colour a null model in the request does
  // replace the current one.
  req->eEyeColor.lLevel = 16, req->eEyeColor.u32Color = 0x040506, req->eEyeColor.pModel = nullptr;
  cur->eEyeColor.pModel = m1;
  req->eContactLen.lLevel = 17, req->eContactLen.pModel = m2;
  // A negative level does not hold back the model, which is still taken.
  req->eCatchLight.lLevel = -2, req->eCatchLight.pModel = m2;
  req->eEyeLiner.lLevel = 18, req->eEyeLiner.pModel = nullptr;  // a null upper model is not taken
  cur->eEyeLiner.pModel = m1;
  req->eEyeLowerLiner.pLowerModel = m2;
  req->eEyeLash.lLevel = 19, req->eEyeLash.pModel = m2;
  req->eEyeLowerLash.pLowerModel = nullptr;
  cur->eEyeLowerLash.pLowerModel = m1;
  for (int i = 0; i < 4; i++) req->eEyeShadow.lIntensity[i] = 20 + i, req->eEyeShadow.u32Color[i] = 0x100 + i;
  // The two counts differ so that the test can tell which of them limits the sparkle strengths: it
  // is the colour count, 2.
  req->eEyeShadow.lIntensityNum = 3, req->eEyeShadow.lColorNum = 2;
  req->eEyeShadow.lSparkle[0] = 31, req->eEyeShadow.lSparkle[1] = -1, req->eEyeShadow.lSparkle[2] = 33;
  // Non-zero starting values, so that a kept strength cannot be mistaken for a cleared one.
  cur->eEyeShadow.lSparkle[1] = 7, cur->eEyeShadow.lSparkle[2] = 8;
  req->eEyeShadow.lGlitter = 34, req->eEyeShadow.pModel = m1, req->eEyeShadow.pSparkleModel = m2;
  for (int i = 0; i < 4; i++) req->eBlush.lIntensity[i] = 40 + i;
  // Setting the last colour slot shows that the whole colour array is copied, not just its first
  // entry.
  req->eBlush.lIntensityNum = 4, req->eBlush.u32Color[3] = 0x777, req->eBlush.lColorNum = 4;
  req->eBlush.pModel = m2;
  req->eLipstick.lLevel = 45, req->eLipstick.lGloss = 46, req->eLipstick.u32Color = 0x0A0B0C;
  req->eLipTattoos.lLevel = 47, req->eLipTattoos.pModel = m1;
  req->eNoseHighlight.lLevel = 48, req->eEyeEnlargment.lLevel = 49, req->eSmileDefine.lLevel = 51;
  req->eCheekLift.lLevel = 52, req->eSlenderFace.lLevel = 53;

  // First 0 and count 1, so face 0 is the only one merged.
  EXPECT_EQ(_ParamUpdate(cur.get(), req.get(), 0, 1), 0);
  for (const Feature& k : kFeatures) {
    const std::string n = k.name;
    // The two locked statuses survive, the disable request is followed, and every other feature is
    // enabled.
    const uint8_t want = n == "eDeblemish" ? VFF_STATUS_UNSUPPORTED
                         : n == "eTeethWhite" ? VFF_STATUS_INVALID
                         : n == "eSkinMend" ? VFF_STATUS_DISABLE
                                            : VFF_STATUS_ENABLE;
    EXPECT_EQ(k.of(*cur)[0], want) << n;
    EXPECT_EQ(k.of(*cur)[1], VFF_STATUS_DISABLE) << n;  // past the face range
  }
  EXPECT_EQ(cur->eSkinMend.lLevel, 50);
  EXPECT_EQ(cur->eTeethWhite.lLevel, 50);
  EXPECT_EQ(cur->eEyeBright.lLevel, 50);
  EXPECT_EQ(cur->eSkinSoften.lLevel, 0);
  EXPECT_EQ(cur->eRemoveShine.lLevel, 11);
  EXPECT_EQ(cur->eRemoveShine.lArea, 12);
  EXPECT_EQ(cur->eSkinBright.lLevel, 13);
  EXPECT_EQ(cur->eSkinBright.lRuddy, 30);
  EXPECT_EQ(cur->eFoundation.lLevel, 14);
  // The default colour, since the requested one has its top bit set and counts as not given.
  EXPECT_EQ(cur->eFoundation.u32Color, 0xEAC599u);
  EXPECT_EQ(cur->eEyeBrow.lThickness, 15);
  EXPECT_EQ(cur->eEyeBrow.lIntensity, 60);
  EXPECT_EQ(cur->eEyeBrow.u32Color, 0x010203u);
  EXPECT_EQ(cur->eEyeBrow.pModel, nullptr);
  EXPECT_EQ(cur->eEyeColor.lLevel, 16);
  EXPECT_EQ(cur->eEyeColor.u32Color, 0x040506u);
  EXPECT_EQ(cur->eEyeColor.pModel, nullptr);
  EXPECT_EQ(cur->eContactLen.lLevel, 17);
  EXPECT_EQ(cur->eContactLen.pModel, m2);
  EXPECT_EQ(cur->eCatchLight.lLevel, 50);
  EXPECT_EQ(cur->eCatchLight.pModel, m2);
  EXPECT_EQ(cur->eEyeLiner.lLevel, 18);
  EXPECT_EQ(cur->eEyeLiner.u32Color, 0u);  // the request's colour 0 is a colour
  EXPECT_EQ(cur->eEyeLiner.pModel, m1);
  EXPECT_EQ(cur->eEyeLowerLiner.pLowerModel, m2);
  EXPECT_EQ(cur->eEyeLash.lLevel, 19);
  EXPECT_EQ(cur->eEyeLash.pModel, m2);
  EXPECT_EQ(cur->eEyeLowerLash.pLowerModel, m1);
  // All four slots are expected, although the eye shadow's intensity count is only 3: the arrays
  // are copied whole.
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(cur->eEyeShadow.lIntensity[i], 20 + i) << i;
    EXPECT_EQ(cur->eEyeShadow.u32Color[i], 0x100u + i) << i;
    EXPECT_EQ(cur->eBlush.lIntensity[i], 40 + i) << i;
  }
  EXPECT_EQ(cur->eEyeShadow.lIntensityNum, 3);
  EXPECT_EQ(cur->eEyeShadow.lColorNum, 2);
  EXPECT_EQ(cur->eEyeShadow.lSparkle[0], 31);
  EXPECT_EQ(cur->eEyeShadow.lSparkle[1], 7);   // negative: kept
  EXPECT_EQ(cur->eEyeShadow.lSparkle[2], 8);   // past the colour count: kept
  EXPECT_EQ(cur->eEyeShadow.lGlitter, 34);
  EXPECT_EQ(cur->eEyeShadow.pModel, m1);
  EXPECT_EQ(cur->eEyeShadow.pSparkleModel, m2);
  EXPECT_EQ(cur->eBlush.lIntensityNum, 4);
  EXPECT_EQ(cur->eBlush.u32Color[3], 0x777u);
  EXPECT_EQ(cur->eBlush.lColorNum, 4);
  EXPECT_EQ(cur->eBlush.pModel, m2);
  EXPECT_EQ(cur->eBlush.status[0], VFF_STATUS_ENABLE);
  EXPECT_EQ(cur->eBlush.status[1], VFF_STATUS_DISABLE);  // the statuses are not copied over
  EXPECT_EQ(cur->eLipstick.lLevel, 45);
  EXPECT_EQ(cur->eLipstick.lGloss, 46);
  EXPECT_EQ(cur->eLipstick.u32Color, 0x0A0B0Cu);
  EXPECT_EQ(cur->eLipTattoos.lLevel, 47);
  EXPECT_EQ(cur->eLipTattoos.pModel, m1);
  EXPECT_EQ(cur->eNoseHighlight.lLevel, 48);
  EXPECT_EQ(cur->eEyeEnlargment.lLevel, 49);
  EXPECT_EQ(cur->eSmileDefine.lLevel, 51);
  EXPECT_EQ(cur->eCheekLift.lLevel, 52);
  EXPECT_EQ(cur->eSlenderFace.lLevel, 53);
}

// Which faces an update reaches: first to first + count - 1, or every face
// from the first with a count of 0.
TEST(VffParamBlock, UpdateFaceRanges) {
  // lo and hi are the first and last face expected to change, both inclusive. The case 30 with
  // count 5 would end at face 34 and is cut off at 31.
  struct Case {
    int32_t first, count, lo, hi;
  } cases[] = {{0, 1, 0, 0}, {3, 2, 3, 4}, {5, 0, 5, 31}, {0, 0, 0, 31}, {30, 5, 30, 31}};
  for (const Case& c : cases) {
    auto cur = Block(), req = Block();
    // The request enables every face, so only the range can keep a face disabled.
    for (const Feature& k : kFeatures) {
      memset(k.of(*cur), VFF_STATUS_DISABLE, VFF_MAX_FACES);
      memset(k.of(*req), VFF_STATUS_ENABLE, VFF_MAX_FACES);
    }
    req->eSlenderFace.lLevel = 77;
    EXPECT_EQ(_ParamUpdate(cur.get(), req.get(), c.first, c.count), 0);
    for (int face = 0; face < VFF_MAX_FACES; face++) {
      const uint8_t want = face >= c.lo && face <= c.hi ? VFF_STATUS_ENABLE : VFF_STATUS_DISABLE;
      for (const Feature& k : kFeatures)
        ASSERT_EQ(k.of(*cur)[face], want) << k.name << " face " << face << " first " << c.first;
    }
    // The level is held once for the block, so each range, even that of a single face, brings it
    // in; it started at 0.
    EXPECT_EQ(cur->eSlenderFace.lLevel, 77);
  }
  // Requests that neither enable nor disable keep the face's status and values.
  auto cur = Block(), req = Block();
  vffDefaultParam(cur.get());
  for (const Feature& k : kFeatures) memset(k.of(*cur), VFF_STATUS_ENABLE, VFF_MAX_FACES);
  // 7 is neither the enable nor the disable value, so the merge has to pass over it.
  for (const Feature& k : kFeatures) k.of(*req)[0] = 7;
  req->eSlenderFace.lLevel = 77;
  _ParamUpdate(cur.get(), req.get(), 0, 1);
  for (const Feature& k : kFeatures) EXPECT_EQ(k.of(*cur)[0], VFF_STATUS_ENABLE) << k.name;
  // The feature is enabled in the current block, yet the level stays at its default of 30, because
  // the request itself did not enable it.
  EXPECT_EQ(cur->eSlenderFace.lLevel, 30);
}

// The update's log: one "Enable" line per feature with the feature's number
// and log name, in number order (the lower liner and lash share 14 and 16).
TEST(VffParamBlock, UpdateLogsEachFeatureByNumber) {
  // Static so that the lambda below can reach it without a capture, which is what allows it to be
  // passed as a plain function pointer. Being static it outlives the test, hence the clear before
  // use.
  static std::vector<std::string> lines;
  lines.clear();
  VFF_SetPrintf([](const char* t) { lines.push_back(t); });
  auto cur = Block(), req = Block();
  for (const Feature& k : kFeatures) {
    memset(k.of(*cur), VFF_STATUS_DISABLE, VFF_MAX_FACES);
    // Only face 2 is requested; face 0 stays disabled, which the final block is expected to show.
    k.of(*req)[2] = VFF_STATUS_ENABLE;
  }
  req->eRemoveShine.lLevel = 11, req->eRemoveShine.lArea = 12;
  req->eSkinBright.lLevel = 13, req->eSkinBright.lRuddy = 14;
  // A non-zero colour to start from, so that taking the request's 0 is visible.
  cur->eEyeBrow.u32Color = 0x123;
  req->eEyeBrow.u32Color = 0;  // black is a colour: taken
  req->eEyeBrow.lIntensity = 33;
  cur->eLipstick.u32Color = 0x456;
  req->eLipstick.u32Color = 0;
  _ParamUpdate(cur.get(), req.get(), 2, 1);
  // The hook is removed before the first check, so an ASSERT that returns early cannot leave it
  // installed for later tests.
  VFF_SetPrintf(nullptr);
  EXPECT_EQ(cur->eEyeBrow.u32Color, 0u);
  EXPECT_EQ(cur->eEyeBrow.lIntensity, 33);
  EXPECT_EQ(cur->eLipstick.u32Color, 0u);
  // The final block: one line per feature number, with face 0's status (still disabled).
  const auto at = std::find(lines.begin(), lines.end(), std::string("Final Param as following...!\n"));
  ASSERT_NE(at, lines.end());
  // The heading and 24 feature lines must be there, since at[1] to at[24] are read below without a
  // further test.
  ASSERT_GE(lines.end() - at, 25);
  const char* finals[24] = {"eDeblemish",  "eEyeBright",     "eDepouch",     "eTeethWhite",   "eRemoveShine",
                            "eSkinSoften", "eSkinBright",    "eFoundation",  "eSkinMend",     "eEyeBrow",
                            "eEyeColor",   "eContactLen",    "eCatchLight",  "eEyeLiner",     "eEyeShadow",
                            "eEyeLash",    "eBlush",         "eLipstick",    "eLipTattoos",   "eNoseHighlight",
                            "eEyeEnlargment", "eSmileDefine", "eCheekLift",  "eSlenderFace"};
  for (int i = 0; i < 24; ++i) {
    char head[64];
    snprintf(head, sizeof head, "----%2d, Final %s=00000002", i + 1, finals[i]);
    // rfind with position 0 compares only the start of the line, so the values after the status do
    // not matter here.
    EXPECT_EQ(at[1 + i].rfind(head, 0), 0u) << at[1 + i];
  }
  EXPECT_EQ(at[3], "---- 3, Final eDepouch=00000002\n");
  // The values come from the request for face 2 while the status shown is that of face 0: levels
  // are shared by the faces, statuses are not.
  EXPECT_EQ(at[5], "---- 5, Final eRemoveShine=00000002,level=11, area=12\n");
  EXPECT_EQ(at[7], "---- 7, Final eSkinBright=00000002,level=13, ruddy=14\n");
  // 26 entries for 24 numbers, in the order the merge calls them. Number 9 appears as eSkinColor,
  // unlike in the final block.
  const std::vector<std::pair<int, const char*>> want = {
      {1, "eDeblemish"},     {2, "eEyeBright"},  {3, "eDepouch"},        {4, "eTeethWhite"},
      {5, "eRemoveShine"},   {6, "eSkinSoften"}, {7, "eSkinBright"},     {8, "eFoundation"},
      {9, "eSkinColor"},     {10, "eEyeBrow"},   {11, "eEyeColor"},      {12, "eContactLen"},
      {13, "eCatchLight"},   {14, "eEyeLiner"},  {14, "eEyeLowerLiner"}, {15, "eEyeShadow"},
      {16, "eEyeLash"},      {16, "eEyeLowerLash"}, {17, "eBlush"},      {18, "eLipstick"},
      {19, "eLipTattoos"},   {20, "eNoseHighlight"}, {21, "eEyeEnlargment"}, {22, "eSmileDefine"},
      {23, "eCheekLift"},    {24, "eSlenderFace"}};
  // The surrounding spaces pick out the merge lines; neither the face heading nor the final block
  // contains that text.
  std::vector<std::string> enables;
  for (const std::string& l : lines)
    if (l.find(" Enable ") != std::string::npos) enables.push_back(l);
  // Stops on a wrong count, as the loop below indexes both lists together.
  ASSERT_EQ(enables.size(), want.size());
  for (size_t i = 0; i < want.size(); i++) {
    char line[96];
    // %2d pads numbers below 10 with a blank, so the first line reads "---- 1 Enable eDeblemish!".
    snprintf(line, sizeof line, "----%2d Enable %s!\n", want[i].first, want[i].second);
    EXPECT_EQ(enables[i], line) << i;
  }
  ASSERT_FALSE(lines.empty());
  // The heading precedes the merge lines and gives the face index counted from 0.
  EXPECT_EQ(lines[0], "Update Param Face(2) ...\n");
}

}  // namespace
