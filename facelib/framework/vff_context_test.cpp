// Context, statuses, settings, versions, parameter conversion and the log hooks.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include "fot_tracker.h"
#include "jvn_api.h"
#include "mmem.h"
#include "vff_image.h"
#include "vfm_blush.h"
#include "vfm_default_models.h"
#include "vfm_engine.h"
#include "vfm_eyeshadow.h"
#include "vfm_iriscolor.h"
#include "vfm_settings.h"
#include "vfs_api.h"
#include "vff_test_support.h"

extern "C" {
const ModuleVersion* VFS_GetDeblemishVersion(void);
const ModuleVersion* VFS_GetEyeBrightVersion(void);
const ModuleVersion* VFS_GetDepouchVersion(void);
const ModuleVersion* VFS_GetTeethWhiteningVersion(void);
const ModuleVersion* VFS_GetAntishineVersion(void);
}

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

TEST(VffStatus, FirstAndLastFaceBoundaries) {
  // One byte past the 32 faces shows a write or read beyond them.
  uint8_t s[VFF_MAX_FACES + 1];
  memset(s, 0, sizeof s);
  s[VFF_MAX_FACES] = 9;
  VFF_LIB(VFF_Set_Status)(s, 2, 0);  // face 0 alone
  EXPECT_EQ(s[0], 2);
  EXPECT_EQ(s[1], 0);
  EXPECT_EQ(VFF_LIB(VFF_Get_Status)(s, 0), 2);
  VFF_LIB(VFF_Set_Status)(s, 1, 31);
  EXPECT_EQ(VFF_LIB(VFF_Get_Status)(s, 31), 1);
  VFF_LIB(VFF_Set_Status)(s, 3, 32);
  VFF_LIB(VFF_Set_Status)(s, 3, 40);
  EXPECT_EQ(s[VFF_MAX_FACES], 9);
  EXPECT_EQ(VFF_LIB(VFF_Get_Status)(s, 32), 0);
  VFF_LIB(VFF_Set_Status)(s, 4, -1);
  for (int i = 0; i < VFF_MAX_FACES; ++i) EXPECT_EQ(s[i], 4) << i;
  EXPECT_EQ(s[VFF_MAX_FACES], 9);

  uint8_t cur[VFF_MAX_FACES + 1], req[VFF_MAX_FACES + 1];
  memset(cur, 2, sizeof cur);
  memset(req, 1, sizeof req);
  vffMergeStatus(7, cur, req, 0, "eSkinBright");
  EXPECT_EQ(cur[0], 1);
  EXPECT_EQ(cur[1], 2);
  vffMergeStatus(7, cur, req, 32, "eSkinBright");  // no 33rd face
  EXPECT_EQ(cur[32], 2);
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

TEST(VffContext, SettersStoreTheirValuesAndVersionsAreLogged) {
  LogCapture log;
  VffContext* h = nullptr;
  ASSERT_EQ(VFF_LIB(VFF_Create)(nullptr, nullptr, &h), 0);
  // The startup log: the framework, detection, tracking, landmarks, retouch, makeup,
  // reshaping, then every effect's version, in this order.
  auto text = [](const ModuleVersion* v) { return std::string(v && v->Version ? v->Version : "") + "\n"; };
  std::vector<std::string> want = {
      "Velmora_Lumivelle - Velmora_Lumivelle_3.0.0.2968\n",
      text(VFF_LIB(VFF_GetFaceDetectionVersion)()),
      text(VFF_LIB(VFF_GetFaceTrackingVersion)()),
      std::string(FOT_GetVersion()->version) + "\n",
      text(VFS_GetRotessaVersion()),
      "Corvela - " + text(VFM_GetCommonVersion()),
      "Juvenor - " + text(VFF_LIB(VFF_GetJuvenorVersion)())};
  for (const ModuleVersion* v :
       {VFS_GetDeblemishVersion(), VFS_GetEyeBrightVersion(), VFS_GetDepouchVersion(), VFS_GetTeethWhiteningVersion(),
        VFS_GetAntishineVersion(), VFS_GetSkinSoftenVersion(), VFS_GetSkinBrightVersion(), VFS_GetFoundationVersion(),
        VFS_GetSkinMendVersion(), VFM_GetEyeShadowVersion(), VFM_GetEyeLashVersion(), VFM_GetEyeLineVersion(),
        VFM_GetBlushVersion(), VFM_GetIrisColorVersion(), VFM_GetContactLenVersion(), VFM_GetCatchLightVersion(),
        VFM_GetLipStickVersion(), VFM_GetLipTattoosVersion(), VFM_GetEyeBrowVersion()})
    want.push_back(text(v));
  for (auto get : {JVN_GetTZoneHighLightVersion, JVN_GetEyeEnlargementVersion, JVN_GetSmileDefineVersion,
                   JVN_GetCheekLiftVersion, JVN_GetSlenderFaceVersion}) {
    ModuleVersion v{};
    get(&v);
    want.push_back(text(&v));
  }
  const std::vector<std::string>& lines = LogCapture::lines();
  ASSERT_GE(lines.size(), want.size() + 1);
  EXPECT_EQ(lines[0], "\n=============VFF_Create============\n");
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.begin() + 1 + static_cast<ptrdiff_t>(want.size())), want);

  EXPECT_EQ(h->bIrisInAdvance, 0);
  EXPECT_EQ(h->bFlipped, 0);
  // The feature-point and iris records start cleared.
  for (int i = 0; i < VFF_MAX_FACES; ++i) {
    EXPECT_EQ(h->pFeaturePoints[i].group[0].pPoints, nullptr) << i;
    EXPECT_EQ(h->pFeaturePoints[i].group[7].lPointNum, 0) << i;
    EXPECT_EQ(h->pIris[i].lLeftX, 0) << i;
    EXPECT_EQ(h->pIris[i].lRightR, 0) << i;
  }
  LogCapture::lines().clear();
  EXPECT_EQ(VFF_LIB(VFF_SetMaxFaceNum)(h, 5), 0);
  EXPECT_EQ(h->lMaxFaceNum, 5);
  EXPECT_EQ(VFF_LIB(VFF_EnableVideoFlip)(h, 1, 3), 0);
  EXPECT_EQ(h->bFlipped, 1);
  EXPECT_EQ(h->bVertical, 3);
  EXPECT_EQ(VFF_LIB(VFF_VideoImageDiff)(h, 7), 0);
  EXPECT_EQ(h->lVideoImageDiff, 7);
  EXPECT_EQ(VFF_LIB(VFF_EnableIrisDetectInAdvance)(h, 1), 0);
  EXPECT_EQ(h->bIrisInAdvance, 1);
  EXPECT_EQ(VFF_LIB(VFF_EnableIrisDetectInAdvance)(nullptr, 1), -2);
  EXPECT_EQ(VFF_LIB(VFF_EnableMultiThread)(h, 0), 0);
  EXPECT_EQ(h->bMultiThread, 0);
  EXPECT_EQ(VFF_LIB(VFF_ImageOffset)(h, -3, 9), 0);
  EXPECT_EQ(h->lOffsetX, -3);
  EXPECT_EQ(h->lOffsetY, 9);
  EXPECT_EQ(LogCapture::lines(), (std::vector<std::string>{
                                     "\n=============VFF_SetMaxFaceNum============\n",
                                     "\n=============VFF_EnableVideoFlip bFlipped=1, bVertical=3 ============\n",
                                     "\n=============VFF_VideoImageDiff 7============\n",
                                     "\n=============VFF_EnableIrisDetectInAdvance 1============\n",
                                     "\n=============VFF_EnableIrisDetectInAdvance 1============\n",
                                     "\n=============VFF_EnableMultiThread 0============\n",
                                     "\n=============VFF_ImageOffset lOffsetX=-3, lOffsetY=9 ============\n"}));
  EXPECT_EQ(VFF_LIB(VFF_GetModelName)(h, nullptr), nullptr);
  const ModuleVersion* cv = VFF_LIB(VFF_GetConfigVersion)(h);
  EXPECT_EQ(cv->lMajor, 0);
  EXPECT_EQ(cv->lMinor, 0);
  EXPECT_EQ(cv->lRevision, 0);
  EXPECT_EQ(cv->lBuild, 0);
  EXPECT_EQ(cv->BuildDate, nullptr);
  const ModuleVersion* iv = VFF_LIB(VFF_GetIntegrateVersion)();
  EXPECT_EQ(iv->lMajor, 3);
  EXPECT_EQ(iv->lMinor, 0);
  EXPECT_EQ(iv->lRevision, 0);
  EXPECT_STREQ(iv->BuildDate, "03/30/2015");
  EXPECT_EQ(VFF_LIB(VFF_Release)(h), 0);
  // A caller's model record is kept as given.
  VffModelRecord rec{};
  static const uint8_t data[4] = {1, 2, 3, 4};
  rec.pModelData = data;
  rec.lModelSize = 4;
  ASSERT_EQ(VFF_LIB(VFF_Create)(nullptr, &rec, &h), 0);
  EXPECT_EQ(h->models.pModelData, data);
  EXPECT_EQ(h->models.lModelSize, 4u);
  EXPECT_EQ(VFF_LIB(VFF_Release)(h), 0);
  EXPECT_EQ(VFF_LIB(VFF_Create)(nullptr, nullptr, nullptr), -2);
}

