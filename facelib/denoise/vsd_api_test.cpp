/*
 * Runs the public denoiser calls against synthetic pictures and checks return codes, engine state
 * and image bytes. Most tests open their own handle, set levels or a noise configuration, run
 * VSD_Denoise or VSD_NoiseAutoEst, then compare planes with copies taken before the call. Where a
 * setting has no visible output, the handle is cast back to the engine's state and its fields are
 * read directly. Result codes are written as plain numbers in several tests, so a renumbered error
 * constant fails here.
 */
#include "vsd_api.h"

#include <gtest/gtest.h>

#include <vector>

#include "vsd_engine_internal.h"
#include "vsd_test_support.h"

namespace vsdtest {
// Declared by hand instead of through a header, so a changed parameter list there shows up when
// linking, not when compiling.
Picture TestScene(int32_t w, int32_t h, uint32_t seed, int32_t spread);  // vsd_engine_test.cpp
}

namespace {

using vsdtest::TestScene;

// Ties one handle to a test's scope, so it is released even when an ASSERT leaves the test early.
// It must not be copied: both copies would release the same handle.
struct Handle {
  VSD_HANDLE h = nullptr;
  // EXPECT rather than ASSERT, because a fatal assertion returns from its function and cannot be
  // used in a constructor. After a failed creation the test body therefore still runs.
  Handle() { EXPECT_EQ(VSD_CreateHandle(nullptr, &h), 0); }
  ~Handle() { VSD_ReleaseHandle(h); }
  // The same cast as State() in the API: the handle is the engine state's own pointer, as
  // VSD_CreateHandle stores it.
  LI_DenoiserState* state() const { return static_cast<LI_DenoiserState*>(h); }
};

// The capture sequence on one handle: the estimate is left in the handle, and the denoising run
// that follows passes the same descriptor as source and destination. Result codes alone are
// checked here, not pixels.
TEST(VsdApi, EstimatesAndDenoisesInPlace) {
  Handle d;
  ASSERT_EQ(VSD_SetDenoiserType(d.h, 1), 0);
  vsdtest::TestImage img = vsdtest::MakeImage(0x802, TestScene(96, 64, 1, 13));
  EXPECT_EQ(VSD_NoiseAutoEst(d.h, &img.desc, nullptr), 0);
  EXPECT_EQ(VSD_Denoise(d.h, &img.desc, &img.desc, nullptr, nullptr), 0);
}

// The API's types 0 and 1 become engine types 4 and 6. Reading lType again after the refused 2 and
// -1 shows that the range check comes before the engine is touched.
TEST(VsdApi, DenoiserTypeZeroOrOneOnly) {
  Handle d;
  EXPECT_EQ(VSD_SetDenoiserType(d.h, 0), 0);
  EXPECT_EQ(d.state()->lType, 4);
  EXPECT_EQ(VSD_SetDenoiserType(d.h, 2), VSD_ERR_DENOISER_TYPE);
  EXPECT_EQ(VSD_SetDenoiserType(d.h, -1), VSD_ERR_DENOISER_TYPE);
  EXPECT_EQ(d.state()->lType, 4);
  EXPECT_EQ(VSD_SetDenoiserType(d.h, 1), 0);
  EXPECT_EQ(d.state()->lType, 6);
}

// Refused before anything is allocated, and the images stay as they were.
TEST(VsdApi, DenoiseRefusesUnsuitableImages) {
  // One refused call: spoil alters two descriptors that started out valid, and nullSrc or nullDst
  // passes a null pointer in place of one. Rows with a null pointer have no spoil function.
  struct Case {
    const char* what;
    void (*spoil)(VSVL_OFFSCREEN* src, VSVL_OFFSCREEN* dst);
    bool nullSrc, nullDst;
    int32_t result;
  };
  // VSD_Denoise compares the two descriptors before it looks at either image, so a fault in
  // format, width or height is put into both; in one alone it would end as -103. Pitches and
  // planes are not part of that comparison, so spoiling one side is enough: a short or negative
  // pitch gives -2, a missing plane -1.
  const Case cases[] = {
      {"format 0x502", [](VSVL_OFFSCREEN* s, VSVL_OFFSCREEN* d) { s->u32PixelFormat = d->u32PixelFormat = 0x502; }, false, false, -101},
      {"different formats", [](VSVL_OFFSCREEN*, VSVL_OFFSCREEN* d) { d->u32PixelFormat = 0x801; }, false, false, -103},
      {"different widths", [](VSVL_OFFSCREEN*, VSVL_OFFSCREEN* d) { d->i32Width -= 2; }, false, false, -103},
      {"different heights", [](VSVL_OFFSCREEN*, VSVL_OFFSCREEN* d) { d->i32Height -= 2; }, false, false, -103},
      {"null source", nullptr, true, false, -2},
      {"null destination", nullptr, false, true, -2},
      {"width 1", [](VSVL_OFFSCREEN* s, VSVL_OFFSCREEN* d) { s->i32Width = d->i32Width = 1; }, false, false, -2},
      {"height 0", [](VSVL_OFFSCREEN* s, VSVL_OFFSCREEN* d) { s->i32Height = d->i32Height = 0; }, false, false, -2},
      {"short luma pitch", [](VSVL_OFFSCREEN* s, VSVL_OFFSCREEN*) { s->pi32Pitch[0] = s->i32Width - 1; }, false, false, -2},
      {"short chroma pitch", [](VSVL_OFFSCREEN*, VSVL_OFFSCREEN* d) { d->pi32Pitch[1] = d->i32Width - 2; }, false, false, -2},
      {"negative pitch", [](VSVL_OFFSCREEN* s, VSVL_OFFSCREEN*) { s->pi32Pitch[0] = -s->pi32Pitch[0]; }, false, false, -2},
      {"missing luma plane", [](VSVL_OFFSCREEN* s, VSVL_OFFSCREEN*) { s->ppu8Plane[0] = nullptr; }, false, false, -1},
      {"missing chroma plane", [](VSVL_OFFSCREEN*, VSVL_OFFSCREEN* d) { d->ppu8Plane[1] = nullptr; }, false, false, -1},
  };
  Handle d;
  const vsdtest::Picture p = TestScene(64, 48, 2, 13);
  for (const Case& t : cases) {
    SCOPED_TRACE(t.what);
    vsdtest::TestImage src = vsdtest::MakeImage(0x802, p), dst = vsdtest::MakeImage(0x802, p, true);
    if (t.spoil != nullptr) t.spoil(&src.desc, &dst.desc);
    // Copied after spoiling and before the heap is tracked, so the copy's own allocations are not
    // counted.
    const vsdtest::TestImage before = dst;
    vsdtest::HeapTrackStart();
    const int32_t r = VSD_Denoise(d.h, t.nullSrc ? nullptr : &src.desc, t.nullDst ? nullptr : &dst.desc,
                                  nullptr, nullptr);
    // Tracking stops before the first EXPECT, since a failing assertion may allocate for its
    // message.
    const vsdtest::HeapCounts heap = vsdtest::HeapTrackStop();
    EXPECT_EQ(r, t.result);
    EXPECT_EQ(heap.allocs, 0);
    EXPECT_EQ(dst.plane[0], before.plane[0]);
    EXPECT_EQ(dst.plane[1], before.plane[1]);
  }
  // The handle is still usable.
  vsdtest::TestImage img = vsdtest::MakeImage(0x802, p);
  // The handle that has just refused the whole table must still denoise a valid image.
  EXPECT_EQ(VSD_Denoise(d.h, &img.desc, &img.desc, nullptr, nullptr), 0);
  EXPECT_EQ(VSD_Denoise(nullptr, &img.desc, &img.desc, nullptr, nullptr), -2);
}

// Colour level 0 sets the chroma denoise strength to 0 and leaves luma at its default of 100. Luma
// must therefore change while chroma stays byte for byte, which with a separate destination means
// that the source's chroma has to be copied over.
TEST(VsdApi, ChromaLevelZeroLeavesChromaBytes) {
  const vsdtest::Picture p = TestScene(160, 120, 3, 13);
  for (bool in_place : {true, false}) {
    SCOPED_TRACE(in_place ? "in place" : "separate destination");
    Handle d;
    ASSERT_EQ(VSD_SetColorDenoiseLevel(d.h, 0), 0);
    vsdtest::TestImage src = vsdtest::MakeImage(0x802, p);
    vsdtest::TestImage dst = vsdtest::MakeImage(0x802, p, true);
    // Copies of the source planes, because the run in place overwrites them.
    const std::vector<uint8_t> chroma = src.plane[1], luma = src.plane[0];
    vsdtest::TestImage& out = in_place ? src : dst;
    ASSERT_EQ(VSD_Denoise(d.h, &src.desc, &out.desc, nullptr, nullptr), 0);
    EXPECT_EQ(out.plane[1], chroma);
    EXPECT_NE(out.plane[0], luma);
  }
}

// Evening leaves out the last odd column and row; a separate destination gets
// them from the source, in place they stay as they were.
TEST(VsdApi, OddSizedImageKeepsItsLastRowAndColumn) {
  // 97 x 67 evens to 96 x 66, which leaves column 96 and row 66 to be checked.
  const vsdtest::Picture p = TestScene(97, 67, 4, 13);
  for (uint32_t format : {0x802u, 0x801u, 0x601u, 0x501u, 0x503u}) {
    for (bool in_place : {true, false}) {
      SCOPED_TRACE(testing::Message() << std::hex << format << (in_place ? " in place" : " separate"));
      Handle d;
      vsdtest::TestImage src = vsdtest::MakeImage(format, p);
      vsdtest::TestImage dst = vsdtest::MakeImage(format, p, true);
      const bool pairs = format == 0x501 || format == 0x503;
      // The source's pitch also indexes the destination below; both images come from MakeImage
      // with the same format and picture.
      const int32_t spp = pairs ? 2 : 1, pitch = src.desc.pi32Pitch[0];
      // In bytes: for the packed formats the last column starts at 96 * 2 = 192 and the check
      // covers bytes 192 and 193; for the others it is byte 96 of the luma plane.
      const int32_t lastRow = p.h - 1, lastCol = (p.w - 1) * spp;
      // The half pair that ends a packed row of odd width.
      if (pairs)
        for (int32_t y = 0; y < p.h; ++y) src.plane[0][y * pitch + lastCol] = src.plane[0][y * pitch + lastCol + 1] = 200;
      // Taken after the half pair is written, so the value 200 is part of what must survive.
      const vsdtest::TestImage orig = src;
      vsdtest::TestImage& out = in_place ? src : dst;
      ASSERT_EQ(VSD_Denoise(d.h, &src.desc, &out.desc, nullptr, nullptr), 0);
      // Differing bytes are counted and checked once per case, instead of one assertion per byte.
      int32_t lost = 0;
      for (int32_t y = 0; y < p.h; ++y)
        for (int32_t b = lastCol; b < p.w * spp; ++b) lost += out.plane[0][y * pitch + b] != orig.plane[0][y * pitch + b];
      // Only the 4:2:0 layouts and YUYV are evened in height.
      if (format != 0x503)
        for (int32_t b = 0; b < p.w * spp; ++b)
          lost += out.plane[0][lastRow * pitch + b] != orig.plane[0][lastRow * pitch + b];
      EXPECT_EQ(lost, 0);
    }
  }
}

TEST(VsdApi, LevelZeroReproducesASmoothImageExactly) {
  Handle d;
  // This call already sets luma and chroma; the colour call after it repeats the chroma part. The
  // sharpening level is not touched, so its default of 20 is in force while the bytes must come
  // back unchanged.
  ASSERT_EQ(VSD_SetDenoiseLevel(d.h, 0), 0);
  ASSERT_EQ(VSD_SetColorDenoiseLevel(d.h, 0), 0);
  vsdtest::TestImage img = vsdtest::MakeImage(0x802, TestScene(256, 192, 0, 0));
  const vsdtest::TestImage before = img;
  ASSERT_EQ(VSD_Denoise(d.h, &img.desc, &img.desc, nullptr, nullptr), 0);
  EXPECT_EQ(img.plane[0], before.plane[0]);
  EXPECT_EQ(img.plane[1], before.plane[1]);
}

TEST(VsdApi, LevelsMapToEngineLevels) {
  // Steps run in order, which matters: the denoise level writes both channel groups, so a colour
  // level has to follow it to have a lasting effect.
  struct Step {
    enum Kind { Denoise, Colour, Sharp } kind;
    int32_t level;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    int32_t lumaDenoise, lumaNoise, chromaDenoise, chromaNoise, lumaSharp;
  };
  // Level 25 gives strength 2 * 25 = 50 at noise 50; level 80 gives strength 100 at noise 80.
  // Sharpening is level * 20 / 50 in integers: 99 gives 1980 / 50 = 39, and 150 is clamped to 100
  // first and gives 40. "sharp 50" yields 20, the same as the default.
  const Case cases[] = {
      {"defaults", {}, 100, 50, 100, 50, 20},
      {"50", {{Step::Denoise, 50}}, 100, 50, 100, 50, 20},
      {"25", {{Step::Denoise, 25}}, 50, 50, 50, 50, 20},
      {"80", {{Step::Denoise, 80}}, 100, 80, 100, 80, 20},
      {"150 clamps to 100", {{Step::Denoise, 150}}, 100, 100, 100, 100, 20},
      {"-5 clamps to 0", {{Step::Denoise, -5}}, 0, 50, 0, 50, 20},
      // Unbounded, 2L and the engine's squared noise gain overflowed.
      {"INT32_MAX clamps to 100", {{Step::Denoise, INT32_MAX}}, 100, 100, 100, 100, 20},
      {"colour after luma", {{Step::Denoise, 80}, {Step::Colour, 25}}, 100, 80, 50, 50, 20},
      {"sharp 50", {{Step::Sharp, 50}}, 100, 50, 100, 50, 20},
      {"sharp 99", {{Step::Sharp, 99}}, 100, 50, 100, 50, 39},
      {"sharp 150", {{Step::Sharp, 150}}, 100, 50, 100, 50, 40},
      {"sharp -5", {{Step::Sharp, -5}}, 100, 50, 100, 50, 0},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.what);
    // A new handle for each case, since levels stay in the handle.
    Handle d;
    for (const Step& s : t.steps) {
      const int32_t r = s.kind == Step::Denoise  ? VSD_SetDenoiseLevel(d.h, s.level)
                        : s.kind == Step::Colour ? VSD_SetColorDenoiseLevel(d.h, s.level)
                                                 : VSD_SetSharpLevel(d.h, s.level);
      EXPECT_EQ(r, 0);
    }
    const LI_DenoiserState* st = d.state();
    EXPECT_EQ(st->luma.lDenoise, t.lumaDenoise);
    EXPECT_EQ(st->luma.lNoise, t.lumaNoise);
    EXPECT_EQ(st->chroma.lDenoise, t.chromaDenoise);
    EXPECT_EQ(st->chroma.lNoise, t.chromaNoise);
    EXPECT_EQ(st->luma.lSharp, t.lumaSharp);
    // VSD_SetSharpLevel addresses channel 0 alone, so the chroma value keeps its default in each
    // case.
    EXPECT_EQ(st->chroma.lSharp, 20);
  }
}

