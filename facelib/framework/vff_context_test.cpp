// Context, statuses, settings, versions, parameter conversion and the log hooks.
#include <gtest/gtest.h>
#include <string.h>

#include "vff_image.h"
#include "vfm_default_models.h"
#include "vff_test_support.h"

namespace {

using vff_test::LogCapture;

TEST(VffStatus, NegativeFaceSetsAllAndReadsZero) {
  FeatureStatus s{};
  VFF_LIB(VFF_Set_Status)(s, 1, -1);
  for (uint8_t b : s) EXPECT_EQ(b, 1);
  VFF_LIB(VFF_Set_Status)(s, 2, 5);
  EXPECT_EQ(VFF_LIB(VFF_Get_Status)(s, 5), 2);
  EXPECT_EQ(VFF_LIB(VFF_Get_Status)(s, 4), 1);
  EXPECT_EQ(VFF_LIB(VFF_Get_Status)(s, -3), 0);
  VFF_LIB(VFF_Set_Status)(s, 3, 32);  // past the 32 faces: nothing written
  EXPECT_EQ(VFF_LIB(VFF_Get_Status)(s, 32), 0);
}

TEST(VffStatus, MergeRules) {
  // Internal merge, linked statically: its log goes through the static copy's hook.
  static std::vector<std::string> lines;
  lines.clear();
  VFF_SetPrintf([](const char* t) { lines.push_back(t); });
  struct Case {
    uint8_t now, want, after;
    const char* log;
  } cases[] = {
      {4, 1, 4, "---- 7 Warning: eSkinBright Unsupport! Can't Enable it!\n"},
      {3, 1, 3, "---- 7 Warning: eSkinBright Invalid! Can't Enable it!\n"},
      {3, 2, 3, nullptr},
      {2, 1, 1, "---- 7 Enable eSkinBright!\n"},
      {1, 2, 2, "---- 7 Disable eSkinBright!\n"},
      {1, 0, 1, "---- 7 Undefined eSkinBright. Def Parameter Used!\n"},
      {2, 7, 2, "---- 7 Warning: eSkinBright wrong new status will be skiped!\n"},
  };
  for (const Case& c : cases) {
    lines.clear();
    FeatureStatus cur{}, req{};
    cur[3] = c.now;
    req[3] = c.want;
    vffMergeStatus(7, cur, req, 3, "eSkinBright");
    EXPECT_EQ(cur[3], c.after) << int(c.now) << "<-" << int(c.want);
    if (c.log) {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0], c.log);
    } else {
      EXPECT_TRUE(lines.empty());
    }
  }
  lines.clear();
  FeatureStatus cur{}, req{};
  vffMergeStatus(7, cur, req, -1, "eSkinBright");
  EXPECT_EQ(lines, std::vector<std::string>{"---- 7 Undefined eSkinBright. Def Parameter Used!\n"});
  VFF_SetPrintf(nullptr);
}

