// The configuration blob through the shared library: records into the parameter
// block and the model slots, encoded models through a PNG decoder, and blobs cut
// anywhere.
#include <gtest/gtest.h>
#include <png.h>
#include <string.h>

#include "vff_test_support.h"

namespace {

using vff_test::Blob;
using vff_test::LogCapture;

// PNG in memory, gray or RGB, pixel (x, y) = x * 20 + y (+ channel).
std::vector<uint8_t> EncodePng(int w, int h, bool rgb) {
  // libpng's simplified API wants a zeroed png_image with its version set before any other call,
  // so the braces matter as much as the assignment below.
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  img.width = static_cast<png_uint_32>(w);
  img.height = static_cast<png_uint_32>(h);
  img.format = rgb ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
  const int ch = rgb ? 3 : 1;
  std::vector<uint8_t> px(static_cast<size_t>(w * h * ch));
  // x counts bytes across the row, not pixels, so an RGB pixel p holds (p * 3 + channel) * 20 + y.
  // Pixel 0 of row 0 is 0, 20, 40. The sum is cut to a byte: in a 5 pixel wide RGB image the last
  // byte of row 1 is 14 * 20 + 1 = 281, stored as 25.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w * ch; ++x) px[static_cast<size_t>(y * w * ch + x)] = static_cast<uint8_t>(x * 20 + y);
  png_alloc_size_t size = 0;
  // With a null buffer libpng writes nothing and only reports the size needed; the second call
  // fills the buffer and sets size to the bytes really written, which is why the vector is resized
  // once more. The row stride of 0 means tightly packed rows.
  EXPECT_TRUE(png_image_write_to_memory(&img, nullptr, &size, 0, px.data(), 0, nullptr));
  std::vector<uint8_t> out(size);
  EXPECT_TRUE(png_image_write_to_memory(&img, out.data(), &size, 0, px.data(), 0, nullptr));
  out.resize(size);
  return out;
}

// One list shared by all tests of the process, in call order. A test that compares it has to clear
// it first, or lengths of earlier loads stay in front.
std::vector<int32_t>& DecodedLengths() {
  static std::vector<int32_t> l;
  return l;
}

// Decoder handed to the framework: rows padded to a multiple of 4 bytes, through
// the library's memory layer.
int32_t DecodePng(MMemMgr mem, const uint8_t* data, int32_t length, uint8_t** plane, int32_t* w, int32_t* h,
                  int32_t* bpp) {
  // Recorded before the bytes are looked at, so an image that then fails to decode is listed too.
  // The pool test relies on this to see a length of 0.
  DecodedLengths().push_back(length);
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, data, static_cast<size_t>(length))) return -1;
  const bool rgb = img.format & PNG_FORMAT_FLAG_COLOR;
  // Set between begin and finish, the format tells libpng what to convert to. Every input ends up
  // as 8-bit gray or 24-bit BGR, which are the two depths reported through bpp.
  img.format = rgb ? PNG_FORMAT_BGR : PNG_FORMAT_GRAY;
  // Rounds up to the next multiple of 4: a gray row of 6 gives (6 + 3) & ~3 = 8, a BGR row of 5
  // pixels gives (15 + 3) & ~3 = 16. Tests below expect exactly these pitches.
  const int32_t row = static_cast<int32_t>(((rgb ? 3 : 1) * img.width + 3) & ~3u);
  auto* out = static_cast<uint8_t*>(MMemAlloc(mem, static_cast<uint32_t>(row) * img.height));
  if (!out || !png_image_finish_read(&img, nullptr, out, row, nullptr)) {
    png_image_free(&img);
    return -2;
  }
  *plane = out;
  *w = static_cast<int32_t>(img.width);
  *h = static_cast<int32_t>(img.height);
  *bpp = rgb ? 24 : 8;
  return 0;
}

// Owns one context for the length of a scope and a parameter block that starts at zero. Models
// reached through param live in the context, so pointers taken from it must not be used after the
// Framework is gone.
struct Framework {
  explicit Framework(VffDecodeFn decode = nullptr, MMemMgr mem = nullptr) {
    VffModelRecord rec{};
    rec.fnDecode = decode;
    EXPECT_EQ(VFF_LIB(VFF_Create)(mem, &rec, &h), 0);
  }
  ~Framework() { VFF_LIB(VFF_Release)(h); }
  int32_t load(const std::vector<uint8_t>& blob) {
    // An exact-size heap copy: a read past the end is an AddressSanitizer error.
    std::vector<uint8_t> exact(blob);
    // An empty blob is passed as null with size 0, whatever data() would give for an empty vector.
    // That pair is accepted with 0, while null with a positive size is refused with -2.
    return VFF_LIB(VFF_LoadParamFromConfig)(h, &param, exact.empty() ? nullptr : exact.data(),
                                            static_cast<int32_t>(exact.size()));
  }
  VffContext* h = nullptr;
  VffParam param{};
};

