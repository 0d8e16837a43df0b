// Retouch engine: format mapping, face reset, setters, versions and image
// helpers, through the shared library.
#include <string.h>

#include <vector>

#include "vfs_antishine.h"
#include "vfs_deblemish.h"
#include "vfs_depouch.h"
#include "vfs_engine.h"
#include "vfs_eyes.h"
#include "vfs_test_support.h"
#include "vfs_teeth.h"
#include "vmsk_engine.h"
#include "vsmc_clone.h"

namespace {

using vfstest::Engine;

// Covers the sixteen table indices, then two words that must pass through unchanged: 16, the first
// value past the table, and an interior code that is already mapped.
TEST(VfsEngine, FormatIndicesMapToInteriorCodes) {
  const struct {
    uint32_t index, code;
  } cases[] = {{0, 0x10000011}, {1, 0x24000013}, {2, 0x20000013}, {3, 0x51000013}, {4, 0x52800013},
               {5, 0x50000013}, {6, 0x30000013}, {7, 0x23000013}, {8, 0x21000013}, {9, 0x35000013},
               {10, 0x10000013}, {11, 11},        {12, 0x13},       {13, 0x22000013}, {14, 0x500013},
               {15, 0x400013},   {16, 16},        {0x52800013, 0x52800013}};
  for (const auto& c : cases) {
    VFS_OFFSCREEN src{};
    // Width, height and the last pitch are markers: finding them in dst shows that the whole
    // record is copied, not just the format word.
    src.lWidth = 7, src.lHeight = 9, src.u32Format = c.index, src.pi32Pitch[3] = 44;
    VFS_OFFSCREEN dst{};
    EXPECT_EQ(LIB(VFS_TransToInteriorImgFmt)(&dst, &src), &dst);
    EXPECT_EQ(dst.u32Format, c.code) << c.index;
    EXPECT_EQ(dst.lWidth, 7);
    EXPECT_EQ(dst.pi32Pitch[3], 44);
    // In place.
    EXPECT_EQ(LIB(VFS_TransToInteriorImgFmt)(&src, &src)->u32Format, c.code);
  }
  // A null record on either side: the destination pointer comes back and nothing is written.
  VFS_OFFSCREEN dst{};
  // A non-zero width makes an unwanted write to dst visible.
  dst.lWidth = 3;
  EXPECT_EQ(LIB(VFS_TransToInteriorImgFmt)(&dst, nullptr), &dst);
  EXPECT_EQ(dst.lWidth, 3);
  VFS_OFFSCREEN src{};
  EXPECT_EQ(LIB(VFS_TransToInteriorImgFmt)(nullptr, &src), nullptr);
}

TEST(VfsEngine, NewEngineHasDefaultsAndSettersReturnPrevious) {
  Engine en(0x100000);
  // Asserted, not just expected, since the checks below read through the engine pointer.
  ASSERT_EQ(en.init, 0);
  VfsEngine* e = en.e;
  EXPECT_NE(e->hThreadPool, nullptr);
  EXPECT_EQ(e->hSkinExtractor, nullptr);
  EXPECT_EQ(e->bMultiThread, 1);
  EXPECT_EQ(e->lInitFlags, 0x100000u);
  EXPECT_EQ(e->u32SkinComplexionColor, 0xABD7EFu);
  EXPECT_EQ(e->lDepouchLevel, 100);
  EXPECT_EQ(e->lSkinComplexionLevel, 30);
  EXPECT_EQ(e->lSkinComplexionLevel2, 50);
  // The first call returns the default from VFS_Init, the second the value that the first one
  // stored.
  EXPECT_EQ(LIB(VFS_SetSoftenLevel)(e, 20), 50);
  EXPECT_EQ(LIB(VFS_SetSoftenLevel)(e, 0), 20);
  EXPECT_EQ(LIB(VFS_SetSoftenModel)(e, 1), 0x103);
  EXPECT_EQ(LIB(VFS_SetSoftenModel)(e, 0x102), 1);
  EXPECT_EQ(LIB(VFS_SetSkinWhiteLevel)(e, 30, 40), 0);
  EXPECT_EQ(LIB(VFS_SetSkinWhiteLevel)(e, 5, 6), 30);
  EXPECT_EQ(e->lSkinWhiteParam, 6);
  // This 0 is the status. The previous level was 0 as well, so the stored 7 is checked in the
  // record itself.
  EXPECT_EQ(LIB(VFS_SetSkinBlackLevel)(e, 7), 0);
  EXPECT_EQ(e->lSkinBlackLevel, 7);
  EXPECT_EQ(LIB(VFS_EnableMultiThread)(e, 0), 0);
  EXPECT_EQ(e->bMultiThread, 0);
}

TEST(VfsEngine, NullEngineGivesMinusTwo) {
  VFS_OFFSCREEN img{};
  VFS_FACEINFO faces{};
  EXPECT_EQ(LIB(VFS_EnableMultiThread)(nullptr, 1), -2);
  // The image and face records are valid pointers, which leaves the null engine as the only reason
  // for -2.
  EXPECT_EQ(LIB(VFS_ResetFacesInImage)(nullptr, &img, &faces), -2);
  EXPECT_EQ(LIB(VFS_SetSoftenLevel)(nullptr, 1), -2);
  EXPECT_EQ(LIB(VFS_SetSoftenModel)(nullptr, 1), -2);
  EXPECT_EQ(LIB(VFS_SetSkinWhiteLevel)(nullptr, 1, 1), -2);
  EXPECT_EQ(LIB(VFS_SetSkinBlackLevel)(nullptr, 1), -2);
  EXPECT_EQ(LIB(VFS_SkinMaskDetect)(nullptr, 0, nullptr, nullptr), -2);
  EXPECT_EQ(LIB(VFS_SkinMaskSet)(nullptr, &img), -2);
  // There is no result to compare; the call only has to return.
  LIB(VFS_UnInit)(nullptr);
  // The missing output pointer is refused before any allocation, so the null memory manager is not
  // reached.
  EXPECT_EQ(LIB(VFS_Init)(nullptr, 0, nullptr), -2);
}

TEST(VfsEngine, VersionsCarryTheirModuleNames) {
  const ModuleVersion* v = LIB(VFS_GetRotessaVersion)();
  EXPECT_EQ(v->lMajor, 3);
  EXPECT_EQ(v->lMinor, 1);
  EXPECT_EQ(v->lRevision, 0);
  EXPECT_EQ(v->lBuild, 1060708);
  EXPECT_STREQ(v->Version, "Velmora_Rotessa_3.1.0.1060708");
  EXPECT_STREQ(v->BuildDate, "03/16/2015");
  // Compares addresses: both functions must hand out the same record, not two equal ones.
  EXPECT_EQ(LIB(VFS_GetSkinMaskVersion)(), LIB(VSE_GetVersion)());
  int word = 5;
  EXPECT_EQ(LIB(VFS_SaveSkinMask)(&word), &word);
}

// The face effects' and the clone's version records: numbers, text and date of each.
TEST(VfsEngine, EffectVersionRecords) {
  // Holding the getters as function pointers lets one loop check every record; the version text
  // labels a failing row.
  const struct {
    const ModuleVersion* (*get)();
    int32_t major, minor, revision, build;
    const char* text;
    const char* date;
  } cases[] = {
      {LIB(VFS_GetTeethWhiteningVersion), 3, 1, 0, 2, "Velmora_TeethWhitening_3.1.0.2", "09/29/2014"},
      {LIB(VFS_GetEyeBrightVersion), 3, 1, 0, 2, "Velmora_EyeBrightening_3.1.0.2", "12/10/2014"},
      {LIB(VFS_GetDepouchVersion), 3, 1, 0, 1, "Velmora_Depouch_3.1.0.1", "09/11/2014"},
      {LIB(VFS_GetDeblemishVersion), 3, 1, 0, 1, "Velmora_Deblemish_3.1.0.1", "09/11/2014"},
      {LIB(VFS_GetAntishineVersion), 3, 1, 0, 1, "Velmora_Antishine_3.1.0.1", "09/11/2014"},
      {LIB(VSMC_GetVersion), 2, 0, 0, 4, "Dupliva - 2.0.0.4", "08/09/2011"},
      {LIB(VFS_GetSkinSoftenVersion), 3, 5, 0, 304, "Velmora_SkinSoften_3.5.0.304", "03/16/2015"},
  };
  for (const auto& c : cases) {
    const ModuleVersion* v = c.get();
    EXPECT_EQ(v->lMajor, c.major) << c.text;
    EXPECT_EQ(v->lMinor, c.minor) << c.text;
    EXPECT_EQ(v->lRevision, c.revision) << c.text;
    EXPECT_EQ(v->lBuild, c.build) << c.text;
    EXPECT_STREQ(v->Version, c.text);
    EXPECT_STREQ(v->BuildDate, c.date);
  }
}

TEST(VfsEngine, FaceResetCopiesWhatIsGivenAndFreesThePrevious) {
  Engine en(0);
  VfsEngine* e = en.e;
  VFS_OFFSCREEN img{};
  img.lWidth = 64, img.lHeight = 48, img.u32Format = 4;
  Rect rects[2] = {{1, 2, 30, 40}, {5, 6, 20, 22}};
  int32_t angles[2] = {0, 90};
  Point pts[16] = {};
  // With y as twice the index, the last point has y = 30, so the check of pPoint[15] below shows
  // that the copy reaches the end of the array.
  for (int i = 0; i < 16; ++i) pts[i] = {i, 2 * i};
  // The second face has no points and a null array, which is valid because its count is 0.
  VFS_OUTLINE outlines[2] = {{pts, 16}, {nullptr, 0}};
  VFS_FACEINFO all{rects, angles, outlines, 2, 0};
  ASSERT_EQ(LIB(VFS_ResetFacesInImage)(e, &img, &all), 0);
  // The caller's index 4 is stored as its interior code.
  EXPECT_EQ(e->imgInput.u32Format, 0x52800013u);
  EXPECT_EQ(e->lFaceNum, 2);
  // A different address shows that the engine holds its own copy, so the caller may reuse its
  // arrays after the call.
  ASSERT_NE(e->prcFace, rects);
  EXPECT_EQ(e->prcFace[1].bottom, 22);
  EXPECT_EQ(e->plFaceOrient[1], 90);
  EXPECT_EQ(e->pFaceOutline[0].lPointNum, 16);
  EXPECT_EQ(e->pFaceOutline[0].pPoint[15].y, 30);
  EXPECT_EQ(e->pFaceOutline[1].pPoint, nullptr);  // no points: no array

  // Rectangles alone: angles and outlines stay null.
  VFS_FACEINFO rectOnly{rects, nullptr, nullptr, 1, 0};
  // Goes from two faces to one, so the old outlines have to be freed under the old count before
  // the new count is stored.
  ASSERT_EQ(LIB(VFS_ResetFacesInImage)(e, &img, &rectOnly), 0);
  EXPECT_EQ(e->lFaceNum, 1);
  EXPECT_NE(e->prcFace, nullptr);
  EXPECT_EQ(e->plFaceOrient, nullptr);
  EXPECT_EQ(e->pFaceOutline, nullptr);

  // No faces, null arrays.
  VFS_FACEINFO none{};
  // An empty set is a success that clears the stored faces, not an error.
  ASSERT_EQ(LIB(VFS_ResetFacesInImage)(e, &img, &none), 0);
  EXPECT_EQ(e->lFaceNum, 0);
  EXPECT_EQ(e->prcFace, nullptr);
  EXPECT_EQ(LIB(VFS_ResetFacesInImage)(e, nullptr, &none), -2);
  EXPECT_EQ(LIB(VFS_ResetFacesInImage)(e, &img, nullptr), -2);
}

TEST(VfsEngine, FaceSetsThatCannotBeCopiedAreRefusedUnchanged) {
  Engine en(0);
  VfsEngine* e = en.e;
  VFS_OFFSCREEN img{};
  img.lWidth = 64, img.lHeight = 48, img.u32Format = 3;
  Rect rect{1, 2, 30, 40};
  VFS_FACEINFO one{&rect, nullptr, nullptr, 1, 0};
  // Stores a good set first, so that the loop can show each refusal leaving it untouched.
  ASSERT_EQ(LIB(VFS_ResetFacesInImage)(e, &img, &one), 0);
  Point pts[96] = {};
  // In order: a negative face count, a huge one, too many points, a negative point count, and four
  // points without an array. Only one outline is passed, so the huge count has to be refused
  // before the outlines are walked.
  const struct {
    int32_t faces;
    int32_t points;
    bool withPoints;
  } bad[] = {{-1, 0, true}, {1 << 28, 0, true}, {1, 96, true}, {1, -3, true}, {1, 4, false}};
  for (const auto& c : bad) {
    VFS_OUTLINE o{c.withPoints ? pts : nullptr, c.points};
    VFS_FACEINFO f{nullptr, nullptr, &o, c.faces, 0};
    EXPECT_EQ(LIB(VFS_ResetFacesInImage)(e, &img, &f), -2) << c.faces << " " << c.points;
    // The face count and rectangles of the good set survive; a reset that freed first and checked
    // later would fail here.
    EXPECT_EQ(e->lFaceNum, 1);
    EXPECT_NE(e->prcFace, nullptr);
  }
}

TEST(VfsEngine, ImageHelpersReadWriteCopyAndCreate) {
  VFS_OFFSCREEN a{}, b{};
  ASSERT_EQ(LIB(VFS_ImgCreate)(nullptr, &a, 8, 6, vfstest::kIdxNv21), 0);
  ASSERT_EQ(LIB(VFS_ImgCreate)(nullptr, &b, 8, 6, vfstest::kIdxNv21), 0);
  EXPECT_EQ(a.u32Format, vfstest::kIdxNv21);
  EXPECT_EQ(a.lWidth, 8);
  EXPECT_NE(a.pData, nullptr);
  // An 8x6 image in this layout takes 72 bytes: 48 of luma and 24 of interleaved chroma at half
  // the rows.
  memset(a.pData, 0, 8 * 6 * 3 / 2);
  // The pixel word carries luma in bits 16-23 and the chroma pair in the low 16 bits.
  LIB(VFS_SetPixel)(&a, 3, 2, 0x805A70);
  EXPECT_EQ(LIB(VFS_GetPixel)(&a, 3, 2), 0x805A70u);
  // Pixels (2,3) and (3,2) lie in the same 2x2 block, columns 2-3 and rows 2-3, and so share one
  // chroma pair. The mask drops the luma, which was never set for (2,3).
  EXPECT_EQ(LIB(VFS_GetPixel)(&a, 2, 3) & 0xFFFF, 0x5A70u);  // the pixel's chroma pair
  EXPECT_EQ(a.pData[2 * 8 + 3], 0x80);                      // luma plane first
  EXPECT_EQ(LIB(VFS_GetPixel)(&a, 8, 0), 0u);                // outside: nothing read
  ASSERT_EQ(LIB(VFS_Cpy)(&a, &b), 0);
  EXPECT_EQ(LIB(VFS_GetPixel)(&b, 3, 2), 0x805A70u);
  VFS_OFFSCREEN off{};
  LIB(VFS_ImgOffSet)(&off, &a, 2, 2);
  EXPECT_EQ(off.u32Format, vfstest::kIdxNv21);
  // Row 2 at a pitch of 8 plus column 2 is byte 18 of the luma plane. The offset record points
  // into a's pixels and owns none.
  EXPECT_EQ(off.ppu8Plane[0], a.pData + 2 * 8 + 2);
  VFS_OFFSCREEN c{};
  ASSERT_EQ(LIB(VFS_ImgCreate)(nullptr, &c, 8, 6, vfstest::kIdxNv12), 0);
  // The sizes agree, so the differing layouts alone cause -101: VFS_Cpy does not convert.
  EXPECT_EQ(LIB(VFS_Cpy)(&a, &c), -101);
  // Index 11 has no layout, hence -101; the zero width in the next call is a parameter error, -2.
  EXPECT_EQ(LIB(VFS_ImgCreate)(nullptr, &c, 8, 6, 11), -101);
  EXPECT_EQ(LIB(VFS_ImgCreate)(nullptr, &c, 0, 6, 3), -2);
  LIB(VFS_ImgRelease)(nullptr, &a);
  LIB(VFS_ImgRelease)(nullptr, &b);
  LIB(VFS_ImgRelease)(nullptr, &c);
}

// The image helpers at their edges: the last pixel inside and the first outside on
// each side, the side limits of creation, copies into smaller or larger records,
// conversions of unequal sizes, and an effect's refusals of unequal images.
TEST(VfsEngine, ImageHelpersAtTheirEdges) {
  VFS_OFFSCREEN a{};
  ASSERT_EQ(LIB(VFS_ImgCreate)(nullptr, &a, 8, 6, vfstest::kIdxYuyv), 0);
  memset(a.pData, 0, static_cast<size_t>(a.lPitch) * 6);
  // The first and last pixels lie in different horizontal pairs, so writing one cannot change the
  // chroma of the other.
  LIB(VFS_SetPixel)(&a, 0, 0, 0x102030);
  LIB(VFS_SetPixel)(&a, 7, 5, 0x405060);
  EXPECT_EQ(LIB(VFS_GetPixel)(&a, 0, 0), 0x102030u);
  EXPECT_EQ(LIB(VFS_GetPixel)(&a, 7, 5), 0x405060u);
  // A snapshot of every byte, row padding included, to compare with after the writes outside the
  // image.
  const std::vector<uint8_t> kept(a.pData, a.pData + a.lPitch * 6);
  // One step past each side, then past the last column and the last row from the corner pixel
  // (7,5).
  const int32_t outside[][2] = {{-1, 0}, {0, -1}, {8, 0}, {0, 6}, {8, 5}, {7, 6}};
  for (const auto& p : outside) {
    LIB(VFS_SetPixel)(&a, p[0], p[1], 0xFFFFFF);
    EXPECT_EQ(LIB(VFS_GetPixel)(&a, p[0], p[1]), 0u) << p[0] << "," << p[1];
  }
  // Reading 0 back would not prove that nothing was written, since outside reads give 0 anyway;
  // the bytes themselves have to match.
  EXPECT_EQ(std::vector<uint8_t>(a.pData, a.pData + a.lPitch * 6), kept);
  EXPECT_EQ(LIB(VFS_GetPixel)(nullptr, 0, 0), 0u);
  // Creation: sides 1 .. 16384.
  const int32_t sides[][3] = {{1, 1, 0}, {16384, 1, 0}, {1, 16384, 0}, {16385, 1, -2}, {1, 16385, -2}, {1, 0, -2}};
  for (const auto& s : sides) {
    VFS_OFFSCREEN c{};
    EXPECT_EQ(LIB(VFS_ImgCreate)(nullptr, &c, s[0], s[1], vfstest::kIdxGray), s[2]) << s[0] << "x" << s[1];
    if (s[2] == 0) {
      EXPECT_EQ(c.lWidth, s[0]);
      EXPECT_EQ(c.lHeight, s[1]);
      EXPECT_EQ(c.u32Format, vfstest::kIdxGray);
      LIB(VFS_ImgRelease)(nullptr, &c);
    }
  }
  EXPECT_EQ(LIB(VFS_ImgCreate)(nullptr, nullptr, 8, 6, vfstest::kIdxGray), -2);
  // Copies: into a larger record (top left), not into a narrower or lower one.
  VFS_OFFSCREEN big{}, narrow{}, low{};
  ASSERT_EQ(LIB(VFS_ImgCreate)(nullptr, &big, 10, 8, vfstest::kIdxYuyv), 0);
  ASSERT_EQ(LIB(VFS_ImgCreate)(nullptr, &narrow, 6, 6, vfstest::kIdxYuyv), 0);
  ASSERT_EQ(LIB(VFS_ImgCreate)(nullptr, &low, 8, 5, vfstest::kIdxYuyv), 0);
  // Cleared before the copy, so that pixels the copy must not reach have a known value.
  memset(big.pData, 0, static_cast<size_t>(big.lPitch) * 8);
  EXPECT_EQ(LIB(VFS_Cpy)(&a, &big), 0);
  EXPECT_EQ(LIB(VFS_GetPixel)(&big, 7, 5), 0x405060u);
  // Column 8 is the first one past the eight copied columns; the shift leaves only its luma, still
  // 0.
  EXPECT_EQ(LIB(VFS_GetPixel)(&big, 8, 5) >> 16, 0u);
  // The source is 8x6. One target is two columns too narrow and the other one row too low, so each
  // side's check is exercised on its own.
  EXPECT_EQ(LIB(VFS_Cpy)(&a, &narrow), -102);
  EXPECT_EQ(LIB(VFS_Cpy)(&a, &low), -102);
  EXPECT_EQ(LIB(VFS_Cpy)(nullptr, &low), -2);
  // Conversions need equal sizes; one of equal layouts copies the pixels.
  VFS_OFFSCREEN nv21{}, yuyv{};
  ASSERT_EQ(LIB(VFS_ImgCreate)(nullptr, &nv21, 8, 6, vfstest::kIdxNv21), 0);
  ASSERT_EQ(LIB(VFS_ImgCreate)(nullptr, &yuyv, 8, 6, vfstest::kIdxYuyv), 0);
  memset(yuyv.pData, 0, static_cast<size_t>(yuyv.lPitch) * 6);
  EXPECT_EQ(LIB(VFS_ImgFmtTrans)(&a, &yuyv), 0);
  EXPECT_EQ(LIB(VFS_GetPixel)(&yuyv, 0, 0), 0x102030u);
  EXPECT_EQ(LIB(VFS_GetPixel)(&yuyv, 7, 5), 0x405060u);
  // Unlike VFS_Cpy, a conversion accepts differing layouts, so only the sizes can be refused here.
  // They differ in width for one target and in height for the other.
  EXPECT_EQ(LIB(VFS_ImgFmtTrans)(&nv21, &narrow), -102);
  EXPECT_EQ(LIB(VFS_ImgFmtTrans)(&nv21, &low), -102);
  EXPECT_EQ(LIB(VFS_ImgFmtTrans)(&nv21, nullptr), -2);
  // An effect's source and destination: equal sizes and codes, and an engine.
  Engine en(0x100000);
  // The 0 is a status: the level before this call was the default of 50.
  ASSERT_EQ(LIB(VFS_SetTeethWhiteningLevel)(en.e, 100), 0);
  EXPECT_EQ(LIB(VFS_Teeth_Whitening)(en.e, &a, &narrow, 0), -102);
  EXPECT_EQ(LIB(VFS_Teeth_Whitening)(en.e, &a, &low, 0), -102);
  // Equal sizes with different codes give -101; the two calls before it have equal codes and
  // unequal sizes and give -102.
  EXPECT_EQ(LIB(VFS_Teeth_Whitening)(en.e, &a, &nv21, 0), -101);
  EXPECT_EQ(LIB(VFS_Teeth_Whitening)(en.e, &a, nullptr, 0), -2);
  // The sizes differ too, yet -2 is expected, which fixes the order: the null engine is reported
  // before the size mismatch.
  EXPECT_EQ(LIB(VFS_Teeth_Whitening)(nullptr, &a, &narrow, 0), -2);
  // Source and destination may be the same record. With no faces set, the effect has nothing to do
  // and succeeds.
  EXPECT_EQ(LIB(VFS_Teeth_Whitening)(en.e, &a, &a, 0), 0);  // no faces
  // Offsets: every plane moved to the pixel (the 4:2:0 chroma to row y / 2), the caller's index kept.
  VFS_OFFSCREEN moved{};
  EXPECT_EQ(LIB(VFS_ImgOffSet)(&moved, &nv21, 2, 2), &moved);
  EXPECT_EQ(moved.u32Format, vfstest::kIdxNv21);
  EXPECT_EQ(moved.ppu8Plane[0], nv21.pData + 2 * 8 + 2);
  // The luma takes 8 * 6 = 48 bytes. Row 2 uses chroma row 1, which adds 8, and column 2 adds 2,
  // so the plane starts at byte 58.
  EXPECT_EQ(moved.ppu8Plane[1], nv21.pData + 8 * 6 + 8 + 2);
  // Offsets: a null record comes back as given.
  VFS_OFFSCREEN off{};
  EXPECT_EQ(LIB(VFS_ImgOffSet)(&off, nullptr, 1, 1), &off);
  EXPECT_EQ(LIB(VFS_ImgOffSet)(nullptr, &a, 1, 1), nullptr);
  // Runs only after the offset checks, because the moved records point into these buffers.
  for (VFS_OFFSCREEN* r : {&a, &big, &narrow, &low, &nv21, &yuyv}) LIB(VFS_ImgRelease)(nullptr, r);
  // Releasing a null record has to be accepted and do nothing.
  LIB(VFS_ImgRelease)(nullptr, nullptr);
}

TEST(VfsEngine, RecordsThatDoNotCoverTheirImageAreRefused) {
  // Two bytes per pixel: a pitch of 128 over 48 rows fills the buffer exactly.
  std::vector<uint8_t> buf(64 * 48 * 2);
  VFS_OFFSCREEN good{};
  good.lWidth = 64, good.lHeight = 48, good.u32Format = vfstest::kIdxYuyv, good.lPitch = 128, good.pData = buf.data();
  VFS_OFFSCREEN dst = good;
  // Proves that the unmodified record is accepted, so each refusal below comes from the field that
  // was changed. Both records share one buffer, and only the return values matter.
  EXPECT_EQ(LIB(VFS_Cpy)(&good, &dst), 0);
  // In order: a pitch one byte short of 64 * 2, a zero width, a negative height and missing
  // pixels. The last row has a sufficient pitch of 40000 * 2 but a width above the limit of 32767.
  const struct {
    int32_t w, h, pitch;
    bool data;
  } bad[] = {{64, 48, 127, true}, {0, 48, 128, true}, {64, -1, 128, true}, {64, 48, 128, false},
             {40000, 1, 80000, true}};
  for (const auto& c : bad) {
    VFS_OFFSCREEN r = good;
    r.lWidth = c.w, r.lHeight = c.h, r.lPitch = c.pitch, r.pData = c.data ? buf.data() : nullptr;
    EXPECT_EQ(LIB(VFS_Cpy)(&r, &dst), -2) << c.w << "x" << c.h << " pitch " << c.pitch;
  }
  VFS_OFFSCREEN nv12{};
  nv12.lWidth = 64, nv12.lHeight = 48, nv12.u32Format = vfstest::kIdxNv12;
  // Both pitches are wide enough for their rows, which leaves the null chroma plane as the only
  // cause of the refusal.
  nv12.pi32Pitch[0] = nv12.pi32Pitch[1] = 64;
  nv12.ppu8Plane[0] = buf.data();  // no chroma plane
  VFS_OFFSCREEN nv12b = nv12;
  EXPECT_EQ(LIB(VFS_Cpy)(&nv12, &nv12b), -2);
}

}  // namespace
