// Every allocation of the seed-mode face mask refused in turn: -201 and nothing
// left allocated. The test program wraps malloc and free of the statically
// linked library (the other tests call the shared library, which is unwrapped).
#include <stdlib.h>

#include <set>
#include <vector>

#include "fmask_facemask.h"
#include "vmsk_resample.h"
#include "vmsk_test_support.h"

#include "vmsk_alloc_failure.h"

using vmsktest::g_live;
using vmsktest::g_refuse_at;
using vmsktest::g_requests;
using vmsktest::g_tracking;

namespace {

TEST(FmaskAllocationFailures, SeedModeFreesItsWorkOnEveryPath) {
  vmsktest::OwnedFrame bgr(VMSK_BGR, 160, 120), yuyv(VMSK_YUYV, 160, 120);
  vmsktest::PaintFaceBgr(bgr, 80, 60, 20, 26, 8, 4, 2);
  ASSERT_EQ(vfvideomskd_ImgTrans(bgr.get(), yuyv.get()), 0);
  RT31_OFFSCREEN img{};
  img.lWidth = 160;
  img.lHeight = 120;
  img.u32Format = RT31_FMT_YUYV;
  img.lPitch = yuyv.img.pi32Pitch[0];
  img.pData = yuyv.img.ppu8Plane[0];
  const Rect face{62, 40, 98, 82};
  std::vector<uint8_t> buf(80 * 60);
  std::vector<uint32_t> hist(768);
  std::set<void*> live;
  g_live = &live;
  int k = 1;
  for (; k < 100; ++k) {
    ImgMask m{buf.data(), 80, 80, 60, {0, 0, 0, 0}};
    live.clear();
    g_requests = 0;
    g_refuse_at = k;
    g_tracking = true;
    const int32_t rc = RT31FaceMaskFromFaceRectEx(nullptr, nullptr, &img, &face, 1, nullptr, nullptr, 2, 2, &m,
                                                  hist.data(), 0);
    g_tracking = false;
    EXPECT_TRUE(live.empty()) << "allocation " << k;
    if (g_requests < k) {
      EXPECT_EQ(rc, 0);
      break;
    }
    EXPECT_EQ(rc, -201) << "allocation " << k;
  }
  EXPECT_GT(k, 4);
}

}  // namespace