// A status holds one byte for each face. A single differing byte gives false, so the checks also
// catch a record that sets only the first face.
bool AllFaces(const FeatureStatus& s, uint8_t v) {
  for (uint8_t b : s)
    if (b != v) return false;
  return true;
}

// One eyebrow is spread over two records: the model record's level 35 arrives as lThickness, while
// lIntensity takes the 60 of the separate intensity record. The style record touches only the
// version string, not the parameter block.
TEST(VffConfig, BrowRecordsAndStyle) {
  LogCapture log;
  Framework fw;
  Blob b;
  b.modelHead(VFF_CFG_EYEBROW, 1, 35, {{1, 2}, {7, 3}}).rawGray(6, 3, 8).colours({0x112233}).name("brow-a");
  b.plain(VFF_CFG_EYEBROW_INTENSITY, 1, 60);
  b.style("S1", 2);
  ASSERT_EQ(fw.load(b.b), 0);
  const VffEyeBrowParam& brow = fw.param.eEyeBrow;
  EXPECT_TRUE(AllFaces(brow.status, 1));
  EXPECT_EQ(brow.lIntensity, 60);
  EXPECT_EQ(brow.lThickness, 35);
  EXPECT_EQ(brow.u32Color, 0x112233u);
  ASSERT_NE(brow.pModel, nullptr);
  const ModelImage& m = *brow.pModel;
  EXPECT_EQ(m.img.u32PixelFormat, 17u);
  EXPECT_EQ(m.img.i32Width, 6);
  EXPECT_EQ(m.img.pi32Pitch[0], 8);
  // Row 2, column 5 with a pitch of 8 is byte 21. Using the width of 6 as the stride would land on
  // another pixel, so this checks that the pitch is kept. The value fits ten for each row plus the
  // column: 2 * 10 + 5.
  EXPECT_EQ(m.img.ppu8Plane[0][2 * 8 + 5], 25);
  ASSERT_EQ(m.lKeyPtsNum, 2);
  EXPECT_EQ(m.pKeyPts[1].x, 7);
  EXPECT_STREQ(VFF_LIB(VFF_GetModelName)(fw.h, brow.pModel), "brow-a");
  EXPECT_STREQ(VFF_LIB(VFF_GetConfigVersion)(fw.h)->Version, "S1");
  EXPECT_TRUE(log.has("Model From Config Eyebrow: Width = 6, Height = 3\n"));
  EXPECT_TRUE(log.has("Style(Template) - S1\n"));
  // Every other feature starts from zero.
  EXPECT_TRUE(AllFaces(fw.param.eSkinSoften.status, 0));
  EXPECT_EQ(fw.param.eLipstick.pModel, nullptr);
}