// Checks three routes to the same 4096 bytes: the handle's own form after an estimate, the copy
// written to the caller's buffer, and that copy loaded into another handle.
TEST(VsdApi, NoiseAutoEstUpdatesTheHandleAndCopiesTheForm) {
  Handle d;
  vsdtest::TestImage img = vsdtest::MakeImage(0x802, TestScene(160, 120, 5, 13));
  ASSERT_EQ(VSD_NoiseAutoEst(d.h, &img.desc, nullptr), 0);
  const uint8_t* form = VSD_AccessNoiseConfig(d.h);
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form[0], 3);
  // Copied out, so later calls on this handle cannot change the reference.
  const std::vector<uint8_t> kept(form, form + VSD_NOISE_CONFIG_BYTES);

  Handle other;
  // The 16 extra bytes of 0xA5 are a guard: they must survive, which shows that the copy ends at
  // VSD_NOISE_CONFIG_BYTES.
  std::vector<uint8_t> out(VSD_NOISE_CONFIG_BYTES + 16, 0xA5);
  ASSERT_EQ(VSD_NoiseAutoEst(other.h, &img.desc, out.data()), 0);
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + VSD_NOISE_CONFIG_BYTES), kept);
  EXPECT_EQ(std::vector<uint8_t>(out.begin() + VSD_NOISE_CONFIG_BYTES, out.end()), std::vector<uint8_t>(16, 0xA5));
  // The form loads into a third handle unchanged.
  Handle third;
  ASSERT_EQ(VSD_NoiseConfigFromMemory(third.h, out.data()), 0);
  EXPECT_EQ(std::vector<uint8_t>(VSD_AccessNoiseConfig(third.h), VSD_AccessNoiseConfig(third.h) + VSD_NOISE_CONFIG_BYTES),
            kept);

  vsdtest::TestImage bad = img;
  bad.desc.u32PixelFormat = 0x502;
  EXPECT_EQ(VSD_NoiseAutoEst(d.h, &bad.desc, nullptr), -101);
  EXPECT_EQ(VSD_NoiseAutoEst(d.h, nullptr, nullptr), -2);
}