// In a pool every byte the context holds comes back at release, and a pool too small
// for one of its records reports no memory.
TEST(VffContext, ReleaseGivesBackEveryBlockOfAPool) {
  std::vector<uint8_t> pool(sizeof(VffContext) + 32 * (sizeof(VffFeaturePoints) + sizeof(VffIris)) + 4096);
  MMemMgr mem = MMemMgrCreate(pool.data(), static_cast<uint32_t>(pool.size()));
  const uint32_t free0 = GetMaxAllocMemSize(mem);
  VffContext* h = nullptr;
  ASSERT_EQ(VFF_LIB(VFF_Create)(mem, nullptr, &h), 0);
  EXPECT_EQ(VFF_LIB(VFF_GetMemMgr)(h), mem);
  // Point records of the first and last face (one buffer shared by the groups), the
  // scratch and configuration buffers.
  for (int i : {0, VFF_MAX_FACES - 1}) {
    auto* pts = static_cast<Point*>(MMemAlloc(mem, 16 * sizeof(Point)));
    ASSERT_NE(pts, nullptr);
    h->pFeaturePoints[i].group[0] = VffPointGroup{pts, 8};
    h->pFeaturePoints[i].group[1] = VffPointGroup{pts + 8, 8};
  }
  h->pResetScratch = MMemAlloc(mem, 64);
  h->pConfigData = MMemAlloc(mem, 64);
  ASSERT_NE(h->pConfigData, nullptr);
  EXPECT_EQ(VFF_LIB(VFF_Release)(h), 0);
  EXPECT_EQ(GetMaxAllocMemSize(mem), free0);

  // One record's release: the shared buffer once, then the record is cleared.
  VffFeaturePoints rec{};
  auto* pts = static_cast<Point*>(MMemAlloc(mem, 16 * sizeof(Point)));
  rec.group[0] = VffPointGroup{pts, 8};
  rec.group[1] = VffPointGroup{pts + 8, 8};
  vffReleaseFeaturePoints(mem, &rec);
  EXPECT_EQ(GetMaxAllocMemSize(mem), free0);
  EXPECT_EQ(rec.group[1].pPoints, nullptr);
  EXPECT_EQ(rec.group[1].lPointNum, 0);
  vffReleaseFeaturePoints(mem, nullptr);
  MMemMgrDestroy(mem);

  // Pools of every size up to a full context: either everything is had, or no memory
  // is reported (a context given back that way is released by its caller).
  int partial = 0;
  for (size_t size = sizeof(VffContext); size < pool.size(); size += 16) {
    MMemMgr m = MMemMgrCreate(pool.data(), static_cast<uint32_t>(size));
    const uint32_t before = GetMaxAllocMemSize(m);
    VffContext* c = nullptr;
    const int32_t r = VFF_LIB(VFF_Create)(m, nullptr, &c);
    const bool whole = c && c->pFeaturePoints && c->pIris;
    EXPECT_EQ(r, whole ? 0 : -201) << size;
    partial += c && !whole;
    VFF_LIB(VFF_Release)(c);
    EXPECT_EQ(GetMaxAllocMemSize(m), before) << size;
    MMemMgrDestroy(m);
  }
  EXPECT_GT(partial, 0);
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
      {0x50200013u, 8, 2, 0, 8, 4, 16},        // an even width is not widened
      {0x30200013u, 6, 4, 0, 8, 4, 32},        // planar 4:2:2: half-width chroma of full height
      {0xB0200013u, 5, 3, 0, 8, 8, 24},        // planar of full-size planes
      {0x05200013u, 5, 3, -101, 0, 0, 0},      // packed layout the routines do not know
      {0x10100011u, 0, 3, -201, 0, 0, 0},      // no bytes to allocate
      {0x10100011u, 70000, 70000, -201, 0, 0, 0},  // more than 32 bits of bytes
  };
  for (const Case& c : cases) {
    InteriorImg im;
    ASSERT_EQ(create(nullptr, &im, c.code, c.w, c.h), c.result) << std::hex << c.code;
    if (c.result != 0) continue;
    EXPECT_EQ(im.pi32Pitch[0], c.pitch0) << std::hex << c.code;
    EXPECT_EQ(im.pi32Pitch[1], c.pitch1) << std::hex << c.code;
    if (c.plane1At) {
      EXPECT_EQ(im.ppu8Plane[1] - im.ppu8Plane[0], c.plane1At) << std::hex << c.code;
      // Setting the image reaches the last row of plane 1 (of h or h / 2 rows).
      EXPECT_EQ(VFF_LIB(vffImgSet)(&im, 0x15A), 0);
      const int rows1 = (c.code >> 24 & 0xEF) == 0x41 || (c.code >> 24 & 0xEF) == 0x40 ? (c.h + 1) / 2 : c.h;
      EXPECT_EQ(im.ppu8Plane[1][rows1 * c.pitch1 - 1], 0x5A) << std::hex << c.code;
    }
    VFF_LIB(vffImgRelease)(nullptr, &im);
  }

  // Offsets by (3, 2) of every layout: packed rows of two or three bytes a pixel, and
  // the chroma planes by their subsampling.
  struct Offset {
    uint32_t code;
    ptrdiff_t plane0, plane1, plane2;
  } offsets[] = {
      {0x21200013u, 2 * 3 + 12 * 2, 0, 0},   // YUYV 6 x 4, pitch 12
      {0x700013u, 3 * 3 + 20 * 2, 0, 0},     // BGR 6 x 4, pitch 20
      {0x10100011u, 3 + 8 * 2, 0, 0},        // gray, pitch 8
      {0x51200013u, 3 + 8 * 2, 3 + 8 * 1, 0},  // interleaved 4:2:0: chroma row y / 2
      {0x30200013u, 3 + 8 * 2, 1 + 4 * 2, 1 + 4 * 2},  // planar 4:2:2: chroma column x / 2
      {0x50200013u, 3 + 8 * 2, 1 + 4 * 1, 1 + 4 * 1},  // planar 4:2:0
      {0xB0200013u, 3 + 8 * 2, 3 + 8 * 2, 3 + 8 * 2},  // full-size planes
  };
  for (const Offset& o : offsets) {
    InteriorImg im;
    ASSERT_EQ(create(nullptr, &im, o.code, 6, 4), 0) << std::hex << o.code;
    InteriorImg at = im;
    EXPECT_EQ(VFF_LIB(vffImgOffset)(&at, 3, 2), 0);
    EXPECT_EQ(at.ppu8Plane[0] - im.ppu8Plane[0], o.plane0) << std::hex << o.code;
    EXPECT_EQ(at.ppu8Plane[1] - im.ppu8Plane[1], o.plane1) << std::hex << o.code;
    EXPECT_EQ(at.ppu8Plane[2] - im.ppu8Plane[2], o.plane2) << std::hex << o.code;
    VFF_LIB(vffImgRelease)(nullptr, &im);
  }
}