// Each case is a small blob and a check of what it leaves behind. Many end with a slender-face or
// cheek-lift record whose level is asserted: it only comes out right if the reader consumed
// exactly the bytes of what stood before it.
TEST(VffConfig, RecordRules) {
  struct Case {
    const char* what;
    Blob blob;
    std::function<void(const VffParam&, VffContext*)> check;
  };
  std::vector<Case> cases;
  cases.push_back({"tag 11 status 2 clears the intensity", Blob().plain(VFF_CFG_EYEBROW_INTENSITY, 2, 60),
                   [](const VffParam& p, VffContext*) {
                     EXPECT_EQ(p.eEyeBrow.lIntensity, 0);
                     EXPECT_TRUE(AllFaces(p.eEyeBrow.status, 0));  // tag 11 leaves the status
                   }});
  // The writer closes the eye record with an empty name block: the teeth tag that
  // follows would otherwise open one.
  cases.push_back({"a teeth record after another record", Blob().plain(VFF_CFG_EYE_BRIGHT, 1, 50).plain(VFF_CFG_TEETH_WHITE, 1, 40),
                   [](const VffParam& p, VffContext*) {
                     EXPECT_EQ(p.eEyeBright.lLevel, 50);
                     EXPECT_TRUE(AllFaces(p.eTeethWhite.status, 1));
                     EXPECT_EQ(p.eTeethWhite.lLevel, 40);
                   }});
  cases.push_back({"tag 22 status 1 sets the gloss", Blob().plain(VFF_CFG_LIP_GLOSS, 1, 45),
                   [](const VffParam& p, VffContext*) { EXPECT_EQ(p.eLipstick.lGloss, 45); }});
  // An unexpected status does not refuse the record: the status bytes stay 0 but the level 40 is
  // still stored.
  cases.push_back({"status 7 is not set", Blob().plain(VFF_CFG_EYE_BRIGHT, 7, 40), [](const VffParam& p, VffContext*) {
                     EXPECT_TRUE(AllFaces(p.eEyeBright.status, 0));
                     EXPECT_EQ(p.eEyeBright.lLevel, 40);
                   }});
  // Foundation has room for one colour. A count of two is within what a record may hold, so the
  // blob loads and the level is kept, but no colour is picked from the list.
  cases.push_back({"two colours: level without colour", Blob().plain(VFF_CFG_FOUNDATION, 1, 70, {1, 2}),
                   [](const VffParam& p, VffContext*) {
                     EXPECT_EQ(p.eFoundation.lLevel, 70);
                     EXPECT_EQ(p.eFoundation.u32Color, 0u);
                   }});
  cases.push_back({"one colour is taken", Blob().plain(VFF_CFG_FOUNDATION, 2, 70, {0xABCDEF}),
                   [](const VffParam& p, VffContext*) {
                     EXPECT_TRUE(AllFaces(p.eFoundation.status, 2));
                     EXPECT_EQ(p.eFoundation.u32Color, 0xABCDEFu);
                   }});
  // The record carries one level, so only entry 0 is filled and the count is 1, while all three
  // colours are copied. The word 0 in place of a model leaves pModel null because this fresh
  // context has nothing in the slot.
  cases.push_back({"level lists of eye shadow",
                   Blob().modelHead(VFF_CFG_EYE_SHADOW, 1, 55, {}).u32(0).colours({1, 2, 3}),
                   [](const VffParam& p, VffContext*) {
                     EXPECT_EQ(p.eEyeShadow.lIntensity[0], 55);
                     EXPECT_EQ(p.eEyeShadow.lIntensity[1], 0);
                     EXPECT_EQ(p.eEyeShadow.lIntensityNum, 1);
                     EXPECT_EQ(p.eEyeShadow.lColorNum, 3);
                     EXPECT_EQ(p.eEyeShadow.u32Color[2], 3u);
                     EXPECT_EQ(p.eEyeShadow.pModel, nullptr);
                   }});
  // 0x105 is 261, and its low byte is 5, the length of Hello. Taken whole, the length would run
  // past the blob; taken as 5, the next record starts right after the text.
  cases.push_back({"only the low byte of the style length counts",
                   Blob().style("Hello", 0x105).plain(VFF_CFG_SLENDER_FACE, 1, 30),
                   [](const VffParam& p, VffContext* h) {
                     EXPECT_STREQ(VFF_LIB(VFF_GetConfigVersion)(h)->Version, "Hello");
                     EXPECT_EQ(p.eSlenderFace.lLevel, 30);
                   }});
  // 200 still fits in the low byte, so all 200 characters belong to the record even though 63 are
  // stored.
  cases.push_back({"a long style name keeps 63 characters", Blob().style(std::string(200, 'q'), 200),
                   [](const VffParam&, VffContext* h) {
                     EXPECT_EQ(std::string(VFF_LIB(VFF_GetConfigVersion)(h)->Version), std::string(63, 'q'));
                   }});
  cases.push_back({"tag 30 right before a record is a single word", Blob().u32(30).plain(VFF_CFG_SLENDER_FACE, 1, 25),
                   [](const VffParam& p, VffContext*) {
                     EXPECT_TRUE(AllFaces(p.eSlenderFace.status, 1));
                     EXPECT_EQ(p.eSlenderFace.lLevel, 25);
                   }});
  cases.push_back({"tags 1 and 33 are records, read whole",
                   Blob().plain(VFF_CFG_DEBLEMISH, 1, 0).plain(VFF_CFG_EXTRA2, 1, 44).plain(VFF_CFG_SLENDER_FACE, 2, 30),
                   [](const VffParam& p, VffContext*) {
                     EXPECT_TRUE(AllFaces(p.eDeblemish.status, 1));
                     EXPECT_TRUE(AllFaces(p.eSlenderFace.status, 2));
                     EXPECT_EQ(p.eSlenderFace.lLevel, 30);
                   }});
  // Six words in a row are each stepped over singly. If one of them took the word after it as a
  // body, the cheek-lift record would be read from the wrong place.
  cases.push_back({"tags 30 to 32 and unknown tags are single words",
                   Blob().u32(30).u32(31).u32(32).u32(0).u32(35).u32(99).plain(VFF_CFG_CHEEK_LIFT, 1, 12),
                   [](const VffParam& p, VffContext*) {
                     EXPECT_TRUE(AllFaces(p.eCheekLift.status, 1));
                     EXPECT_EQ(p.eCheekLift.lLevel, 12);
                   }});
  // The model part ends after format, width and height, with no pitch word. The colour list
  // follows at once, and the colour 5 shows that the reader did not take the count for a pitch.
  cases.push_back({"a raw format outside 17 to 20, 51 and 52 carries no planes",
                   Blob().modelHead(VFF_CFG_EYE_LASH, 1, 50, {}).u32(VFF_CFG_MODEL_RAW).u32(21).u32(4).u32(2).colours({5}),
                   [](const VffParam& p, VffContext*) {
                     ASSERT_NE(p.eEyeLash.pModel, nullptr);
                     EXPECT_EQ(p.eEyeLash.pModel->img.u32PixelFormat, 21u);
                     EXPECT_EQ(p.eEyeLash.pModel->img.ppu8Plane[0], nullptr);
                     EXPECT_EQ(p.eEyeLash.u32Color, 5u);
                   }});
  {
    // 24-bit BGR: a row of three bytes a pixel.
    Blob b;
    // Four pixels of three bytes make the pitch 12, and two rows make 24 bytes, so index 23 below
    // is the last byte of the plane.
    b.modelHead(VFF_CFG_EYE_LASH, 1, 50, {}).u32(VFF_CFG_MODEL_RAW).u32(51).u32(4).u32(2).u32(12);
    const std::vector<uint8_t> px(24, 9);
    b.bytes(px.data(), px.size()).colours({});
    cases.push_back({"a BGR plane of three bytes a pixel", b, [](const VffParam& p, VffContext*) {
                       ASSERT_NE(p.eEyeLash.pModel, nullptr);
                       EXPECT_EQ(p.eEyeLash.pModel->img.pi32Pitch[0], 12);
                       EXPECT_EQ(p.eEyeLash.pModel->img.ppu8Plane[0][23], 9);
                     }});
  }
  cases.push_back({"an eye-liner record fills the liner, not the lash",
                   Blob().modelHead(VFF_CFG_EYE_LINER, 1, 44, {}).u32(0).colours({0x1234}),
                   [](const VffParam& p, VffContext*) {
                     EXPECT_EQ(p.eEyeLiner.lLevel, 44);
                     EXPECT_EQ(p.eEyeLiner.u32Color, 0x1234u);
                     EXPECT_TRUE(AllFaces(p.eEyeLiner.status, 1));
                     EXPECT_EQ(p.eEyeLash.lLevel, 0);
                     EXPECT_TRUE(AllFaces(p.eEyeLash.status, 0));
                   }});
  cases.push_back({"a catch-light model", Blob().modelHead(VFF_CFG_CATCH_LIGHT, 1, 20, {}).rawGray(4, 2, 4).colours({}),
                   [](const VffParam& p, VffContext*) {
                     ASSERT_NE(p.eCatchLight.pModel, nullptr);
                     EXPECT_EQ(p.eCatchLight.pModel->img.i32Width, 4);
                     EXPECT_EQ(p.eCatchLight.lLevel, 20);
                   }});
  cases.push_back({"the lipstick's one colour", Blob().modelHead(VFF_CFG_LIPSTICK, 1, 35, {}).u32(0).colours({0x123456}),
                   [](const VffParam& p, VffContext*) {
                     EXPECT_EQ(p.eLipstick.lLevel, 35);
                     EXPECT_EQ(p.eLipstick.u32Color, 0x123456u);
                     EXPECT_EQ(p.eLipstick.pModel, nullptr);
                   }});
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    Framework fw;
    // Filling the block with 0x77 first shows that a load clears it: the zeros expected by the
    // checks cannot be left over from the constructor.
    memset(&fw.param, 0x77, sizeof fw.param);
    ASSERT_EQ(fw.load(c.blob.b), 0);
    // The check has to run while fw is alive, since it follows model pointers into the context.
    c.check(fw.param, fw.h);
  }
  Framework fw;
  memset(&fw.param, 0x77, sizeof fw.param);
  EXPECT_EQ(fw.load({}), 0);  // empty: untouched
  EXPECT_EQ(fw.param.eSlenderFace.lLevel, 0x77777777);
  // The null context is reported first: the blob is null with size 4 as well, which alone would
  // give -2.
  EXPECT_EQ(VFF_LIB(VFF_LoadParamFromConfig)(nullptr, &fw.param, nullptr, 4), -4);
}

