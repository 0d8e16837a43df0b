// The denoiser API when the heap runs out in the middle of a run: every heap
// request of a run is refused in turn, on a small capture, with the noise
// estimated by the run itself and with a loaded configuration.
#include "vsd_api.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "vsd_capture_fixture.h"

namespace {

using vsdtest::FrameworkDenoiser;
using vsdtest::HeapCounts;
using vsdtest::ProgressLog;

// A 160 x 120 window of the capture: two blocks, two pyramid levels, so each
// run takes a few milliseconds.
constexpr int32_t kW = 160, kH = 120;

void Restore(vsdtest::TestImage& img, const vsdtest::TestImage& from) {
  for (int k = 0; k < 3; ++k) std::copy(from.plane[k].begin(), from.plane[k].end(), img.plane[k].begin());
}

TEST(VsdFailures, EveryRefusedHeapRequestReportsNoMemoryFreesAllAndKeepsTheHandleUsable) {
  const vsdtest::Picture& capture = vsdtest::CleanCapture();
  ASSERT_EQ(capture.w, vsdtest::kCaptureW) << "fixture missing (made by ffmpeg at build time)";
  const vsdtest::Picture clean = vsdtest::Crop(capture, 240, 96, kW, kH);
  const vsdtest::TestImage noisy = vsdtest::NoisyNv21(clean, vsdtest::Noise::kWhite, 10.0, 4.0, 31);
  vsdtest::TestImage img = vsdtest::MakeImage(0x802, clean);

  for (const bool loaded : {false, true}) {
    SCOPED_TRACE(loaded ? "loaded configuration" : "estimated by the run");
    FrameworkDenoiser d(1);
    ASSERT_EQ(d.created, 0);
    std::vector<uint8_t> form(VSD_NOISE_CONFIG_BYTES);
    Restore(img, noisy);
    ASSERT_EQ(VSD_NoiseAutoEst(d.h, &img.desc, form.data()), 0);
    auto configure = [&] { EXPECT_EQ(VSD_NoiseConfigFromMemory(d.h, loaded ? form.data() : nullptr), 0); };

    // The reference run: its heap requests and its result.
    Restore(img, noisy);
    configure();
    ProgressLog ref_log;
    vsdtest::HeapTrackStart();
    ASSERT_EQ(VSD_Denoise(d.h, &img.desc, &img.desc, ProgressLog::Call, &ref_log), 0);
    const HeapCounts ref = vsdtest::HeapTrackStop();
    ASSERT_GT(ref.allocs, 6);
    ASSERT_EQ(ref.live, 0);
    EXPECT_EQ(ref_log.heard, std::vector<int32_t>{100});
    const std::vector<uint8_t> denoised_y = img.plane[0], denoised_vu = img.plane[1];

    const std::vector<uint8_t> estimated(VSD_AccessNoiseConfig(d.h), VSD_AccessNoiseConfig(d.h) + VSD_NOISE_CONFIG_BYTES);

    int64_t first_hearing = 0;
    for (int64_t n = 1; n <= ref.allocs; ++n) {
      SCOPED_TRACE(n);
      Restore(img, noisy);
      configure();
      ProgressLog log;
      vsdtest::HeapTrackStart(n);
      const int32_t r = VSD_Denoise(d.h, &img.desc, &img.desc, ProgressLog::Call, &log);
      const HeapCounts c = vsdtest::HeapTrackStop();
      EXPECT_EQ(r, -201);
      EXPECT_EQ(c.refused, 1);
      EXPECT_EQ(c.live, 0) << "blocks left allocated";
      EXPECT_EQ(c.bad_frees, 0);
      // Once the block run has begun, a refusal still ends with the final 100.
      if (!log.heard.empty() && first_hearing == 0) first_hearing = n;
      if (first_hearing != 0) {
        EXPECT_EQ(log.heard, std::vector<int32_t>{100});
      }
      // The handle holds no half-made estimate: no configuration, or the whole one.
      const uint8_t* now = VSD_AccessNoiseConfig(d.h);
      EXPECT_TRUE(now[0] == 0 || std::equal(estimated.begin(), estimated.end(), now));

      // The next capture on the same handle comes out as if nothing had failed.
      Restore(img, noisy);
      ASSERT_EQ(VSD_Denoise(d.h, &img.desc, &img.desc, nullptr, nullptr), 0);
      EXPECT_TRUE(img.plane[0] == denoised_y && img.plane[1] == denoised_vu);
    }
    // The job list, the job records and the four slot pools are the run's last
    // heap requests: refusing any of them is answered with the final 100.
    EXPECT_NE(first_hearing, 0);
    EXPECT_LE(first_hearing, ref.allocs - 5);
  }
}

}  // namespace
