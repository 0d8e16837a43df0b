// The tracker as the framework drives it (mode 7, scale 12, a full detection
// after five tracking frames) on real photos moved by a known camera path and
// on a real video, against OpenCV's face detector and its MIL tracker.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <opencv2/video/tracking.hpp>
#include <opencv2/videoio.hpp>

#include "test_shard.h"
#include "vft_engine.h"
#include "vft_photo_support.h"

namespace {

using namespace vftphoto;

struct Engine {
  TrackResult result{};
  TrackEngine* h = nullptr;
  Engine(const VSVL_OFFSCREEN& d, int32_t scale) {
    EXPECT_EQ(VFT_InitialFaceEngine(nullptr, &d, &result, &h, 7, scale, 8), 0);
    VFT_SetTrackingFrameNumber(h, 5);
  }
  ~Engine() { VFT_UninitialFaceEngine(nullptr, &h, &result); }
  int32_t Run(NV21& f) {
    return VFT_FaceFeatureDetect(nullptr, h, &f.d, &result, 7, nullptr, nullptr, nullptr, nullptr);
  }
  double Best(const cv::Rect2d& truth) const {
    double best = 0;
    for (int32_t i = 0; i < result.count; i++) best = std::max(best, IoU(truth, RectOf(result.rects[i])));
    return best;
  }
};

// Offset of the nearest of our boxes' centre from a reference face's centre, in
// widths of the reference face (the larger of the two axes), and that box's width
// over the reference's; 1e9 without a box.
struct Offset {
  double centre = 1e9, size = 0;
};
Offset NearestOffset(const TrackResult& result, const cv::Rect2d& ref) {
  Offset best;
  for (int32_t i = 0; i < result.count; i++) {
    const cv::Rect2d ours = RectOf(result.rects[i]);
    const double dx = std::abs(ours.x + ours.width / 2 - (ref.x + ref.width / 2));
    const double dy = std::abs(ours.y + ours.height / 2 - (ref.y + ref.height / 2));
    const double d = std::max(dx, dy) / ref.width;
    if (d < best.centre) best = {d, ours.width / ref.width};
  }
  return best;
}

struct Photo {
  const char* path;
  // Largest offset of the box's centre from OpenCV's face (mapped along the
  // camera path), in face widths, on any frame after the face is first found.
  double max_offset;
};

class PhotoSequence : public ::testing::TestWithParam<Photo> {};

TEST_P(PhotoSequence, FacesAreFollowedAlongTheCameraPath) {
  const Photo& p = GetParam();
  cv::Mat photo = cv::imread(p.path, cv::IMREAD_COLOR);
  ASSERT_FALSE(photo.empty()) << p.path;
  cv::CascadeClassifier cascade(kCascade);
  ASSERT_FALSE(cascade.empty());
  const Camera cam = CameraFor(photo);
  const cv::Mat first = FrameAt(photo, cam, 0);
  const std::vector<cv::Rect2d> truth0 = OpenCvFaces(cascade, first, 48);
  ASSERT_FALSE(truth0.empty()) << p.path;
  NV21 f0 = ToNV21(first);
  Engine e(f0.d, 12);
  std::vector<int> confirmed(truth0.size(), -1), good(truth0.size(), 0), fair(truth0.size(), 0);
  std::vector<int> on(truth0.size(), 0), close(truth0.size(), 0);
  std::vector<double> worst(truth0.size(), 0);
  std::vector<int> full_frames;
  std::vector<TrackRect> still;
  for (int t = 0; t < kFrames; t++) {
    NV21 f = ToNV21(FrameAt(photo, cam, t));
    ASSERT_EQ(e.Run(f), 0) << t;
    if (e.h->state->full) full_frames.push_back(t);
    for (size_t k = 0; k < truth0.size(); k++) {
      const cv::Rect2d truth = Map(truth0[k], Path(cam, 0), Path(cam, t));
      const double iou = e.Best(truth);
      const Offset off = NearestOffset(e.result, truth);
      const bool on_face = off.centre <= 0.5 && off.size >= 2.0 / 3 && off.size <= 1.5;
      if (confirmed[k] < 0 && on_face) confirmed[k] = t;
      if (confirmed[k] >= 0) {
        good[k] += iou >= 0.5;
        fair[k] += iou >= 0.4;
        on[k] += on_face;
        close[k] += on_face && off.centre <= 0.25;
        worst[k] = std::max(worst[k], off.centre);
      }
      if (getenv("VFT_TRACE") && k == 0) {
        printf("t %d iou %.2f truth %.0f,%.0f %.0f |", t, iou, truth.x, truth.y, truth.width);
        for (int32_t i = 0; i < e.result.count; i++)
          printf(" %d,%d %d", e.result.rects[i].left, e.result.rects[i].top, e.result.rects[i].right - e.result.rects[i].left + 1);
        printf("\n");
      }
    }
    if (t >= 70 && e.result.count > 0) still.push_back(e.result.rects[0]);
  }
  int found = 0;
  for (size_t k = 0; k < truth0.size(); k++) {
    if (confirmed[k] < 0) {
      printf("%s face %zu (%.0f px): never matched\n", p.path, k, truth0[k].width);
      continue;
    }
    found++;
    const double after = kFrames - confirmed[k];
    printf("%s face %zu (%.0f px): first at frame %d; of the frames after, IoU >= 0.5 on %.2f, >= 0.4 on %.2f, "
           "on the face %.2f, within a quarter width %.2f, worst centre offset %.2f widths\n",
           p.path, k, truth0[k].width, confirmed[k], good[k] / after, fair[k] / after, on[k] / after,
           close[k] / after, worst[k]);
    // Once found, the face is followed on every frame: the box's centre inside
    // OpenCV's face and its width within a factor 1.5 of it.
    EXPECT_EQ(on[k], after) << p.path << " face " << k;
    EXPECT_LE(worst[k], p.max_offset) << p.path << " face " << k;
  }
  EXPECT_GE(found, 1) << p.path;
  // Full detections six frames apart once the burst after new faces is over.
  int sixes = 0, others = 0;
  const int first_face = *std::min_element(confirmed.begin(), confirmed.end(), [](int a, int b) {
    return (unsigned)a < (unsigned)b;
  });
  for (size_t i = 1; i < full_frames.size(); i++) {
    if (full_frames[i - 1] < first_face) continue;
    const int gap = full_frames[i] - full_frames[i - 1];
    if (gap == 6) sixes++;
    else if (gap != 1) others++;
  }
  printf("%s: %zu full detections, %d six apart, %d otherwise\n", p.path, full_frames.size(), sixes, others);
  EXPECT_GE(sixes, (kFrames - first_face) / 6 - 3);
  EXPECT_EQ(others, 0);
  // On the still stretch the reported rectangle does not move.
  int moves = 0;
  for (size_t i = 1; i < still.size(); i++)
    moves += still[i].left != still[i - 1].left || still[i].top != still[i - 1].top;
  printf("%s: still stretch, %d of %zu frames moved\n", p.path, moves, still.size());
  EXPECT_LE(moves, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Photos, PhotoSequence,
    // A tracked box centred on the face: within a quarter of its width. On both
    // basketball photos the box settles about a third of a face above OpenCV's
    // after the first burst of full detections, hence their looser 0.4: it climbs
    // in the re-verification by the face's cascade, whose first attempt runs ten
    // of the frontal cascade's nineteen stages; on these faces they pass windows
    // up to six window pixels (87 px, 0.35 of the face) above it, and the first
    // confirmed pair in scan order, from the window's top, is the face found.
    ::testing::Values(Photo{"/usr/share/doc/opencv-doc/examples/data/messi5.jpg", 0.25},
                      Photo{"/usr/share/doc/opencv-doc/examples/data/basketball1.png", 0.4},
                      Photo{"/usr/share/doc/opencv-doc/examples/data/basketball2.png", 0.4},
                      Photo{"/usr/lib/python3/dist-packages/skimage/data/astronaut.png", 0.25}));

TEST(TrackTurned, ExactlyTurnedPhotoIsReportedAtItsOrientation) {
  // A real face picture turned by exact quarter turns (a sensor mounted sideways or
  // upside down), searched in mode 9 at each code for eight frames: a quarter turn
  // anticlockwise is found at code 2, clockwise at 3, a half turn at 4, on every frame.
  // Measured at the other codes: nothing (with another resampling of the photo, one
  // frame of the half turn at code 2, hence the bound of one).
  cv::Mat photo = cv::imread("/usr/lib/python3/dist-packages/skimage/data/astronaut.png", cv::IMREAD_COLOR);
  ASSERT_FALSE(photo.empty());
  cv::resize(photo, photo, cv::Size(640, 640), 0, 0, cv::INTER_AREA);
  struct Case {
    int turn;  // cv::RotateFlags, -1 none
    int32_t code;
  } cases[] = {{-1, 1}, {cv::ROTATE_90_COUNTERCLOCKWISE, 2}, {cv::ROTATE_90_CLOCKWISE, 3}, {cv::ROTATE_180, 4}};
  for (const Case& c : cases) {
    cv::Mat turned = photo.clone();
    if (c.turn >= 0) cv::rotate(photo, turned, c.turn);
    NV21 f = ToNV21(turned);
    for (int32_t code = 1; code <= 4; code++) {
      TrackResult result{};
      TrackEngine* h = nullptr;
      ASSERT_EQ(VFT_InitialFaceEngine(nullptr, &f.d, &result, &h, 9, 12, 4), 0);
      VFT_SetTrackingFrameNumber(h, 5);
      int frames = 0;
      for (int i = 0; i < 8; i++) {
        ASSERT_EQ(VFT_FaceFeatureDetect(nullptr, h, &f.d, &result, code, nullptr, nullptr, nullptr, nullptr), 0);
        if (result.count > 0) {
          frames++;
          EXPECT_EQ(result.orientation, code);
        }
      }
      VFT_UninitialFaceEngine(nullptr, &h, &result);
      if (frames > 0) printf("turn code %d searched at %d: faces on %d of 8 frames\n", c.code, code, frames);
      if (code == c.code) EXPECT_EQ(frames, 8) << "turn code " << c.code;
      else EXPECT_LE(frames, 1) << "turn code " << c.code << " searched at " << code;
    }
  }
}

// The exhaustive still mode on a real face picture, upright and turned a quarter
// anticlockwise: the face OpenCV finds on the upright picture (mapped onto the turned
// one), reported once, at the orientation code that finds it (the first of 1, 2, 3
// that finds anything), in the caller's pixels; the engine is put back as it was.
TEST(TrackStill, FindsTheFaceAtItsOrientationAndPutsTheEngineBack) {
  cv::Mat photo = cv::imread("/usr/lib/python3/dist-packages/skimage/data/astronaut.png", cv::IMREAD_COLOR);
  ASSERT_FALSE(photo.empty());
  // The head and shoulders, a face of about a third of the picture's side.
  cv::resize(photo(cv::Rect(100, 0, 300, 300)), photo, cv::Size(480, 480), 0, 0, cv::INTER_AREA);
  cv::CascadeClassifier cascade(kCascade);
  // The astronaut's face: the largest OpenCV finds.
  const std::vector<cv::Rect2d> faces = OpenCvFaces(cascade, photo, 60);
  ASSERT_FALSE(faces.empty());
  cv::Rect2d face = faces[0];
  for (const cv::Rect2d& r : faces)
    if (r.width > face.width) face = r;
  const int W = photo.cols;
  struct Case {
    const char* what;
    int turn;
    int pad;  // grey columns on each side
    int32_t mode, code;
    cv::Rect2d truth;
  } cases[] = {
      {"upright", -1, 0, 7, 1, face},
      // 640 x 480: a working image of 160 x 120, filled by its width (z = 2048).
      {"upright, wide frame", -1, 80, 7, 1, {face.x + 80, face.y, face.width, face.height}},
      // (x, y) of the picture lands on (y, W - 1 - x) of the turned one.
      {"quarter turn", cv::ROTATE_90_COUNTERCLOCKWISE, 0, 7, 2, {face.y, W - face.x - face.width, face.height, face.width}},
  };
  for (const Case& c : cases) {
    cv::Mat turned = photo.clone();
    if (c.turn >= 0) cv::rotate(photo, turned, c.turn);
    if (c.pad) cv::copyMakeBorder(turned, turned, 0, 0, c.pad, c.pad, cv::BORDER_CONSTANT, cv::Scalar(120, 120, 120));
    NV21 f = ToNV21(turned);
    TrackResult result{};
    TrackEngine* h = nullptr;
    ASSERT_EQ(VFT_InitialFaceEngine(nullptr, &f.d, &result, &h, c.mode, 12, 4), 0);
    const TrackState before = *h->state;
    ASSERT_EQ(VFT_StillImageFaceDetection(nullptr, h, &f.d, &result, nullptr, nullptr, nullptr, nullptr), 0) << c.what;
    ASSERT_EQ(result.count, 1) << c.what;
    EXPECT_EQ(result.orientation, c.code) << c.what;
    const Offset o = NearestOffset(result, c.truth);
    printf("still, %s: centre %.2f face widths from OpenCV's, width x %.2f\n", c.what, o.centre, o.size);
    EXPECT_LT(o.centre, 0.25) << c.what;
    EXPECT_GT(o.size, 1 / 1.5) << c.what;
    EXPECT_LT(o.size, 1.5) << c.what;
    const TrackState& st = *h->state;
    EXPECT_EQ(st.still, 0);
    EXPECT_EQ(st.mode, c.mode);
    EXPECT_EQ(st.orientation, 1);
    EXPECT_EQ(st.width, before.width);
    EXPECT_EQ(st.height, before.height);
    EXPECT_EQ(st.frame->widthStep, before.frame->widthStep);
    EXPECT_EQ(st.format, before.format);
    EXPECT_EQ(st.zoom, before.zoom);
    EXPECT_EQ(st.inv_zoom, before.inv_zoom);
    EXPECT_EQ(st.fine_zoom, before.fine_zoom);
    EXPECT_EQ(st.mid_inv, before.mid_inv);
    EXPECT_EQ(st.fine_x, before.fine_x);
    EXPECT_EQ(st.mid_y, before.mid_y);
    EXPECT_EQ(st.area_a.right, before.area_a.right);
    EXPECT_EQ(st.area_a.bottom, before.area_a.bottom);
    EXPECT_EQ(st.side_full, -1);
    EXPECT_EQ(st.next_view, 3);
    VFT_UninitialFaceEngine(nullptr, &h, &result);
  }
  // No face: count 0 and code 0. Refused: a working image below 160 on both sides
  // (scale 4: 80 x 60) and a scale value above 16, each with count 0 and 2.
  cv::Mat grey(480, 640, CV_8UC3, cv::Scalar(120, 120, 120));
  NV21 f = ToNV21(grey);
  for (auto [scale, want] : {std::pair{12, 0}, {4, 2}, {17, 2}}) {
    TrackResult result{};
    TrackEngine* h = nullptr;
    ASSERT_EQ(VFT_InitialFaceEngine(nullptr, &f.d, &result, &h, 7, scale, 4), 0);
    result.count = 3;
    EXPECT_EQ(VFT_StillImageFaceDetection(nullptr, h, &f.d, &result, nullptr, nullptr, nullptr, nullptr), want)
        << "scale " << scale;
    EXPECT_EQ(result.count, 0) << "scale " << scale;
    VFT_UninitialFaceEngine(nullptr, &h, &result);
  }
}

// The tracker follows the whole clip in every shard; a shard compares it with
// OpenCV's faces on its own frames, and the shard of frame 0 runs TrackerMIL along
// the clip.
TEST(TrackVideo, MegamindAgainstOpenCv) {
  if (testshard::Sharded()) cv::setNumThreads(1);
  const bool runs_mil = testshard::Takes(0);
  cv::VideoCapture video("/usr/share/doc/opencv-doc/examples/data/Megamind.avi");
  ASSERT_TRUE(video.isOpened());
  cv::CascadeClassifier cascade(kCascade);
  cv::Mat bgr;
  ASSERT_TRUE(video.read(bgr));
  const int w = bgr.cols & ~1, h = bgr.rows & ~1;
  bgr = bgr(cv::Rect(0, 0, w, h)).clone();
  NV21 f = ToNV21(bgr);
  Engine e(f.d, 12);
  cv::Ptr<cv::TrackerMIL> mil;
  int frames = 0, taken = 0, with_face = 0, agree = 0, mil_frames = 0, on = 0, close = 0, both = 0;
  double offsets = 0;
  double mil_distance = 0;
  do {
    bgr = bgr(cv::Rect(0, 0, w, h)).clone();
    NV21 frame = ToNV21(bgr);
    ASSERT_EQ(e.Run(frame), 0) << frames;
    const bool mine = testshard::Takes(frames);
    taken += mine;
    std::vector<cv::Rect2d> faces;
    if (mine || (runs_mil && !mil)) faces = OpenCvFaces(cascade, bgr, 40);
    if (mine && !faces.empty()) {
      with_face++;
      double best = 0;
      Offset nearest;
      for (const cv::Rect2d& r : faces) {
        best = std::max(best, e.Best(r));
        const Offset o = NearestOffset(e.result, r);
        if (o.centre < nearest.centre) nearest = o;
      }
      agree += best >= 0.4;
      const bool on_face = nearest.centre <= 0.5 && nearest.size >= 2.0 / 3 && nearest.size <= 1.5;
      on += on_face;
      close += on_face && nearest.centre <= 0.25;
      if (nearest.centre < 1e9) offsets += nearest.centre, both++;
      if (getenv("VFT_TRACE")) printf("frame %d offset %.2f size %.2f\n", frames, nearest.centre, nearest.size);
    }
    if (runs_mil && !mil && !faces.empty()) {
      mil = cv::TrackerMIL::create();
      mil->init(bgr, cv::Rect(faces[0]));
    } else if (mil) {
      cv::Rect box;
      if (mil->update(bgr, box) && e.result.count > 0) {
        // Distance to the nearest of our faces.
        double nearest = 1e9;
        for (int32_t i = 0; i < e.result.count; i++) {
          const cv::Rect2d ours = RectOf(e.result.rects[i]);
          const double dx = (box.x + box.width / 2.0) - (ours.x + ours.width / 2.0);
          const double dy = (box.y + box.height / 2.0) - (ours.y + ours.height / 2.0);
          nearest = std::min(nearest, std::sqrt(dx * dx + dy * dy));
        }
        mil_distance += nearest;
        mil_frames++;
      }
    }
    frames++;
  } while (video.read(bgr));
  testshard::Tally tally;
  tally.Add("frames", &taken);
  for (auto [key, v] : {std::pair<const char*, int*>{"with face", &with_face}, {"agree", &agree}, {"on", &on},
                        {"close", &close}, {"both", &both}, {"MIL frames", &mil_frames}})
    tally.Add(key, v);
  tally.Add("offsets", &offsets);
  tally.Add("MIL distance", &mil_distance);
  if (!tally.Combine()) return;
  frames = taken;
  const double share = with_face ? (double)agree / with_face : 0;
  const double mean = mil_frames ? mil_distance / mil_frames : 1e9;
  const double mean_offset = both ? offsets / both : 1e9;
  printf("Megamind: %d frames, OpenCV finds a face in %d, ours agrees (IoU >= 0.4) on %.2f, is on the face on "
         "%.2f, within a quarter width on %.2f; mean centre offset %.2f face widths over the %d frames with both; "
         "mean centre distance to TrackerMIL %.1f px over %d frames\n",
         frames, with_face, share, (double)on / with_face, (double)close / with_face, mean_offset, both, mean,
         mil_frames);
  EXPECT_GT(with_face, 10);
  // Where both see a face, ours is centred on it: within a quarter of its width
  // on average.
  EXPECT_LE(mean_offset, 0.25);
  // On the face (centre inside OpenCV's, width within a factor 1.5) on at least
  // half of OpenCV's frames, a loose bound: the tracker has no box before its
  // first detection (8 frames) and where its cascades lose this cartoon face
  // (frames 129-136, 146-181), and after the scene change at frame 98 it keeps
  // the second character's face, which OpenCV no longer finds, until a full
  // detection finds the large face at frame 149. A tracker that loses the face
  // for good still fails it.
  EXPECT_GE((double)on / with_face, 0.5);
}

}  // namespace