// Each blob breaks one limit: more than four colours or images, a pitch of 4 for a width of 8, a
// pitch of 8 where 4 BGR pixels need 12, or a length that the remaining bytes cannot cover, such
// as a 64 * 64 = 4096 byte plane with no data behind it.
TEST(VffConfig, RefusedRecordsStoreNothing) {
  struct Case {
    const char* what;
    Blob blob;
  } cases[] = {
      {"five colours", Blob().modelHead(VFF_CFG_BLUSH, 1, 50, {}).rawGray(4, 2, 4).colours({1, 2, 3, 4, 5})},
      {"five encoded images", Blob().modelHead(VFF_CFG_EYE_SHADOW, 1, 50, {}).encoded({{1}, {2}, {3}, {4}, {5}})},
      {"a plane past the end", Blob().modelHead(VFF_CFG_EYE_LASH, 1, 50, {}).u32(1).u32(17).u32(64).u32(64).u32(64)},
      {"a pitch below the width", Blob().modelHead(VFF_CFG_EYE_LASH, 1, 50, {}).rawGray(8, 2, 4).colours({})},
      {"a BGR pitch below three bytes a pixel",
       Blob().modelHead(VFF_CFG_EYE_LASH, 1, 50, {}).u32(VFF_CFG_MODEL_RAW).u32(51).u32(4).u32(2).u32(8)
           .u32(0).u32(0).u32(0).u32(0).colours({})},
      {"key points past the end", Blob().u32(VFF_CFG_CATCH_LIGHT).u32(1).u32(5).u32(1000000)},
      {"a name past the end", Blob().plain(VFF_CFG_DEBLEMISH, 1, 0).u32(4).u32(400)},
      {"a style past the end", Blob().u32(VFF_CFG_STYLE).u32(9).u32(0)},
      {"a record cut in its status", Blob().u32(VFF_CFG_SKIN_SOFTEN).u32(1)},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    Framework fw;
    // The blob replaces a good blush model of an earlier blob only when it can be read whole.
    Blob good;
    good.modelHead(VFF_CFG_BLUSH, 1, 50, {}).rawGray(4, 2, 4).colours({9});
    ASSERT_EQ(fw.load(good.b), 0);
    const ModelImage* before = fw.param.eBlush.pModel;
    ASSERT_NE(before, nullptr);
    // A refused blob still clears the parameter block, but the model in the slot survives. That is
    // why the old pointer is saved before this load and read after it.
    EXPECT_EQ(fw.load(c.blob.b), -1508);
    EXPECT_TRUE(AllFaces(fw.param.eBlush.status, 0));  // the block holds zeros
    EXPECT_EQ(before->img.i32Width, 4);
    EXPECT_EQ(before->img.ppu8Plane[0][4 + 3], 13);
  }
}