TEST(VsdApi, PeakMemoryFollowsTheSizeUnderTheSlotPool) {
  Handle d;
  int32_t previous = 0;
  // The sizes must stay in ascending order, because each result has to exceed the one before.
  // Starting from 0 also rejects a negative error code for the first size. The ceiling 0x380000 is
  // 3.5 MiB.
  for (vsdSize s : {vsdSize{64, 48}, vsdSize{320, 240}, vsdSize{640, 480}, vsdSize{3264, 2448}}) {
    SCOPED_TRACE(s.w);
    const int32_t bytes = VSD_PeakMemBytes(d.h, s.w, s.h, 64);
    EXPECT_GT(bytes, previous);
    EXPECT_LE(bytes, 0x380000);
    previous = bytes;
    EXPECT_LE(VSD_PeakMemBytesForNoiseEst(d.h, s.w, s.h, 32), 0x380000);
  }
}

TEST(VsdApi, VersionAndMemoryManager) {
  const ModuleVersion* v = VSD_GetDenoiseVersion();
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->lMajor, 1);
  EXPECT_EQ(v->lMinor, 5);
  EXPECT_EQ(v->lRevision, 0);
  EXPECT_EQ(v->lBuild, 2001);
  EXPECT_STREQ(v->Version, "Velmora_Quietra_1.5.0.2001");
  EXPECT_STREQ(v->BuildDate, "03/26/2015");
  // A handle on a memory manager of the caller's buffer.
  std::vector<uint8_t> heap(24u << 20);
  // Handle always passes a null manager, so this test creates and releases its handle by hand.
  MMemMgr mem = VSD_MemMgrCreate(heap.data(), static_cast<uint32_t>(heap.size()));
  ASSERT_NE(mem, nullptr);
  VSD_HANDLE h = nullptr;
  ASSERT_EQ(VSD_CreateHandle(mem, &h), 0);
  vsdtest::TestImage img = vsdtest::MakeImage(0x802, TestScene(96, 64, 6, 13));
  EXPECT_EQ(VSD_Denoise(h, &img.desc, &img.desc, nullptr, nullptr), 0);
  // The handle goes before its manager, and the vector behind both outlives them.
  VSD_ReleaseHandle(h);
  VSD_MemMgrDestroy(mem);
}

}  // namespace