// Enlargement: every source pixel owns the block [x dW / sW, (x + 1) dW / sW) by
// [y dH / sH, (y + 1) dH / sH) and blends its corners bilinearly, per channel, with the
// next column and row (the last column and row blend with themselves).
TEST(VffImage, BilinearEnlargementOfThreeBytePixels) {
  auto create = VFF_LIB(vffImgCreate);
  const int sW = 3, sH = 2, dW = 5, dH = 3;
  InteriorImg src, dst;
  // One spare row and column around each image show writes past the declared size.
  ASSERT_EQ(create(nullptr, &src, 0x700013u, sW + 1, sH + 1), 0);
  ASSERT_EQ(create(nullptr, &dst, 0x700013u, dW + 1, dH + 1), 0);
  VFF_LIB(vffImgSet)(&src, 0);
  VFF_LIB(vffImgSet)(&dst, 0xEE);
  auto px = [](const InteriorImg& im, int x, int y, int c) -> uint8_t& {
    return im.ppu8Plane[0][y * im.pi32Pitch[0] + 3 * x + c];
  };
  for (int y = 0; y < sH; ++y)
    for (int x = 0; x < sW; ++x)
      for (int c = 0; c < 3; ++c) px(src, x, y, c) = static_cast<uint8_t>(40 * x + 90 * y + 17 * c + 5);
  src.i32Width = sW;
  src.i32Height = sH;
  dst.i32Width = dW;
  dst.i32Height = dH;
  VFF_LIB(vffImgResize)(&src, &dst, 0);
  for (int sy = 0; sy < sH; ++sy) {
    for (int sx = 0; sx < sW; ++sx) {
      const int r0 = sy * dH / sH, r1 = (sy + 1) * dH / sH, c0 = sx * dW / sW, c1 = (sx + 1) * dW / sW;
      const int nx = sx + 1 < sW ? sx + 1 : sx, ny = sy + 1 < sH ? sy + 1 : sy;
      const int H = r1 - r0, W = c1 - c0;
      for (int r = 0; r < H; ++r)
        for (int k = 0; k < W; ++k)
          for (int c = 0; c < 3; ++c) {
            const int want = ((H - r) * (W - k) * px(src, sx, sy, c) + (H - r) * k * px(src, nx, sy, c) +
                              r * (W - k) * px(src, sx, ny, c) + r * k * px(src, nx, ny, c)) /
                             (H * W);
            EXPECT_EQ(px(dst, c0 + k, r0 + r, c), want) << c0 + k << "," << r0 + r << " byte " << c;
          }
    }
  }
  for (int c = 0; c < 3; ++c) {
    for (int x = 0; x <= dW; ++x) EXPECT_EQ(px(dst, x, dH, c), 0xEE) << "row below, column " << x;
    for (int y = 0; y <= dH; ++y) EXPECT_EQ(px(dst, dW, y, c), 0xEE) << "column right, row " << y;
  }
  // 2 x 1 to 4 x 1: the first pixel, the truncated mean of the two, the second twice.
  src.i32Width = 2;
  src.i32Height = 1;
  dst.i32Width = 4;
  dst.i32Height = 1;
  px(src, 0, 0, 0) = 10, px(src, 1, 0, 0) = 21;
  VFF_LIB(vffImgResize)(&src, &dst, 0);
  EXPECT_EQ(px(dst, 0, 0, 0), 10);
  EXPECT_EQ(px(dst, 1, 0, 0), 15);
  EXPECT_EQ(px(dst, 2, 0, 0), 21);
  EXPECT_EQ(px(dst, 3, 0, 0), 21);
  // Two BGR images reduced in mode 3: nothing is written.
  VFF_LIB(vffImgSet)(&dst, 0xEE);
  dst.i32Width = 1;
  VFF_LIB(vffImgResize)(&src, &dst, 3);
  EXPECT_EQ(px(dst, 0, 0, 0), 0xEE);
  // An empty source or destination: nothing either.
  src.i32Height = 0;
  VFF_LIB(vffImgResize)(&src, &dst, 0);
  EXPECT_EQ(px(dst, 0, 0, 0), 0xEE);
  VFF_LIB(vffImgRelease)(nullptr, &src);
  VFF_LIB(vffImgRelease)(nullptr, &dst);
}