TEST(VffConfig, EncodedModels) {
  const std::vector<uint8_t> gray = EncodePng(6, 3, false), bgr = EncodePng(5, 2, true);
  {
    LogCapture log;
    Framework fw;  // no decoder
    Blob b;
    b.modelHead(VFF_CFG_EYE_LINER, 1, 50, {}).encoded({gray}).colours({});
    // The header gives -4 for an encoded model without a decoder, but the load reports -1508 as
    // for a malformed blob. The log line is what tells the two apart.
    EXPECT_EQ(fw.load(b.b), -1508);
    EXPECT_TRUE(log.has("Error!!! No decode function set!\n"));
  }
  {
    LogCapture log;
    Framework fw(DecodePng);  // lipstick models are raw only
    Blob b;
    b.modelHead(VFF_CFG_LIPSTICK, 1, 50, {}).encoded({gray}).colours({});
    EXPECT_EQ(fw.load(b.b), -1508);
    EXPECT_TRUE(log.has("Error!!! No decode function set!\n"));
  }
  for (bool scrambled : {false, true}) {
    SCOPED_TRACE(scrambled ? "scrambled" : "plain");
    // The list is shared, so the second pass would otherwise also see the two lengths of the
    // first.
    DecodedLengths().clear();
    Framework fw(DecodePng);
    const std::vector<uint8_t> g = scrambled ? vff_test::Scramble(gray) : gray;
    const std::vector<uint8_t> c = scrambled ? vff_test::Scramble(bgr) : bgr;
    Blob b;
    b.modelHead(VFF_CFG_EYE_COLOR, 1, 50, {{3, 4}}).encoded({g}).colours({0x808080}).name("iris");
    b.modelHead(VFF_CFG_CONTACT_LEN, 1, 40, {}).encoded({c}).colours({});
    ASSERT_EQ(fw.load(b.b), 0);
    // Both passes expect the sizes of the unscrambled images, in record order: the decoder must
    // get the data after descrambling and without the three marker bytes.
    EXPECT_EQ(DecodedLengths(), (std::vector<int32_t>{static_cast<int32_t>(gray.size()),
                                                      static_cast<int32_t>(bgr.size())}));
    const ModelImage* iris = fw.param.eEyeColor.pModel;
    ASSERT_NE(iris, nullptr);
    EXPECT_EQ(iris->img.u32PixelFormat, 17u);
    EXPECT_EQ(iris->img.i32Width, 6);
    EXPECT_EQ(iris->img.i32Height, 3);
    EXPECT_EQ(iris->img.pi32Pitch[0], 8);
    EXPECT_EQ(iris->img.ppu8Plane[0][2 * 8 + 4], 4 * 20 + 2);
    const ModelImage* lens = fw.param.eContactLen.pModel;
    ASSERT_NE(lens, nullptr);
    EXPECT_EQ(lens->img.u32PixelFormat, 51u);
    EXPECT_EQ(lens->img.pi32Pitch[0], 16);
    // The encoder wrote 0, 20, 40 as red, green and blue of the first pixel, so blue, the byte at
    // index 2, now stands first with 40.
    EXPECT_EQ(lens->img.ppu8Plane[0][0], 2 * 20);  // BGR order: blue first
  }
}

