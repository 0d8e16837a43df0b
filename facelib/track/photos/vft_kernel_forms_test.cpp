// The tracker follows real clips exactly alike with the portable kernels (each
// scan window evaluated by the cascade when the walk reaches it) and the tuned
// ones (windows of a row evaluated together ahead of the walk): the same faces,
// the same schedule and the same cascade work on every frame.
#include <gtest/gtest.h>

#include <opencv2/videoio.hpp>
#include <vector>

#include "rt31_kernel_mode.h"
#include "vft_engine.h"
#include "vft_photo_support.h"

namespace {

using namespace vftphoto;

// What one frame left: the answer, the faces and what the scan did.
struct FrameTrace {
  int32_t code, count, orientation, full, work, levels;
  std::vector<int32_t> rects, level_log;
  bool operator==(const FrameTrace& o) const {
    return code == o.code && count == o.count && orientation == o.orientation && full == o.full &&
           work == o.work && levels == o.levels && rects == o.rects && level_log == o.level_log;
  }
};

std::vector<FrameTrace> Follow(std::vector<NV21>& clip, int32_t scale, bool portable) {
  const int32_t before = RT31SetKernelsPortable(portable ? 1 : 0);
  TrackResult r{};
  TrackEngine* h = nullptr;
  std::vector<FrameTrace> out;
  EXPECT_EQ(VFT_InitialFaceEngine(nullptr, &clip[0].d, &r, &h, 7, scale, 8), 0);
  if (h) {
    VFT_SetTrackingFrameNumber(h, 5);
    for (NV21& f : clip) {
      FrameTrace t{};
      t.code = VFT_FaceFeatureDetect(nullptr, h, &f.d, &r, 7, nullptr, nullptr, nullptr, nullptr);
      t.count = r.count;
      t.orientation = r.orientation;
      const TrackState* st = h->state;
      t.full = st->full;
      t.work = st->work_counter;
      t.levels = st->level_log_count;
      t.level_log.assign(st->level_log, st->level_log + st->level_log_count);
      for (int32_t i = 0; i < r.count; i++)
        t.rects.insert(t.rects.end(), {r.rects[i].left, r.rects[i].top, r.rects[i].right, r.rects[i].bottom});
      out.push_back(t);
    }
    VFT_UninitialFaceEngine(nullptr, &h, &r);
  }
  RT31SetKernelsPortable(before);
  return out;
}

// Both forms over a clip; returns the frames with a face.
int ExpectSameInBothForms(std::vector<NV21>& clip, int32_t scale, const char* name) {
  const std::vector<FrameTrace> portable = Follow(clip, scale, true), tuned = Follow(clip, scale, false);
  EXPECT_EQ(portable.size(), clip.size());
  EXPECT_EQ(tuned.size(), clip.size());
  int with_face = 0, full = 0;
  for (size_t t = 0; t < portable.size() && t < tuned.size(); t++) {
    EXPECT_TRUE(portable[t] == tuned[t]) << name << " scale " << scale << " frame " << t;
    with_face += tuned[t].count > 0;
    full += tuned[t].full;
  }
  printf("%s at scale %d: %d of %zu frames with a face, %d full detections\n", name, scale, with_face,
         tuned.size(), full);
  return with_face;
}

std::vector<NV21> PhotoClip(const char* path, int frames) {
  std::vector<NV21> clip;
  cv::Mat photo = cv::imread(path, cv::IMREAD_COLOR);
  if (photo.empty()) return clip;
  const Camera cam = CameraFor(photo);
  for (int t = 0; t < frames; t++) clip.push_back(ToNV21(FrameAt(photo, cam, t)));
  return clip;
}

// Panned and zoomed photos at the framework's scale values (the working image
// 160 pixels long at 12 and 16, 600 at 30, whose positions pack wider rows).
TEST(TrackKernelForms, PannedAndZoomedPhotos) {
  struct Case {
    const char* path;
    int32_t scale;
  } cases[] = {{"/usr/share/doc/opencv-doc/examples/data/messi5.jpg", 12},
               {"/usr/share/doc/opencv-doc/examples/data/basketball1.png", 16},
               {"/usr/lib/python3/dist-packages/skimage/data/astronaut.png", 30}};
  for (const Case& c : cases) {
    std::vector<NV21> clip = PhotoClip(c.path, 48);
    ASSERT_FALSE(clip.empty()) << c.path;
    EXPECT_GT(ExpectSameInBothForms(clip, c.scale, c.path), 24);
  }
}

TEST(TrackKernelForms, MegamindVideo) {
  cv::VideoCapture video("/usr/share/doc/opencv-doc/examples/data/Megamind.avi");
  ASSERT_TRUE(video.isOpened());
  std::vector<NV21> clip;
  cv::Mat bgr;
  while (clip.size() < 120 && video.read(bgr)) {
    const int w = bgr.cols & ~1, h = bgr.rows & ~1;
    clip.push_back(ToNV21(bgr(cv::Rect(0, 0, w, h)).clone()));
  }
  ASSERT_FALSE(clip.empty());
  for (int32_t scale : {12, 30}) EXPECT_GT(ExpectSameInBothForms(clip, scale, "Megamind"), 10);
}

}  // namespace