// Ellipses against the drawing rule: with c, s the cosine and sine of the angle and
// (dx, dy) from the centre, q = (a^2 (s dx - c dy)^2 + b^2 (c dx + s dy)^2) / (a^2 b^2);
// pixels of 0.9 <= q <= 1.1 inside the image are drawn.
TEST(VffImage, EllipsesFollowTheRuleAndStayInside) {
  auto create = VFF_LIB(vffImgCreate);
  struct Case {
    int cx, cy, a, b, angle;
  } cases[] = {{4, 3, 4, 3, 0}, {4, 3, 4, 4, 0}, {2, 2, 5, 2, 90}, {6, 1, 3, 5, 30},
               {3, 2, 2, 2, 45}, {4, 4, 3, 2, 0}, {3, 4, 2, 0, 0}};
  const int W = 8, H = 6;
  for (const Case& e : cases) {
    InteriorImg im;
    ASSERT_EQ(create(nullptr, &im, 0x10100011u, W + 2, H + 2), 0);
    VFF_LIB(vffImgSet)(&im, 0);
    im.i32Width = W;
    im.i32Height = H;
    VfmEllipse el{e.cx, e.cy, e.a, e.b, e.angle};
    VFF_LIB(vffDrawEllipseInImage)(&im, &el, 0xC08080);
    const float th = static_cast<float>(e.angle) * 3.1415927f / 180.0f, c = cosf(th), s = sinf(th);
    const float a2 = static_cast<float>(e.a * e.a), b2 = static_cast<float>(e.b * e.b);
    int drawn = 0;
    for (int y = 0; y < H + 2; ++y)
      for (int x = 0; x < W + 2; ++x) {
        bool want = false;
        if (x < W && y < H && a2 * b2 > 0) {
          const float dx = static_cast<float>(x - e.cx), dy = static_cast<float>(y - e.cy);
          const float u = s * dx - c * dy, v = s * dy + c * dx;
          const float q = (a2 * u * u + b2 * v * v) / (a2 * b2);
          want = q >= 0.9f && q <= 1.1f;
        }
        drawn += want;
        EXPECT_EQ(im.ppu8Plane[0][y * im.pi32Pitch[0] + x], want ? 0xC0 : 0)
            << "ellipse " << e.cx << "," << e.cy << " at " << x << "," << y;
      }
    EXPECT_EQ(drawn > 0, e.b > 0);
    VFF_LIB(vffImgRelease)(nullptr, &im);
  }
}