// A record without a model keeps the model an earlier blob left in the slot; four
// encoded images are the most a record takes.
TEST(VffConfig, SlotsKeepTheirModelAndFourImagesAreTaken) {
  Framework fw(DecodePng);
  Blob first;
  first.modelHead(VFF_CFG_BLUSH, 1, 50, {}).rawGray(4, 2, 4).colours({9});
  ASSERT_EQ(fw.load(first.b), 0);
  Blob second;
  // The word 0 means no model in this record. The level changes to 60, yet pModel again points at
  // the slot's 4 by 2 image from the first blob.
  second.modelHead(VFF_CFG_BLUSH, 1, 60, {}).u32(0).colours({7});
  ASSERT_EQ(fw.load(second.b), 0);
  ASSERT_NE(fw.param.eBlush.pModel, nullptr);
  EXPECT_EQ(fw.param.eBlush.pModel->img.i32Width, 4);
  EXPECT_EQ(fw.param.eBlush.lIntensity[0], 60);
  const std::vector<uint8_t> g = EncodePng(6, 3, false);
  Blob four;
  four.modelHead(VFF_CFG_EYE_SHADOW, 1, 50, {}).encoded({g, g, g, g}).colours({1});
  LogCapture log;
  ASSERT_EQ(fw.load(four.b), 0);
  EXPECT_TRUE(log.has("Model From Config EyeShadow: Width = 6, Height = 3, channel = 4\n"));
  const ModelImage* m = fw.param.eEyeShadow.pModel;
  ASSERT_NE(m, nullptr);
  // The four images become planes of one model: a single gray image has format 17, four have 20.
  EXPECT_EQ(m->img.u32PixelFormat, 20u);  // four gray planes
  for (int i = 0; i < 4; ++i) EXPECT_NE(m->img.ppu8Plane[i], nullptr) << i;
  // Tag 8's model is kept in its slot alone.
  Blob extra;
  extra.modelHead(VFF_CFG_EXTRA1, 1, 20, {}).rawGray(4, 2, 4).colours({});
  ASSERT_EQ(fw.load(extra.b), 0);
  // Slots are indexed by the tag itself, so the model can be read here without a field in the
  // parameter block.
  EXPECT_EQ(fw.h->slot[VFF_CFG_EXTRA1].model.img.i32Width, 4);
  EXPECT_EQ(fw.h->slot[VFF_CFG_EXTRA1].model.img.ppu8Plane[0] != nullptr, true);
  // Tag 34, the last known tag, is a model record read whole, as tag 8's is.
  Blob last;
  last.modelHead(VFF_CFG_EXTRA3, 1, 20, {}).rawGray(6, 2, 8).colours({}).plain(VFF_CFG_SLENDER_FACE, 1, 30);
  ASSERT_EQ(fw.load(last.b), 0);
  EXPECT_EQ(fw.h->slot[VFF_CFG_EXTRA3].model.img.i32Width, 6);
  EXPECT_EQ(fw.param.eSlenderFace.lLevel, 30);
  // A shorter name over a longer one of the same slot ends at its own length.
  Blob named;
  named.modelHead(VFF_CFG_BLUSH, 1, 50, {}).u32(0).colours({}).name("a-much-longer-name");
  ASSERT_EQ(fw.load(named.b), 0);
  Blob renamed;
  // Written over the old name without its own end, this would read back as abmuch-longer-name.
  renamed.modelHead(VFF_CFG_BLUSH, 1, 50, {}).u32(0).colours({}).name("ab");
  ASSERT_EQ(fw.load(renamed.b), 0);
  EXPECT_STREQ(VFF_LIB(VFF_GetModelName)(fw.h, fw.param.eBlush.pModel), "ab");
  // Lip tattoo models are raw only, as lipstick models are.
  Blob tattoo;
  tattoo.modelHead(VFF_CFG_LIP_TATTOOS, 1, 50, {}).encoded({g}).colours({});
  EXPECT_EQ(fw.load(tattoo.b), -1508);
  // No parameter block or no blob.
  std::vector<uint8_t> blob(named.b);
  // The blob is one that loaded before, so the null parameter block is the only thing left to
  // refuse.
  EXPECT_EQ(VFF_LIB(VFF_LoadParamFromConfig)(fw.h, nullptr, blob.data(), static_cast<int32_t>(blob.size())), -2);
  EXPECT_EQ(VFF_LIB(VFF_LoadParamFromConfig)(fw.h, &fw.param, nullptr, 8), -2);
}