TEST(VffContext, CreateSettersRelease) {
  LogCapture log;
  EXPECT_EQ(VFF_LIB(VFF_Release)(nullptr), 0);
  EXPECT_TRUE(log.has("\n=============VFF_Release============\n"));
  EXPECT_EQ(VFF_LIB(VFF_GetConfigVersion)(nullptr), nullptr);
  EXPECT_EQ(VFF_LIB(VFF_SetMaxFaceNum)(nullptr, 3), -2);
  EXPECT_EQ(VFF_LIB(VFF_ImageOffset)(nullptr, 1, 2), -2);
  EXPECT_EQ(VFF_LIB(VFF_EnableVideoFlip)(nullptr, 1, 0), -2);
  EXPECT_EQ(VFF_LIB(VFF_VideoImageDiff)(nullptr, 0), -2);
  EXPECT_EQ(VFF_LIB(VFF_EnableMultiThread)(nullptr, 0), -2);
  EXPECT_TRUE(log.has("\n=============VFF_EnableMultiThread 0============\n"));

  VffContext* h = nullptr;
  ASSERT_EQ(VFF_LIB(VFF_Create)(nullptr, nullptr, &h), 0);
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(log.has("\n=============VFF_Create============\n"));
  EXPECT_TRUE(log.has("Velmora_Lumivelle - Velmora_Lumivelle_3.0.0.2968\n"));
  // Defaults: 32 faces, multi-threading on, no video difference, the built-in models.
  EXPECT_EQ(h->lMaxFaceNum, 32);
  EXPECT_EQ(h->bMultiThread, 1);
  EXPECT_EQ(h->lVideoImageDiff, -1);
  EXPECT_NE(h->models.pModelData, nullptr);
  EXPECT_EQ(memcmp(h->models.pModelData, vfmDefaultModelData, static_cast<size_t>(vfmDefaultModelSize)), 0);
  EXPECT_EQ(h->models.lModelSize, static_cast<uintptr_t>(vfmDefaultModelSize));
  EXPECT_EQ(VFF_LIB(VFF_SetMaxFaceNum)(h, 100), 0);
  EXPECT_EQ(h->lMaxFaceNum, 100);  // stored as given
  EXPECT_EQ(VFF_LIB(VFF_ImageOffset)(h, 4, 6), 0);
  EXPECT_TRUE(log.has("\n=============VFF_ImageOffset lOffsetX=4, lOffsetY=6 ============\n"));
  EXPECT_EQ(VFF_LIB(VFF_GetMemMgr)(h), nullptr);
  EXPECT_EQ(VFF_LIB(VFF_GetConfigData)(h), &h->pConfigData);
  const ModuleVersion* v = VFF_LIB(VFF_GetConfigVersion)(h);
  ASSERT_NE(v, nullptr);
  EXPECT_STREQ(v->Version, "");
  EXPECT_EQ(VFF_LIB(VFF_GetIntegrateVersion)()->lBuild, 2968);
  EXPECT_STREQ(VFF_LIB(VFF_GetIntegrateVersion)()->Version, "Velmora_Lumivelle_3.0.0.2968");
  for (auto get : {VFF_LIB(VFF_GetJuvenorVersion), VFF_LIB(VFF_GetCorvelaVersion), VFF_LIB(VFF_GetFaceMaskVersion),
                   VFF_LIB(VFF_GetRotessaVersion), VFF_LIB(VFF_GetTwistKitVersion),
                   VFF_LIB(VFF_GetFaceTrackingVersion), VFF_LIB(VFF_GetFaceDetectionVersion)}) {
    ASSERT_NE(get(), nullptr);
    ASSERT_NE(get()->Version, nullptr);
    EXPECT_GT(strlen(get()->Version), 0u);
  }
  EXPECT_EQ(VFF_LIB(VFF_Release)(h), 0);
}

TEST(VffContext, CreateInTooSmallPoolReportsNoMemory) {
  std::vector<uint8_t> pool(2048);
  MMemMgr mem = MMemMgrCreate(pool.data(), static_cast<uint32_t>(pool.size()));
  VffContext* h = reinterpret_cast<VffContext*>(1);
  EXPECT_EQ(VFF_LIB(VFF_Create)(mem, nullptr, &h), -201);
  EXPECT_EQ(h, nullptr);
  MMemMgrDestroy(mem);
}