TEST(VffImage, ResizePathsAndEllipse) {
  auto create = VFF_LIB(vffImgCreate);
  InteriorImg src, dst;
  // YUYV 8 x 2 down to 4 x 1 in mode 0: every second pixel pair.
  ASSERT_EQ(create(nullptr, &src, 0x21200013u, 8, 2), 0);
  ASSERT_EQ(create(nullptr, &dst, 0x21200013u, 6, 1), 0);  // a spare pair after 4 pixels
  dst.i32Width = 4;
  memset(dst.ppu8Plane[0], 0xEE, 12);
  for (int i = 0; i < 16; ++i) src.ppu8Plane[0][i] = static_cast<uint8_t>(i);
  VFF_LIB(vffImgResize)(&src, &dst, 0);
  const uint8_t want[12] = {0, 5, 4, 7, 8, 13, 12, 15, 0xEE, 0xEE, 0xEE, 0xEE};  // Y0 of pair 2k, Y1 U V from pixel 2k+1
  EXPECT_EQ(memcmp(dst.ppu8Plane[0], want, 12), 0);
  VFF_LIB(vffImgRelease)(nullptr, &src);
  VFF_LIB(vffImgRelease)(nullptr, &dst);
  // YUYV 10 x 1 to 6 x 1: mode 0 steps by (10 << 16) / 6 truncated, so pixel 3 reads source
  // pixel 4; any other mode takes the nearest pixel 3 x 10 / 6 = 5.
  ASSERT_EQ(create(nullptr, &src, 0x21200013u, 10, 1), 0);
  ASSERT_EQ(create(nullptr, &dst, 0x21200013u, 6, 1), 0);
  for (int i = 0; i < 20; ++i) src.ppu8Plane[0][i] = static_cast<uint8_t>(i);
  VFF_LIB(vffImgResize)(&src, &dst, 0);
  EXPECT_EQ(dst.ppu8Plane[0][2 * 3], 2 * 4);
  VFF_LIB(vffImgResize)(&src, &dst, 1);
  EXPECT_EQ(dst.ppu8Plane[0][2 * 3], 2 * 5);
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
  // Gray planes go through the plane resize: mode 0 enlarges by the nearest pixel.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(dst.ppu8Plane[0][y * dst.pi32Pitch[0] + x], src.ppu8Plane[0][y / 2 * src.pi32Pitch[0] + x / 2])
          << x << "," << y;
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
  rows = -1;
  EXPECT_TRUE(vffPlaneRows(VSVL_PAF_YUV420PLANAR, 6, 3, &rows));  // three planes only
  EXPECT_EQ(rows, 0);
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
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x)
      for (int c = 0; c < 3; ++c)
        EXPECT_EQ(dst.ppu8Plane[0][y * dst.pi32Pitch[0] + 3 * x + c], 16 * (2 * y) + 3 * (2 * x) + c)
            << x << "," << y << " byte " << c;
    for (int b = 9; b < dst.pi32Pitch[0]; ++b) EXPECT_EQ(dst.ppu8Plane[0][y * dst.pi32Pitch[0] + b], 0xEE) << b;
  }
  // Down to a single pixel: the first one.
  VFF_LIB(vffImgSet)(&dst, 0xEEEEEE);
  dst.i32Width = 1;
  dst.i32Height = 1;
  VFF_LIB(vffImgResize)(&src, &dst, 0);
  EXPECT_EQ(dst.ppu8Plane[0][0], 0);
  EXPECT_EQ(dst.ppu8Plane[0][2], 2);
  EXPECT_EQ(dst.ppu8Plane[0][3], 0xEE);
  VFF_LIB(vffImgRelease)(nullptr, &src);
  VFF_LIB(vffImgRelease)(nullptr, &dst);
}

}  // namespace
