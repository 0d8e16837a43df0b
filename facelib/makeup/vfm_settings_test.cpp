/*
 * Exercises the settings layer by calling a setter and then reading the engine's memory directly.
 * The VFM_ entries are looked up in the shared library through the VFM macro, while vfmSetMulti
 * and vfmEffectInputs are called directly. The handle from VFM_InitialEngine is cast to
 * MakeupEngine, so the library and this test must agree on that struct's layout. Refusals matter
 * as much as successes: a failed call must return its code and leave the stored state untouched.
 * Engines made here are handed back to VFM_UnInitialEngine at the end of their test.
 */
#include "vfm_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "outline95.h"
#include "vfm_test_support.h"

namespace {

// The order of steps counts: the lip model setters are tried before an outline exists, after one
// is set, and again in lip mode 3, and the answer changes with each state.
TEST(VfmSettings, DefaultsSettersAndModelSlots) {
  void* h = nullptr;
  // ASSERT rather than EXPECT, because the fields are read through h straight afterwards.
  ASSERT_EQ(VFM(VFM_InitialEngine)(nullptr, &h), 0);
  // The opaque handle is the engine struct itself, so stored values can be read without getters.
  const auto* e = static_cast<const MakeupEngine*>(h);
  EXPECT_EQ(e->multiThread, 1);
  EXPECT_EQ(e->lipStickColor, 0x7D6EEDu);
  EXPECT_EQ(e->blushColor[0], 0x6D80E1u);
  EXPECT_EQ(e->eyeShadowColor[0], 0x45423Eu);
  EXPECT_EQ(e->lipTattooIntensity + e->irisShineIntensity, 0);
  // Values are stored unclamped.
  EXPECT_EQ(VFM(VFM_SetLipStickIntensity)(h, 250), 0);
  EXPECT_EQ(e->lipStickIntensity, 250);
  EXPECT_EQ(VFM(VFM_SetEyeLineIntensity)(h, -7), 0);
  EXPECT_EQ(e->eyeLineIntensity, -7);
  EXPECT_EQ(VFM(VFM_SetEyeLashColor)(nullptr, 1), -2);
  // A model keeps its points and pixels, its format becomes the interior code.
  Point pts[3] = {{1, 1}, {5, 5}, {9, 1}};
  uint8_t px[16] = {};
  ModelImage m{};
  // 0x11 is the public code of a gray picture; the slot must end up with VFM_IMG_GRAY instead.
  m.img.u32PixelFormat = 0x11;
  m.img.i32Width = m.img.i32Height = 4;
  m.img.ppu8Plane[0] = px;
  m.img.pi32Pitch[0] = 4;
  m.pKeyPts = pts;
  m.lKeyPtsNum = 3;
  ASSERT_EQ(VFM(VFM_SetEyeBrowModel)(h, &m), 0);
  EXPECT_EQ(e->eyeBrowModel.img.u32PixelFormat, uint32_t{VFM_IMG_GRAY});
  // The slot keeps the caller's pointer and not a copy of the points, so a caller must keep them
  // alive for as long as the slot is used.
  EXPECT_EQ(e->eyeBrowModel.pKeyPts, pts);
  // A code without a mapping is passed through unchanged and the call still succeeds: 0x999 goes
  // in and 0x999 is stored.
  m.img.u32PixelFormat = 0x999;
  ASSERT_EQ(VFM(VFM_SetLightShape)(h, &m), 0);
  EXPECT_EQ(e->catchLightModel.img.u32PixelFormat, 0x999u);
  EXPECT_EQ(VFM(VFM_SetLightShape)(h, nullptr), -2);
  // Lip models need lip points, and not those of mode 3.
  EXPECT_EQ(VFM(VFM_SetLipModel)(h, &m), -1203);
  EXPECT_EQ(VFM(VFM_SetLipTattoosModel)(h, &m), -1203);
  // The outline supplies the lip points whose absence gave -1203 above.
  auto o = synthface::Outline95FromShape39(synthface::FrontalShape(320, 240, 300));
  ASSERT_EQ(VFM(VFM_SetInputFaceOutline)(h, o.data(), 95), 0);
  EXPECT_EQ(VFM(VFM_SetLipTattoosModel)(h, &m), 0);
  Point a[7], b[7];
  // Two lists of seven give the fourteen lip points that mode 3 takes.
  VfmPointList la{a, 7}, lb{b, 7};
  ASSERT_EQ(VFM(VFM_SetLipKeyPts)(h, &la, &lb, 3), 0);
  // m still carries format 0x999 here, so a setter that stored the model before refusing it with
  // -1202 would show up as a changed format.
  const uint32_t before = e->lipModel.img.u32PixelFormat;
  EXPECT_EQ(VFM(VFM_SetLipModel)(h, &m), -1202);
  EXPECT_EQ(e->lipModel.img.u32PixelFormat, before);
  const struct {
    const ModuleVersion* (*get)();
    const char* text;
    int build;
  } versions[] = {{VFM(VFM_GetCatchLightVersion), "Velmora_CatchLight_1.2.0.1", 1},
                  {VFM(VFM_GetEyeBrowVersion), "Velmora_EyeBrow_1.2.0.1", 1},
                  {VFM(VFM_GetEyeLashVersion), "Velmora_EyeLash_1.2.0.24", 24},
                  {VFM(VFM_GetEyeLineVersion), "Velmora_EyeLine_1.2.0.24", 24},
                  {VFM(VFM_GetLipStickVersion), "Velmora_LipStick_1.2.0.24", 24},
                  {VFM(VFM_GetLipTattoosVersion), "Velmora_LipTattoos_1.2.0.1", 1}};
  for (const auto& v : versions) {
    EXPECT_EQ(v.get()->lMajor, 1);
    EXPECT_EQ(v.get()->lMinor, 2);
    EXPECT_EQ(v.get()->lRevision, 0);
    EXPECT_STREQ(v.get()->Version, v.text);
    EXPECT_STREQ(v.get()->BuildDate, "09/11/2014");
    EXPECT_EQ(v.get()->lBuild, v.build);
  }
  VFM(VFM_UnInitialEngine)(h);
}

// Every value setter writes its own field and only that one; a null engine is -2.
TEST(VfmSettings, EachValueSetterWritesItsField) {
  void* h = nullptr;
  ASSERT_EQ(VFM(VFM_InitialEngine)(nullptr, &h), 0);
  auto* e = static_cast<MakeupEngine*>(h);
  struct IntCase {
    // A setter paired with a pointer to member lets one loop check a call against the exact field
    // it should write.
    int32_t (*set)(void*, int32_t);
    int32_t MakeupEngine::*field;
  };
  const IntCase ints[] = {{VFM(VFM_SetLightIntensity), &MakeupEngine::catchLightIntensity},
                          {VFM(VFM_SetIrisShineIntensity), &MakeupEngine::irisShineIntensity},
                          {VFM(VFM_SetEyebrowIntensity), &MakeupEngine::eyeBrowIntensity},
                          {VFM(VFM_SetEyebrowThickness), &MakeupEngine::eyeBrowThickness},
                          {VFM(VFM_SetLashIntensity), &MakeupEngine::eyeLashIntensity},
                          {VFM(VFM_EnableLowerEyeLash), &MakeupEngine::lowerEyeLashOn},
                          {VFM(VFM_SetEyeLineIntensity), &MakeupEngine::eyeLineIntensity},
                          {VFM(VFM_EnableLowerEyeLine), &MakeupEngine::lowerEyeLineOn},
                          {VFM(VFM_SetLipStickIntensity), &MakeupEngine::lipStickIntensity},
                          {VFM(VFM_SetLipGlossIntensity), &MakeupEngine::lipGlossIntensity},
                          {VFM(VFM_SetLipSmoothIntensity), &MakeupEngine::lipSmoothIntensity},
                          {VFM(VFM_SetLipLineIntensity), &MakeupEngine::lipLineIntensity},
                          {VFM(VFM_SetLipTattoosIntensity), &MakeupEngine::lipTattooIntensity}};
  // Each row gets its own number, 1001 for the first up to 1013 for the last. The switches take
  // theirs as it is: lowerEyeLashOn holds 1006, not 1.
  int32_t v = 1000;
  for (const auto& c : ints) {
    ++v;
    EXPECT_EQ(c.set(nullptr, v), -2);
    EXPECT_EQ(c.set(h, v), 0);
    EXPECT_EQ(e->*c.field, v) << v;
  }
  // Nothing was written over: each field still holds its own value.
  v = 1000;
  // The second pass runs after all setters are done, in the same row order, so a later setter that
  // also hit an earlier field is caught. EXPECT_EQ evaluates its arguments once, so the increment
  // is sound here.
  for (const auto& c : ints) EXPECT_EQ(e->*c.field, ++v);
  struct ColourCase {
    int32_t (*set)(void*, uint32_t);
    uint32_t MakeupEngine::*field;
  };
  const ColourCase colours[] = {{VFM(VFM_SetEyeBrowColor), &MakeupEngine::eyeBrowColor},
                                {VFM(VFM_SetEyeLashColor), &MakeupEngine::eyeLashColor},
                                {VFM(VFM_SetEyeLineColor), &MakeupEngine::eyeLineColor},
                                {VFM(VFM_SetLipStickColor), &MakeupEngine::lipStickColor},
                                {VFM(VFM_SetLipLineColor), &MakeupEngine::lipLineColor}};
  // Colours run from 0xA0B0C1 to 0xA0B0C5, distinct so that a value landing in the wrong field
  // cannot match.
  uint32_t c32 = 0xA0B0C0;
  for (const auto& c : colours) {
    ++c32;
    EXPECT_EQ(c.set(nullptr, c32), -2);
    EXPECT_EQ(c.set(h, c32), 0);
    EXPECT_EQ(e->*c.field, c32);
  }
  // Model slots: each setter fills its own slot, -2 for a null engine or model.
  struct ModelCase {
    int32_t (*set)(void*, const ModelImage*);
    ModelImage MakeupEngine::*slot;
  };
  // The two lip slots are left out because their setters need lip points, which this engine does
  // not have.
  const ModelCase models[] = {{VFM(VFM_SetLightShape), &MakeupEngine::catchLightModel},
                              {VFM(VFM_SetEyeBrowModel), &MakeupEngine::eyeBrowModel},
                              {VFM(VFM_SetUpperEyeLineModel), &MakeupEngine::upperEyeLineModel},
                              {VFM(VFM_SetLowerEyeLineModel), &MakeupEngine::lowerEyeLineModel},
                              {VFM(VFM_SetUpperEyeLashModel), &MakeupEngine::upperEyeLashModel},
                              {VFM(VFM_SetLowerEyeLashModel), &MakeupEngine::lowerEyeLashModel}};
  Point pts[3] = {{1, 1}, {5, 5}, {9, 1}};
  uint8_t px[16] = {};
  // The width serves as the tag of a slot: the six models are 5 to 10 pixels wide, though they
  // share the same points and pixels.
  int32_t w = 4;
  for (const auto& c : models) {
    ModelImage m{};
    m.img.u32PixelFormat = 0x11;
    m.img.i32Width = ++w;
    m.img.i32Height = 4;
    m.img.ppu8Plane[0] = px;
    m.img.pi32Pitch[0] = 4;
    m.pKeyPts = pts;
    m.lKeyPtsNum = 3;
    EXPECT_EQ(c.set(nullptr, &m), -2);
    EXPECT_EQ(c.set(h, nullptr), -2);
    ASSERT_EQ(c.set(h, &m), 0);
    EXPECT_EQ((e->*c.slot).img.i32Width, w);
    EXPECT_EQ((e->*c.slot).lKeyPtsNum, 3);
    EXPECT_EQ((e->*c.slot).img.u32PixelFormat, uint32_t{VFM_IMG_GRAY});
  }
  w = 4;
  // Rereading the widths in row order shows that no setter overwrote a slot filled before it.
  for (const auto& c : models) EXPECT_EQ((e->*c.slot).img.i32Width, ++w);
  EXPECT_EQ(VFM(VFM_SetLipModel)(nullptr, nullptr), -2);
  // No outline is set on this engine, so getting -2 and not -1203 shows that the null model is
  // tested before the lip points.
  EXPECT_EQ(VFM(VFM_SetLipModel)(h, nullptr), -2);
  EXPECT_EQ(VFM(VFM_SetLipTattoosModel)(nullptr, nullptr), -2);
  EXPECT_EQ(VFM(VFM_SetLipTattoosModel)(h, nullptr), -2);
  VFM(VFM_UnInitialEngine)(h);
}

TEST(VfmSettings, MultiValuesKeepAtMostFour) {
  int32_t e = 0;  // any engine handle
  const int32_t src[6] = {11, 22, 33, 44, 55, 66};
  // A stored value of -9 is the starting value of n, meaning that a refused count must not touch
  // the count field.
  const struct {
    int32_t count, rc, stored;
  } cases[] = {{0, -1507, -9}, {-1, -1507, -9}, {1, 0, 1}, {3, 0, 3}, {4, 0, 4}, {5, 0, 4}, {6, 0, 4}};
  for (const auto& c : cases) {
    // Six entries, two more than the limit, so that a copy running past four would overwrite a -1.
    int32_t dst[6] = {-1, -1, -1, -1, -1, -1};
    int32_t n = -9;
    EXPECT_EQ(vfmSetMulti(&e, dst, src, c.count, &n), c.rc) << c.count;
    EXPECT_EQ(n, c.stored) << c.count;
    // With count 5 the first four entries match src and the last two stay -1. For a refused count,
    // stored is -9, so i < stored is false throughout and the whole array must still be -1.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(dst[i], i < c.stored ? src[i] : -1) << c.count << " " << i;
  }
  int32_t dst[4] = {}, n = -9;
  EXPECT_EQ(vfmSetMulti(nullptr, dst, src, 2, &n), -2);
  EXPECT_EQ(vfmSetMulti(&e, dst, nullptr, 2, &n), -2);
  // Neither null call may store a count, even though the count 2 was itself valid.
  EXPECT_EQ(n, -9);
}

TEST(VfmSettings, EffectInputsCopyAFilledSlotOnly) {
  std::vector<uint8_t> px(16, 7);
  // A 4 x 4 gray frame with a single plane and a pitch of 4.
  VSVL_OFFSCREEN img{0x11, 4, 4, {px.data()}, {4}};
  InteriorImg local{};
  ModelImage slot{}, model{};
  slot.img.i32Width = 9;  // format 0: an empty slot
  // Filled with junk first, so the zeros checked below can only come from the call.
  std::memset(&model, 0x5A, sizeof(model));
  vfmEffectInputs(&img, &slot, &local, &model);
  EXPECT_EQ(model.img.i32Width, 0);
  EXPECT_EQ(model.pKeyPts, nullptr);
  // The frame is mapped even when the slot is empty.
  EXPECT_EQ(local.i32Width, 4);
  // Only the format changes, and now the same slot with width 9 is copied: the format decides
  // whether a slot counts as filled, not its size.
  slot.img.u32PixelFormat = VFM_IMG_GRAY;
  vfmEffectInputs(&img, &slot, &local, &model);
  EXPECT_EQ(model.img.i32Width, 9);
  // The model is dirtied again because it holds the previous copy; a null slot must zero it just
  // as an empty one does.
  std::memset(&model, 0x5A, sizeof(model));
  vfmEffectInputs(&img, nullptr, &local, &model);
  EXPECT_EQ(model.img.u32PixelFormat, 0u);
}

TEST(VfmSettings, CatchLightPositionsAndLipMaskCache) {
  void* h = nullptr;
  ASSERT_EQ(VFM(VFM_InitialEngine)(nullptr, &h), 0);
  auto* e = static_cast<MakeupEngine*>(h);
  EXPECT_EQ(VFM(VFM_SetCatchLightPos)(nullptr, nullptr, nullptr), -2);
  // The block does not exist until positions are first set, so the next call has to allocate it.
  ASSERT_EQ(e->pCatchLightPos, nullptr);
  const Point a{3, 4}, b{7, 8};
  // A freed block of the same size, left dirty, that the allocation may take again.
  void* dirty = std::malloc(2 * sizeof(Point));
  std::memset(dirty, 0x5A, 2 * sizeof(Point));
  std::free(dirty);
  // The first call allocates a zeroed block; a null point leaves its entry as it was.
  ASSERT_EQ(VFM(VFM_SetCatchLightPos)(h, &a, nullptr), 0);
  ASSERT_NE(e->pCatchLightPos, nullptr);
  EXPECT_EQ(e->pCatchLightPos[0].x, 3);
  EXPECT_EQ(e->pCatchLightPos[0].y, 4);
  EXPECT_EQ(e->pCatchLightPos[1].x, 0);
  EXPECT_EQ(e->pCatchLightPos[1].y, 0);
  // Remembered to show that the second call writes into the same block instead of allocating
  // another.
  const Point* block = e->pCatchLightPos;
  ASSERT_EQ(VFM(VFM_SetCatchLightPos)(h, nullptr, &b), 0);
  EXPECT_EQ(e->pCatchLightPos, block);
  EXPECT_EQ(e->pCatchLightPos[0].x, 3);
  EXPECT_EQ(e->pCatchLightPos[1].x, 7);
  EXPECT_EQ(e->pCatchLightPos[1].y, 8);

  // A given lip mask is copied into the cache; the same pixels again change nothing.
  EXPECT_EQ(VFM(VFM_SetLipMask)(nullptr, nullptr), -2);
  // A null mask is accepted, unlike a null engine, and leaves the empty cache empty.
  EXPECT_EQ(VFM(VFM_SetLipMask)(h, nullptr), 0);
  EXPECT_EQ(e->lipMask.pData, nullptr);
  // Three rows with a pitch of 8, while the rectangle is 16 - 10 = 6 wide and 23 - 20 = 3 high,
  // which leaves two spare bytes per row.
  std::vector<uint8_t> px(8 * 3);
  // Values 1 to 24 are all different, so a copy that ignored the pitch would fail: row 1 starts
  // with 9, not 7.
  for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(i + 1);
  const AreaMask given{px.data(), 8, Rect{10, 20, 16, 23}};
  ASSERT_EQ(VFM(VFM_SetLipMask)(h, &given), 0);
  ASSERT_NE(e->lipMask.pData, nullptr);
  // The cache has its own pixels, so the caller may reuse its buffer after the call.
  EXPECT_NE(e->lipMask.pData, px.data());
  EXPECT_EQ(e->lipMask.rcMask.left, 10);
  EXPECT_EQ(e->lipMask.rcMask.top, 20);
  EXPECT_EQ(e->lipMask.rcMask.right, 16);
  EXPECT_EQ(e->lipMask.rcMask.bottom, 23);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(e->lipMask.pData[y * e->lipMask.lPitch + x], px[y * 8 + x]);
  // This copy of the struct points at the cache's own pixels, so the setter must not free them
  // before it has compared or copied them.
  const AreaMask cached = e->lipMask;
  ASSERT_EQ(VFM(VFM_SetLipMask)(h, &cached), 0);
  EXPECT_EQ(e->lipMask.pData, cached.pData);
  // The adaptive switch releases the cache only when it changes.
  EXPECT_EQ(VFM(VFM_EnableAdaptiveLipMask)(nullptr, 1), -2);
  // The current value is read rather than assumed, so was repeats it and was + 1 is sure to
  // differ.
  const int32_t was = e->adaptiveLipMask;
  ASSERT_EQ(VFM(VFM_EnableAdaptiveLipMask)(h, was), 0);
  EXPECT_EQ(e->lipMask.pData, cached.pData);
  ASSERT_EQ(VFM(VFM_EnableAdaptiveLipMask)(h, was + 1), 0);
  EXPECT_EQ(e->adaptiveLipMask, was + 1);
  EXPECT_EQ(e->lipMask.pData, nullptr);
  // A new lip model releases it too.
  ASSERT_EQ(VFM(VFM_SetLipMask)(h, &given), 0);
  // Confirms that the cache is filled again; otherwise the null check after the model is set would
  // prove nothing.
  ASSERT_NE(e->lipMask.pData, nullptr);
  auto o = synthface::Outline95FromShape39(synthface::FrontalShape(320, 240, 300));
  // Without an outline VFM_SetLipModel would return -1203 and never reach the release.
  ASSERT_EQ(VFM(VFM_SetInputFaceOutline)(h, o.data(), 95), 0);
  Point pts[3] = {{1, 1}, {5, 5}, {9, 1}};
  uint8_t mp[16] = {};
  ModelImage m{};
  m.img = VSVL_OFFSCREEN{0x11, 4, 4, {mp}, {4}};
  m.pKeyPts = pts;
  m.lKeyPtsNum = 3;
  ASSERT_EQ(VFM(VFM_SetLipModel)(h, &m), 0);
  EXPECT_EQ(e->lipMask.pData, nullptr);
  EXPECT_EQ(e->lipModel.img.u32PixelFormat, uint32_t{VFM_IMG_GRAY});
  VFM(VFM_UnInitialEngine)(h);
}

}  // namespace
