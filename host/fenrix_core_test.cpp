#include <fenrix_core.h>
#include <fenrix_param.h>

#include <string.h>

#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

constexpr int kWidth = 16;
constexpr int kHeight = 24;
constexpr int kLumaBytes = kWidth * kHeight;
constexpr int kImageBytes = kLumaBytes + kLumaBytes / 2;

std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; i++) v[i] = static_cast<uint8_t>(i * 7 + 3);
  return v;
}

FenrixParam Band(uint8_t* image, int first_row, int rows) {
  FenrixParam p;
  memset(&p, 0, sizeof(p));
  for (int i = 0; i < FENRIX_GAIN_COUNT; i++) p.gain[i] = static_cast<int16_t>(100 + i);
  p.width = kWidth;
  p.rows = rows;
  p.luma_in = p.luma_out = image + first_row * kWidth;
  p.chroma_in = p.chroma_out = image + kLumaBytes + first_row / 2 * kWidth;
  return p;
}

uint8_t LumaShift() { return static_cast<uint8_t>(1 + (100 * 8 + 28) % 255); }
uint8_t ChromaShift() { return static_cast<uint8_t>(1 + (108 * 8 + 28) % 255); }

TEST(FenrixCoreStandIn, ProcessesExactlyTheBandRowsInPlace) {
  std::vector<uint8_t> before = Pattern(kImageBytes);
  std::vector<uint8_t> image = before;
  FenrixParam p = Band(image.data(), 8, 6);
  ASSERT_EQ(FenrixCore(&p), FENRIX_CORE_OK);
  for (int i = 0; i < kImageBytes; i++) {
    bool luma_band = i >= 8 * kWidth && i < 14 * kWidth;
    bool chroma_band = i >= kLumaBytes + 4 * kWidth && i < kLumaBytes + 7 * kWidth;
    uint8_t shift = luma_band ? LumaShift() : chroma_band ? ChromaShift() : 0;
    ASSERT_EQ(image[i], static_cast<uint8_t>(before[i] + shift)) << "byte " << i;
  }
}

TEST(FenrixCoreStandIn, SecondPassChangesEveryByteAgain) {
  std::vector<uint8_t> image(kImageBytes);
  for (int i = 0; i < kImageBytes; i++) image[i] = static_cast<uint8_t>(i);
  std::vector<uint8_t> once = image;
  FenrixParam q = Band(once.data(), 0, kHeight);
  ASSERT_EQ(FenrixCore(&q), 0);
  std::vector<uint8_t> twice = once;
  FenrixParam r = Band(twice.data(), 0, kHeight);
  ASSERT_EQ(FenrixCore(&r), 0);
  for (int i = 0; i < kImageBytes; i++) {
    ASSERT_NE(once[i], image[i]) << i;
    ASSERT_NE(twice[i], once[i]) << i;
  }
}

TEST(FenrixCoreStandIn, FourThreadsOnDisjointBandsMatchOneWholeCall) {
  std::vector<uint8_t> whole = Pattern(kImageBytes);
  std::vector<uint8_t> banded = whole;
  FenrixParam all = Band(whole.data(), 0, kHeight);
  ASSERT_EQ(FenrixCore(&all), 0);
  FenrixParam bands[4] = {Band(banded.data(), 0, 6), Band(banded.data(), 6, 6),
                          Band(banded.data(), 12, 6), Band(banded.data(), 18, 6)};
  std::vector<std::thread> threads;
  int results[4] = {-9, -9, -9, -9};
  for (int b = 0; b < 4; b++) threads.emplace_back([&, b] { results[b] = FenrixCore(&bands[b]); });
  for (auto& t : threads) t.join();
  for (int r : results) EXPECT_EQ(r, 0);
  EXPECT_EQ(banded, whole);
}

TEST(FenrixCoreStandIn, RefusesBadBlocksWithoutTouchingTheImage) {
  std::vector<uint8_t> before = Pattern(kImageBytes);
  std::vector<uint8_t> image = before;
  EXPECT_EQ(FenrixCore(nullptr), FENRIX_CORE_NULL_BLOCK);
  FenrixParam p = Band(image.data(), 0, kHeight);
  p.width = 0;
  EXPECT_EQ(FenrixCore(&p), FENRIX_CORE_BAD_GEOMETRY);
  p = Band(image.data(), 0, -2);
  EXPECT_EQ(FenrixCore(&p), FENRIX_CORE_BAD_GEOMETRY);
  p = Band(image.data(), 0, kHeight);
  p.chroma_out = nullptr;
  EXPECT_EQ(FenrixCore(&p), FENRIX_CORE_NULL_PLANE);
  p = Band(image.data(), 0, 0);
  EXPECT_EQ(FenrixCore(&p), FENRIX_CORE_OK);
  EXPECT_EQ(image, before);
}

}  // namespace