// Descrambling: the marker goes, every byte is XORed back, and the first 100 byte pairs
// (fewer for a short image, n / 2) are swapped back.
TEST(VffConfig, DescrambleUndoesTheScrambling) {
  // The lengths sit around the edges: 0 and 1 have no pair to swap, 3 has one pair and a byte left
  // over, 200 has exactly 100 pairs, and 202 has 101, one more than are swapped.
  for (int n : {0, 1, 2, 3, 200, 201, 202, 203, 500}) {
    SCOPED_TRACE(n);
    std::vector<uint8_t> plain(static_cast<size_t>(n));
    // Neighbouring bytes differ by 7 modulo 256, so a pair left unswapped always shows in the
    // comparison.
    for (int i = 0; i < n; ++i) plain[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 7 + 1);
    std::vector<uint8_t> data = vff_test::Scramble(plain);
    ASSERT_EQ(vffDescramble(data.data(), static_cast<int32_t>(data.size())), n);
    EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.begin() + n), plain);
  }
  uint8_t two[2] = {'V', 'e'};
  EXPECT_EQ(vffDescramble(two, 2), 2);  // shorter than the marker: as it is
  EXPECT_EQ(two[0], 'V');
}

// Four raw 8-bit planes; an eyebrow's encoded model; the upper liner's log line; a style
// name of 62 characters kept whole; an encoded image of the marker alone descrambles to
// nothing; the key points and planes of a pool's slots come back at release.
TEST(VffConfig, FourPlanesBrowModelsStylesAndPoolRelease) {
  std::vector<uint8_t> pool(size_t{4} << 20);
  MMemMgr mem = MMemMgrCreate(pool.data(), static_cast<uint32_t>(pool.size()));
  // Taken before the context exists and compared after the inner scope has released it, so
  // anything the context, its models or the decoder's planes kept in the pool would show as a
  // difference.
  const uint32_t free0 = GetMaxAllocMemSize(mem);
  {
    LogCapture log;
    DecodedLengths().clear();
    Framework fw(DecodePng, mem);
    Blob b;
    b.modelHead(VFF_CFG_EYE_LASH, 1, 50, {{5, 6}}).u32(VFF_CFG_MODEL_RAW).u32(20).u32(4).u32(2);
    for (int p = 0; p < 4; ++p) {
      b.u32(4);
      const std::vector<uint8_t> px(8, static_cast<uint8_t>(10 + p));
      b.bytes(px.data(), px.size());
    }
    b.colours({});
    b.modelHead(VFF_CFG_EYEBROW, 1, 30, {}).encoded({EncodePng(6, 3, false)}).colours({});
    b.modelHead(VFF_CFG_EYE_LINER, 1, 40, {}).u32(0).colours({});
    // Three marker bytes descramble to length 0. libpng cannot start on that, so DecodePng returns
    // -1, and still the load gives 0 and the slender-face level after it arrives: a failed decode
    // does not refuse the blob.
    b.modelHead(VFF_CFG_EYE_COLOR, 1, 40, {}).encoded({{'V', 'e', 'l'}}).colours({});
    b.style(std::string(62, 's'), 62).plain(VFF_CFG_SLENDER_FACE, 1, 30);
    ASSERT_EQ(fw.load(b.b), 0);
    const ModelImage* lash = fw.param.eEyeLash.pModel;
    ASSERT_NE(lash, nullptr);
    EXPECT_EQ(lash->img.u32PixelFormat, 20u);
    for (int p = 0; p < 4; ++p) {
      ASSERT_NE(lash->img.ppu8Plane[p], nullptr) << p;
      // Byte 7 is the last of a 2 row plane with pitch 4. Each plane has its own value, so swapped
      // or shared planes would be noticed.
      EXPECT_EQ(lash->img.ppu8Plane[p][7], 10 + p);
    }
    ASSERT_NE(fw.param.eEyeBrow.pModel, nullptr);
    EXPECT_EQ(fw.param.eEyeBrow.pModel->img.i32Width, 6);
    EXPECT_TRUE(log.has("Model From Config Eyeline Upper: Width = 0, Height = 0\n"));
    EXPECT_EQ(std::string(VFF_LIB(VFF_GetConfigVersion)(fw.h)->Version), std::string(62, 's'));
    EXPECT_EQ(fw.param.eSlenderFace.lLevel, 30);
    EXPECT_EQ(DecodedLengths(), (std::vector<int32_t>{static_cast<int32_t>(EncodePng(6, 3, false).size()), 0}));
  }
  EXPECT_EQ(GetMaxAllocMemSize(mem), free0);
  // The context was allocated from this pool, so the pool may go only after the scope above has
  // closed.
  MMemMgrDestroy(mem);
}

