// The preview soften engine over the camera-path sequences of real photos nobody
// here made (the tracker's 1080p NV21 frames of astronaut, messi5 and basketball1):
// skin pixels get smoother, pixels far from every skin-mask cell change by at most
// the pyramid's round trip.
#include <stdio.h>
#include <math.h>

#include "veg_engine.h"
#include "vft_photo_support.h"
#include "gtest/gtest.h"

namespace {

struct Figures {
  double energyBefore = 0, energyAfter = 0;
  int maxFar = 0;
  int64_t skin = 0;
};

// Gradient energy of the 4 x 4 block means of the skin's luma (cells whose own mask
// is at least 200), the scale the engine filters, and the largest luma change of
// pixels with no mask cell within two cells.
void Measure(const VegMask& m, const std::vector<uint8_t>& before, const std::vector<uint8_t>& after, Figures* f) {
  const int s = m.lScale, W = vftphoto::kW, H = vftphoto::kH;
  auto cell = [&](int cx, int cy) -> int {
    if (cx < 0 || cy < 0 || cx >= m.lWidth || cy >= m.lHeight) return 0;
    return m.pData[cy * m.lPitch + cx];
  };
  auto mean4 = [&](const std::vector<uint8_t>& y, int bx, int by) {
    int sum = 0;
    for (int j = 0; j < 4; ++j) {
      for (int i = 0; i < 4; ++i) sum += y[static_cast<size_t>(4 * by + j) * W + 4 * bx + i];
    }
    return sum / 16.0;
  };
  for (int by = 0; by + 1 < H / 4; ++by) {
    for (int bx = 0; bx + 1 < W / 4; ++bx) {
      if (cell(4 * bx / s, 4 * by / s) < 200 || cell((4 * bx + 4) / s, 4 * by / s) < 200) continue;
      f->energyBefore += fabs(mean4(before, bx + 1, by) - mean4(before, bx, by));
      f->energyAfter += fabs(mean4(after, bx + 1, by) - mean4(after, bx, by));
      ++f->skin;
    }
  }
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      bool far = true;
      for (int dy = -2; dy <= 2 && far; ++dy) {
        for (int dx = -2; dx <= 2 && far; ++dx) far = cell(x / s + dx, y / s + dy) == 0;
      }
      const size_t i = static_cast<size_t>(y) * W + x;
      if (far) f->maxFar = std::max(f->maxFar, abs(after[i] - before[i]));
    }
  }
}

// First run, gradient energy of the skin's 4 x 4 block means after / before:
// the pipeline's levels (whitening 18, chroma 18, soften 40) 0.971, 0.968, 0.970
// (astronaut frames 0, 15, 45) and 0.974, 0.973, 0.972 (messi5); soften 100 alone
// 0.851, 0.849, 0.847 and 0.859, 0.850, 0.849. basketball1's faces give no cell of
// 200 or more. Pixels with no mask cell within two cells change by at most 3: the
// pyramid's round trip (2) and the whitening's 255 - a weight, one step darker where
// the mask is 0.
TEST(VegPhoto, CameraPathSequencesOfRealPhotos) {
  const char* photos[] = {"/usr/lib/python3/dist-packages/skimage/data/astronaut.png",
                          "/usr/share/doc/opencv-doc/examples/data/messi5.jpg",
                          "/usr/share/doc/opencv-doc/examples/data/basketball1.png"};
  int ran = 0;
  for (const char* path : photos) {
    const cv::Mat photo = cv::imread(path);
    if (photo.empty()) continue;
    ++ran;
    const vftphoto::Camera cam = vftphoto::CameraFor(photo);
    VegEngine* e = VEG_SkinSoften_Init(nullptr);
    ASSERT_NE(e, nullptr);
    for (int t : {0, 15, 45}) {
      for (int32_t soften : {40, 100}) {
        vftphoto::NV21 f = vftphoto::ToNV21(vftphoto::FrameAt(photo, cam, t));
        const std::vector<uint8_t> before(f.bytes.begin(), f.bytes.begin() + vftphoto::kW * vftphoto::kH);
        VegParams p{soften == 40 ? 18 : 0, 18, soften, 1, 0, 0};
        ASSERT_EQ(VEG_SkinSoften(e, &f.d, nullptr, nullptr, &p), 0);
        const std::vector<uint8_t> after(f.bytes.begin(), f.bytes.begin() + vftphoto::kW * vftphoto::kH);
        Figures fig;
        Measure(e->mask, before, after, &fig);
        const double ratio = fig.skin ? fig.energyAfter / fig.energyBefore : 1.0;
        printf("%s frame %d soften %d: %lld skin cells, gradient energy ratio %.3f, far change %d\n", path, t, soften,
               static_cast<long long>(fig.skin), ratio, fig.maxFar);
        if (fig.skin > 5000) {
          EXPECT_LT(ratio, soften == 40 ? 0.985 : 0.87) << path << " frame " << t;
      }
      EXPECT_LE(fig.maxFar, 3) << path << " frame " << t;
      }
    }
    VEG_SkinSoften_UnInit(e);
  }
  if (!ran) GTEST_SKIP() << "no photo found";
}

}  // namespace