// Every field both layouts share, in order.
template <typename P>
std::vector<int64_t> Shared(const P& p) {
  std::vector<int64_t> v;
  auto st = [&](const FeatureStatus& s) { v.insert(v.end(), s, s + 32); };
  auto ptr = [&](const void* q) { v.push_back(static_cast<int64_t>(reinterpret_cast<intptr_t>(q))); };
  st(p.eDeblemish.status);
  st(p.eEyeBright.status), v.push_back(p.eEyeBright.lLevel);
  st(p.eDepouch.status);
  st(p.eTeethWhite.status), v.push_back(p.eTeethWhite.lLevel);
  st(p.eRemoveShine.status), v.push_back(p.eRemoveShine.lLevel), v.push_back(p.eRemoveShine.lArea);
  st(p.eSkinSoften.status), v.push_back(p.eSkinSoften.lLevel);
  st(p.eSkinBright.status), v.push_back(p.eSkinBright.lLevel), v.push_back(p.eSkinBright.lRuddy);
  st(p.eFoundation.status), v.push_back(p.eFoundation.u32Color), v.push_back(p.eFoundation.lLevel);
  st(p.eSkinMend.status), v.push_back(p.eSkinMend.lLevel);
  st(p.eEyeBrow.status), v.push_back(p.eEyeBrow.lIntensity), v.push_back(p.eEyeBrow.lThickness);
  v.push_back(p.eEyeBrow.u32Color), ptr(p.eEyeBrow.pModel);
  for (const VffColorModelParam* c : {&p.eEyeColor, &p.eEyeLiner, &p.eEyeLash})
    st(c->status), v.push_back(c->lLevel), v.push_back(c->u32Color), ptr(c->pModel);
  for (const VffLevelModelParam* c : {&p.eContactLen, &p.eCatchLight, &p.eLipTattoos})
    st(c->status), v.push_back(c->lLevel), ptr(c->pModel);
  const VffEyeShadowParam& e = p.eEyeShadow;
  st(e.status), v.insert(v.end(), e.lIntensity, e.lIntensity + 4), v.push_back(e.lIntensityNum);
  v.insert(v.end(), e.u32Color, e.u32Color + 4), v.push_back(e.lColorNum), ptr(e.pModel);
  v.insert(v.end(), e.lSparkle, e.lSparkle + 4), ptr(e.pSparkleModel), v.push_back(e.lGlitter), ptr(e.pGlitterModel);
  for (const VffLowerParam* c : {&p.eEyeLowerLiner, &p.eEyeLowerLash}) st(c->status), ptr(c->pLowerModel);
  const VffBlushParam& b = p.eBlush;
  st(b.status), v.insert(v.end(), b.lIntensity, b.lIntensity + 4), v.push_back(b.lIntensityNum);
  v.insert(v.end(), b.u32Color, b.u32Color + 4), v.push_back(b.lColorNum), ptr(b.pModel);
  st(p.eLipstick.status), v.push_back(p.eLipstick.lLevel), v.push_back(p.eLipstick.lGloss);
  v.push_back(p.eLipstick.u32Color), ptr(p.eLipstick.pModel);
  for (const VffLevelParam* c : {&p.eNoseHighlight, &p.eEyeEnlargment, &p.eSmileDefine, &p.eCheekLift, &p.eSlenderFace})
    st(c->status), v.push_back(c->lLevel);
  return v;
}