namespace {

// Memory form of a 3-channel configuration with `levels` curves per channel,
// every value of curve k taken from `values[k]`.
std::vector<uint8_t> FormOf(int32_t levels, const uint8_t* values) {
  ImgNoiseConfig cfg{};
  // EXPECT again, as a function that returns a value cannot use ASSERT.
  EXPECT_EQ(vsdCreateImgNoiseConfig(nullptr, &cfg), 0);
  vsdInitImgNoiseConfig(&cfg, 3, levels, 8, levels, 8);
  for (uint32_t c = 0; c < 3; ++c)
    for (int32_t k = 0; k < levels; ++k)
      for (int32_t v = 0; v < 256; ++v) cfg.channels[c].curves[k].values[v] = values[k];
  // Zeroed first, so bytes that the save might not write are the same in each form.
  std::vector<uint8_t> form(VSD_NOISE_CONFIG_BYTES, 0);
  vsdSaveMemFromImgNoiseConfig(form.data(), &cfg);
  vsdReleaseImgNoiseConfig(nullptr, &cfg);
  return form;
}

}  // namespace

// A configuration of two levels, loaded for a run of four, filters the two
// coarse levels as noise 0: the same result as a four-level configuration
// whose coarse curves are 0, whatever an earlier run left in the noise maps.
TEST(VsdApi, LevelsWithoutACurveAreFilteredAsNoiseZero) {
  const vsdtest::Picture p = TestScene(640, 480, 9, 21);
  // FormOf(2, fine) reads just the two leading 6s, while FormOf(4, fine) spells out the zeros for
  // the coarse levels. The strong run fills the reused handle with noise 40 at four levels, so
  // stale values would show in the comparison.
  const uint8_t strong[4] = {40, 40, 40, 40}, fine[4] = {6, 6, 0, 0};
  Handle reused;
  vsdtest::TestImage first = vsdtest::MakeImage(0x802, p);
  // The form is a temporary that dies with this statement, so the loader must have taken what it
  // needs when it returns.
  ASSERT_EQ(VSD_NoiseConfigFromMemory(reused.h, FormOf(4, strong).data()), 0);
  ASSERT_EQ(VSD_Denoise(reused.h, &first.desc, &first.desc, nullptr, nullptr), 0);
  vsdtest::TestImage two = vsdtest::MakeImage(0x802, p);
  ASSERT_EQ(VSD_NoiseConfigFromMemory(reused.h, FormOf(2, fine).data()), 0);
  ASSERT_EQ(VSD_Denoise(reused.h, &two.desc, &two.desc, nullptr, nullptr), 0);

  Handle fresh;
  vsdtest::TestImage four = vsdtest::MakeImage(0x802, p);
  ASSERT_EQ(VSD_NoiseConfigFromMemory(fresh.h, FormOf(4, fine).data()), 0);
  ASSERT_EQ(VSD_Denoise(fresh.h, &four.desc, &four.desc, nullptr, nullptr), 0);
  EXPECT_EQ(two.plane[0], four.plane[0]);
  EXPECT_EQ(two.plane[1], four.plane[1]);
}
