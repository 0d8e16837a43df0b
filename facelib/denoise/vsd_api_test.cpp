#include "vsd_api.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "vsd_test_support.h"

namespace {

vsdtest::Picture NoisyRamp(int32_t w, int32_t h, uint32_t seed) {
  vsdtest::Picture p;
  p.w = w;
  p.h = h;
  p.y.resize(static_cast<size_t>(w) * h);
  p.u.assign(p.y.size(), 120);
  p.v.assign(p.y.size(), 136);
  std::mt19937 rng(seed);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      p.y[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(70 + (x + y) % 100 + rng() % 13);
  return p;
}

TEST(VsdApi, EstimatesAndDenoisesInPlace) {
  VSD_HANDLE h = nullptr;
  ASSERT_EQ(VSD_CreateHandle(nullptr, &h), 0);
  ASSERT_EQ(VSD_SetDenoiserType(h, 1), 0);
  vsdtest::TestImage img = vsdtest::MakeImage(0x802, NoisyRamp(96, 64, 1));
  EXPECT_EQ(VSD_NoiseAutoEst(h, &img.desc, nullptr), 0);
  EXPECT_EQ(VSD_Denoise(h, &img.desc, &img.desc, nullptr, nullptr), 0);
  VSD_ReleaseHandle(h);
}

}  // namespace