TEST(VffParamConversion, RoundTripKeepsFeaturesAndTargetReserved) {
  VffParam src;
  auto* bytes = reinterpret_cast<uint8_t*>(&src);
  for (size_t i = 0; i < sizeof src; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  src.eCheekLift.status[3] = 1;
  FeatureParam mid;
  memset(&mid, 0xCD, sizeof mid);
  _VFFParam2Feature(&src, &mid);
  EXPECT_EQ(Shared(mid), Shared(src));
  EXPECT_EQ(mid.eExtra1.lLevel, static_cast<int32_t>(0xCDCDCDCD));  // configuration-only: untouched
  EXPECT_EQ(mid.eExtra3.status[0], 0xCD);
  VffParam back;
  memset(&back, 0xEE, sizeof back);
  _FeatureParam2VFF(&mid, &back);
  EXPECT_EQ(Shared(back), Shared(src));
  EXPECT_EQ(back.eCheekLift.status[3], 1);
  for (int32_t w : back.lReserved1) EXPECT_EQ(w, static_cast<int32_t>(0xEEEEEEEE));
  for (int32_t w : back.lReserved2) EXPECT_EQ(w, static_cast<int32_t>(0xEEEEEEEE));
  for (int32_t w : back.lReserved3) EXPECT_EQ(w, static_cast<int32_t>(0xEEEEEEEE));
  for (int32_t w : back.lReserved4) EXPECT_EQ(w, static_cast<int32_t>(0xEEEEEEEE));
}

TEST(VffHooks, CutLongMessagesAndPreferThePlainHook) {
  static std::vector<std::string> plain, ex;
  static void* exParam = nullptr;
  plain.clear();
  ex.clear();
  auto printf_ = VFF_LIB(vffJPrintf);
  VFF_LIB(VFF_SetPrintfEx)(
      [](const char* t, void* p) {
        ex.push_back(t);
        exParam = p;
      },
      &ex);
  printf_("%s-%d", "a", 1);
  ASSERT_EQ(ex.size(), 1u);
  EXPECT_EQ(ex[0], "a-1");
  EXPECT_EQ(exParam, &ex);
  VFF_LIB(VFF_SetPrintf)([](const char* t) { plain.push_back(t); });
  const std::string longText(2000, 'x');
  printf_("%s", longText.c_str());
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(plain[0], longText.substr(0, 1023));
  EXPECT_EQ(ex.size(), 1u);  // both installed: only the plain hook
  VFF_LIB(VFF_SetPrintf)(nullptr);
  VFF_LIB(VFF_SetPrintfEx)(nullptr, nullptr);
  printf_("nothing");
  EXPECT_EQ(plain.size() + ex.size(), 2u);
  EXPECT_EQ(VFF_LIB(vffJGetCurrentTime)(), 0u);
  VFF_LIB(VFF_SetTimer)([]() -> uint32_t { return 1234; });
  EXPECT_EQ(VFF_LIB(vffJGetCurrentTime)(), 1234u);
  VFF_LIB(VFF_SetTimer)(nullptr);
}

TEST(VffImage, CreateSetOffsetLayouts) {
  auto create = VFF_LIB(vffImgCreate);
  InteriorImg img;
  // 4:2:0 planar 5 x 3: plane 0 of 6 x 4 in pitch 8, chroma 3 x 2 in pitch 4.
  ASSERT_EQ(create(nullptr, &img, 0x50200013u, 5, 3), 0);
  EXPECT_EQ(img.pi32Pitch[0], 8);
  EXPECT_EQ(img.pi32Pitch[1], 4);
  EXPECT_EQ(img.pi32Pitch[2], 4);
  EXPECT_EQ(img.ppu8Plane[1] - img.ppu8Plane[0], 32);
  EXPECT_EQ(img.ppu8Plane[2] - img.ppu8Plane[1], 8);
  EXPECT_EQ(VFF_LIB(vffImgSet)(&img, 0x1A7), 0);
  for (int i = 0; i < 48; ++i) ASSERT_EQ(img.ppu8Plane[0][i], 0xA7) << i;
  InteriorImg moved = img;
  VFF_LIB(vffImgOffset)(&moved, 3, 3);
  EXPECT_EQ(moved.ppu8Plane[0] - img.ppu8Plane[0], 3 + 3 * 8);
  EXPECT_EQ(moved.ppu8Plane[1] - img.ppu8Plane[1], 1 + 1 * 4);
  EXPECT_EQ(moved.ppu8Plane[2] - img.ppu8Plane[2], 1 + 1 * 4);
  VFF_LIB(vffImgRelease)(nullptr, &img);

  struct Case {
    uint32_t code;
    int32_t w, h;
    int32_t result;
    int32_t pitch0, pitch1;
    ptrdiff_t plane1At;  // bytes from plane 0 to plane 1 (0: no plane 1)
  } cases[] = {
      {0x21200013u, 5, 2, 0, 12, 0, 0},        // packed 4:2:2: two bytes a pixel
      {0x700013u, 5, 2, 0, 16, 0, 0},          // three bytes a pixel
      {0x51200013u, 5, 3, 0, 8, 8, 32},        // 4:2:0 with interleaved chroma
      {0x36200013u, 5, 3, 0, 8, 8, 24},        // 4:2:2 with interleaved chroma
      {0x10100011u, 5, 3, 0, 8, 0, 0},         // gray
      {0x50200013u, 6, 4, 0, 8, 4, 32},        // 4:2:0 of an even height: plane 0 of 6 x 4
      {0x05200013u, 5, 3, -101, 0, 0, 0},      // packed layout the routines do not know
  };
  for (const Case& c : cases) {
    InteriorImg im;
    ASSERT_EQ(create(nullptr, &im, c.code, c.w, c.h), c.result) << std::hex << c.code;
    if (c.result != 0) continue;
    EXPECT_EQ(im.pi32Pitch[0], c.pitch0) << std::hex << c.code;
    EXPECT_EQ(im.pi32Pitch[1], c.pitch1) << std::hex << c.code;
    if (c.plane1At) {
      EXPECT_EQ(im.ppu8Plane[1] - im.ppu8Plane[0], c.plane1At) << std::hex << c.code;
    }
    VFF_LIB(vffImgRelease)(nullptr, &im);
  }
}

TEST(VffImage, ResizePathsAndEllipse) {
  auto create = VFF_LIB(vffImgCreate);
  InteriorImg src, dst;
  // YUYV 8 x 2 down to 4 x 1 in mode 0: every second pixel pair.
  ASSERT_EQ(create(nullptr, &src, 0x21200013u, 8, 2), 0);
  ASSERT_EQ(create(nullptr, &dst, 0x21200013u, 4, 1), 0);
  for (int i = 0; i < 16; ++i) src.ppu8Plane[0][i] = static_cast<uint8_t>(i);
  VFF_LIB(vffImgResize)(&src, &dst, 0);
  const uint8_t want[8] = {0, 5, 4, 7, 8, 13, 12, 15};  // Y0 of pair 2k, Y1 U V from pixel 2k+1
  EXPECT_EQ(memcmp(dst.ppu8Plane[0], want, 8), 0);
  VFF_LIB(vffImgRelease)(nullptr, &src);
  VFF_LIB(vffImgRelease)(nullptr, &dst);
  // Gray 2 x 2 up to 4 x 4: bilinear blocks keep the corners.
  ASSERT_EQ(create(nullptr, &src, 0x10100011u, 2, 2), 0);
  ASSERT_EQ(create(nullptr, &dst, 0x10100011u, 4, 4), 0);
  src.ppu8Plane[0][0] = 0;
  src.ppu8Plane[0][1] = 100;
  src.ppu8Plane[0][src.pi32Pitch[0]] = 100;
  src.ppu8Plane[0][src.pi32Pitch[0] + 1] = 200;
  VFF_LIB(vffImgResize)(&src, &dst, 0);
  EXPECT_EQ(dst.ppu8Plane[0][0], 0);
  EXPECT_GT(dst.ppu8Plane[0][3 * dst.pi32Pitch[0] + 3], 150);
  VFF_LIB(vffImgRelease)(nullptr, &src);
  VFF_LIB(vffImgRelease)(nullptr, &dst);
  // An ellipse filling the image: its four ends are drawn, its centre is not.
  ASSERT_EQ(create(nullptr, &dst, 0x10100011u, 9, 7), 0);
  VFF_LIB(vffImgSet)(&dst, 0);
  VfmEllipse e{4, 3, 4, 3, 0};
  VFF_LIB(vffDrawEllipseInImage)(&dst, &e, 0xFF8080);
  auto at = [&](int x, int y) { return dst.ppu8Plane[0][y * dst.pi32Pitch[0] + x]; };
  EXPECT_EQ(at(0, 3), 0xFF);
  EXPECT_EQ(at(8, 3), 0xFF);
  EXPECT_EQ(at(4, 0), 0xFF);
  EXPECT_EQ(at(4, 6), 0xFF);
  EXPECT_EQ(at(4, 3), 0);
  VFF_LIB(vffImgRelease)(nullptr, &dst);
}

TEST(VffImage, DescriptorConversions) {
  uint8_t px[64];
  VSVL_OFFSCREEN d{};
  d.i32Width = 6;
  d.i32Height = 4;
  for (int i = 0; i < 4; ++i) {
    d.ppu8Plane[i] = px + 8 * i;
    d.pi32Pitch[i] = 10 + i;
  }
  VSVL_OFFSCREEN m;
  VFS_OFFSCREEN r;
  d.u32PixelFormat = 0x502;  // not an accepted code
  EXPECT_EQ(_VFFImg2VFMImg(&m, &d)->u32PixelFormat, 0x502u);
  _VFFImg2VFSImg(&r, &d);
  EXPECT_EQ(r.u32Format, 0u);
  EXPECT_EQ(r.lWidth, 6);
  EXPECT_EQ(r.pi32Pitch[0], 0);
  EXPECT_EQ(r.ppu8Plane[0], nullptr);
  d.u32PixelFormat = VSVL_PAF_Y1VY0U;
  EXPECT_EQ(_VFFImg2VFMImg(&m, &d)->u32PixelFormat, 0x123u);
  _VFFImg2VFSImg(&r, &d);
  EXPECT_EQ(r.u32Format, 1u);
  EXPECT_EQ(r.lPitch, 10);
  EXPECT_EQ(r.pData, px);
  EXPECT_EQ(r.ppu8Plane[0], nullptr);
  d.u32PixelFormat = VSVL_PAF_YUV420PLANAR;
  EXPECT_EQ(_VFFImg2VFMImg(&m, &d)->u32PixelFormat, 0x423u);
  _VFFImg2VFSImg(&r, &d);
  EXPECT_EQ(r.u32Format, 5u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(r.ppu8Plane[i], d.ppu8Plane[i]);
    EXPECT_EQ(r.pi32Pitch[i], d.pi32Pitch[i]);
  }
  // Every accepted code's makeup code and retouch index.
  struct Code {
    uint32_t code, makeup, retouch;
  } codes[] = {{0x501, 0x23, 2},  {0x506, 0x123, 1}, {0x601, 0x423, 5}, {0x603, 0x523, 6},
               {0x604, 0xB23, 10}, {0x801, 0x223, 3}, {0x802, 0x323, 4}, {0x803, 0xA23, 9}};
  for (const Code& c : codes) {
    d.u32PixelFormat = c.code;
    EXPECT_EQ(_VFFImg2VFMImg(&m, &d)->u32PixelFormat, c.makeup) << std::hex << c.code;
    _VFFImg2VFSImg(&r, &d);
    EXPECT_EQ(r.u32Format, c.retouch) << std::hex << c.code;
  }
  int32_t rows = -1;
  EXPECT_TRUE(vffPlaneRows(VSVL_PAF_YUV420LP, 5, 1, &rows));
  EXPECT_EQ(rows, 2);
  EXPECT_TRUE(vffPlaneRows(VSVL_PAF_YUV420LP, 5, 2, &rows));
  EXPECT_EQ(rows, 0);
  EXPECT_TRUE(vffPlaneRows(VSVL_PAF_YUV420PLANAR, 6, 2, &rows));
  EXPECT_EQ(rows, 3);
  EXPECT_FALSE(vffPlaneRows(0x502, 6, 0, &rows));
}

// Reductions outside the gray and YUYV paths take the nearest source pixel
// (x sW / dW, y sH / dH), from the first row and column on.
TEST(VffImage, NearestReductionOfThreeBytePixels) {
  auto create = VFF_LIB(vffImgCreate);
  InteriorImg src, dst;
  ASSERT_EQ(create(nullptr, &src, 0x700013u, 6, 4), 0);
  ASSERT_EQ(create(nullptr, &dst, 0x700013u, 3, 2), 0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 18; ++x) src.ppu8Plane[0][y * src.pi32Pitch[0] + x] = static_cast<uint8_t>(16 * y + x);
  VFF_LIB(vffImgSet)(&dst, 0xEEEEEE);
  VFF_LIB(vffImgResize)(&src, &dst, 0);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      for (int c = 0; c < 3; ++c)
        EXPECT_EQ(dst.ppu8Plane[0][y * dst.pi32Pitch[0] + 3 * x + c], 16 * (2 * y) + 3 * (2 * x) + c)
            << x << "," << y << " byte " << c;
  VFF_LIB(vffImgRelease)(nullptr, &src);
  VFF_LIB(vffImgRelease)(nullptr, &dst);
}

}  // namespace
