#include "vfd_api.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "vfd_test_support.h"

namespace {

using namespace vfdtest;

struct Detected {
  int32_t rc = -1;
  std::vector<FDRect> rects;
  std::vector<int32_t> codes;
};

class DetectApi : public ::testing::Test {
 protected:
  ModelSet models;
  void SetUp() override { vfdSetModelSetForTesting(&models.set); }
  void TearDown() override { vfdSetModelSetForTesting(nullptr); }

  Detected Run(const Picture& pic, uint32_t format, int mode = 8, int scale = 30, int max_faces = 5,
               int priority = 0, MMemMgr mem = nullptr) {
    Frame f(pic, format);
    Detected out;
    void* h = nullptr;
    out.rc = VFD_InitialFaceEngine(mem, &h, mode, scale, max_faces);
    if (out.rc != 0) return out;
    VFD_SetFaceOutPriority(h, priority);
    std::vector<FDRect> rects(32);
    std::vector<int32_t> codes(32);
    FaceDetectResult r{rects.data(), -1, codes.data()};
    out.rc = VFD_StillImageFaceDetection(mem, h, &f.d, &r, nullptr, nullptr);
    if (r.count > 0) {
      out.rects.assign(rects.begin(), rects.begin() + r.count);
      out.codes.assign(codes.begin(), codes.begin() + r.count);
    }
    VFD_UninitialFaceEngine(mem, h);
    return out;
  }
};

void Print(const Detected& d) {
  std::printf("rc %d faces %zu\n", d.rc, d.rects.size());
  for (size_t i = 0; i < d.rects.size(); i++)
    std::printf("  code %d [%d %d %d %d]\n", d.codes[i], d.rects[i].left, d.rects[i].top,
                d.rects[i].right, d.rects[i].bottom);
}

TEST_F(DetectApi, Explore) {
  Picture p(1280, 960);
  p.Face(400, 300, 200);
  Print(Run(p, 0x801));
  for (int q = 1; q <= 3; q++) Print(Run(p.Turned(q), 0x801));
}

}  // namespace