TEST(VffConfig, OutOfMemoryForARawPlane) {
  // A pool with room for the context but not for a 256 kB plane.
  std::vector<uint8_t> pool(sizeof(VffContext) + 32 * (sizeof(VffFeaturePoints) + sizeof(VffIris)) + 65536);
  MMemMgr mem = MMemMgrCreate(pool.data(), static_cast<uint32_t>(pool.size()));
  {
    Framework fw(nullptr, mem);
    Blob b;
    b.modelHead(VFF_CFG_EYEBROW, 1, 50, {}).rawGray(512, 512, 512).colours({});
    EXPECT_EQ(fw.load(b.b), -201);
    EXPECT_EQ(fw.param.eEyeBrow.pModel, nullptr);
  }
  MMemMgrDestroy(mem);
}

TEST(VffConfig, EveryPrefixStaysInsideTheBlob) {
  const std::vector<uint8_t> gray = EncodePng(6, 3, false);
  Blob b;
  b.plain(VFF_CFG_SKIN_SOFTEN, 1, 60).style("Look", 4);
  b.modelHead(VFF_CFG_EYEBROW, 1, 35, {{1, 2}, {3, 4}}).rawGray(6, 3, 8).colours({0x4A3419}).name("brow");
  b.modelHead(VFF_CFG_BLUSH, 1, 50, {}).encoded({vff_test::Scramble(gray)}).colours({1, 2}).name("blush-name-of-40-characters-long-xxxxxx");
  b.plain(VFF_CFG_EYEBROW_INTENSITY, 1, 60).plain(VFF_CFG_SLENDER_FACE, 1, 30);
  Framework full(DecodePng);
  // The whole blob has to load first, so that a refusal in the loop can only come from the cut.
  // The cast below relies on the model being at the very start of its slot.
  ASSERT_EQ(full.load(b.b), 0);
  // A name of 32 bytes or more fills the slot's 32 bytes without a terminator.
  EXPECT_EQ(memcmp(reinterpret_cast<const VffModelSlot*>(full.param.eBlush.pModel)->name,
                   "blush-name-of-40-characters-long", 32),
            0);
  // Each cut gets a fresh context, so no model of a longer or shorter prefix can influence the
  // result. 0 is allowed because a cut may fall right after a complete record; any other code than
  // -1508 fails.
  for (size_t n = 1; n < b.b.size(); ++n) {
    Framework fw(DecodePng);
    const std::vector<uint8_t> prefix(b.b.begin(), b.b.begin() + static_cast<ptrdiff_t>(n));
    const int32_t r = fw.load(prefix);
    EXPECT_TRUE(r == 0 || r == -1508) << n << ": " << r;
  }
}

}  // namespace
