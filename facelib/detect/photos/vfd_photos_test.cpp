// Faces of real photos found by liblumerine's still-image detector, compared
// with OpenCV's detection by the same trained cascades.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <utility>

#include "test_shard.h"
#include "vfd_photo_set.h"

namespace {

using namespace vfdphoto;

struct Photo {
  std::string path;
  bool held_out;
};

// A dozen photos with faces, for the turned and format tests; `held_out` marks
// the half the format test uses.
const std::vector<Photo>& FacePhotos() {
  static const std::vector<Photo> p = {
      {kDocData + "messi5.jpg", false},
      {kDocData + "basketball1.png", false},
      {kSkimage + "astronaut.png", false},
      {kDocHtml + "227943776_1.jpg", false},
      {kDocHtml + "Smoothing_Tutorial_Result_Median_Filter.jpg", false},
      {kDocHtml + "inpaint_basics.jpg", false},
      {kDocData + "basketball2.png", true},
      {kDocHtml + "230501201_1.jpg", true},
      {kDocHtml + "face_swapped.jpg", true},
      {kDocHtml + "GCC_CMake_Example_Tutorial.jpg", true},
      {kDocHtml + "blurred.png", true},
      {kSkimage + "camera.png", true},
  };
  return p;
}

// Reference faces: OpenCV's frontal faces, and profile faces that no frontal
// face already covers.
struct RefFace {
  cv::Rect box;
  bool profile_only;
};

std::vector<RefFace> ReferenceList(const cv::Mat& img) {
  Reference r = ReferenceFaces(img);
  std::vector<RefFace> out;
  for (const cv::Rect& f : r.frontal) out.push_back({f, false});
  for (const cv::Rect& p : r.profile) {
    bool covered = false;
    for (const RefFace& o : out) covered |= IoU(o.box, p) >= 0.4;
    if (!covered) out.push_back({p, true});
  }
  return out;
}

// A score's counts, tallied across the shards of a test.
void AddTallies(testshard::Tally* t, const std::string& name, Score* s) {
  for (auto [key, v] : {std::pair<const char*, int*>{"pictures", &s->pictures}, {"reference", &s->reference},
                        {"found", &s->found}, {"boxes", &s->boxes}, {"false_hits", &s->false_hits},
                        {"opencv_false", &s->opencv_false}, {"not_faces", &s->not_faces}})
    t->Add(name + " " + key, v);
}

// The held-out half of the whole set (about 1,130 pictures, none read by the
// calibration), in mode 8 and in mode 3, against OpenCV on the same
// working-size grey pictures.
TEST(PhotoFaces, HeldOutPhotosMeetTheRecordedBoundsAgainstOpenCV) {
#if defined(__SANITIZE_ADDRESS__)
  // The figures are measured in the plain build; under the sanitizers the
  // sample test below runs the same code on 500 pictures in every mode.
  GTEST_SKIP() << "quality figures come from the plain build";
#endif
  std::vector<SetImage> held;
  for (const SetImage& im : ImageSet())
    if (im.held_out) held.push_back(im);
  struct Result {
    bool read = false;
    Judged judged;
    std::vector<cv::Rect> mode8, mode3;
  };
  std::vector<Result> results(held.size());
  const std::vector<size_t> items = testshard::Items(held.size());
  const int workers = testshard::Workers(4);
  std::vector<Judge> judges(items.empty() ? 0 : workers);
  ParallelFor(items.size(), workers, [&](size_t n, int w) {
    const size_t i = items[n];
    cv::Mat img = LoadEven(held[i].path);
    if (img.empty() || img.cols < 2 || img.rows < 2) return;
    Result& r = results[i];
    r.read = true;
    r.judged = judges[w].Run(img);
    r.mode8 = Boxes(Detect(img, 0x802, 8));
    r.mode3 = Boxes(Detect(img, 0x802, 3));
    // The judges only matter for boxes outside the reference.
    const std::vector<cv::Rect> ref = ReferenceOf(r.judged);
    bool judge = !r.judged.frontal.empty();
    for (const auto* boxes : {&r.mode8, &r.mode3})
      for (const cv::Rect& b : *boxes) judge |= !Overlaps(b, ref);
    if (judge) judges[w].AddJudges(img, &r.judged);
  });
  Score s8, s3;
  for (size_t i = 0; i < results.size(); i++) {
    const Result& r = results[i];
    if (!r.read) continue;
    s8.Add(held[i].name, r.judged, r.mode8);
    s3.Add(held[i].name, r.judged, r.mode3);
  }
  testshard::Tally tally;
  AddTallies(&tally, "mode 8", &s8);
  AddTallies(&tally, "mode 3", &s3);
  const bool whole = tally.Combine();
  for (const auto& [name, s] : {std::pair<const char*, const Score&>{"mode 8", s8}, {"mode 3", s3}})
    std::printf("held-out, %s: %d pictures, %d of %d OpenCV faces found, %d boxes, %d false; "
                "OpenCV's own false detections %d (%d of its boxes hold no face by eye)\n",
                name, s.pictures, s.found, s.reference, s.boxes, s.false_hits, s.opencv_false, s.not_faces);
  // Run of 2026-12-27 with the calibrated frontal sparse model and five-hit
  // verification of every new face (1,167 pictures, 85 OpenCV faces, 4 of
  // OpenCV's own frontal boxes that no other cascade confirms): mode 8 found 64
  // (75 %) with 48 false boxes, mode 3 found 66 (78 %) with 13 false.
  // Run of 2026-12-29 with both sparse models calibrated, seven verification
  // hits upright and ten in the turned slots, and no emptied rectangles in the
  // output: mode 8 found 65 (76 %) with 15 false boxes, mode 3 found 65 (76 %)
  // with 7 false.
  // Run of 2026-12-30, same detector, every one of OpenCV's 85 reference boxes
  // and every false box of ours looked at (EyeChecks): 14 of OpenCV's boxes hold
  // no face (chessboards, lettering, a ball, a chart, a disparity map), two of
  // our false boxes lie on faces OpenCV misses, and one of ours that matched an
  // OpenCV box on lettering is false. Of the 71 faces, modes 8 and 3 find 64
  // (90 %); mode 8 has 14 false boxes and mode 3 6, against OpenCV's own 14. The
  // false-box goal (no more than OpenCV's own) is met in both modes; the recall
  // goal (95 %, 68 of 71) is not: two faces at the bottom edge of a short
  // picture, two drawn robot faces, one face under drawn rectangles, and two
  // faces found with IoU 0.28 and 0.39 against OpenCV's profile boxes.
  // Run of 2026-12-30 (later), a profile box that shares its face with a
  // frontal box (each centre inside the other box, `SameFace`) counted as that
  // face's second box, not as a face of its own: three of the 71 were such boxes
  // (the two of inpaint_result.jpg, where OpenCV's own frontal and profile boxes
  // of one face have IoU 0.36 and 0.37, and one of
  // visualisation_single_stage.png). Of the 68 faces modes 8 and 3 find 64
  // (94 %), with 14 and 6 false boxes against OpenCV's own 14; the recall goal
  // (95 %, 65 of 68) is one face short: the two faces at the bottom of 3.jpg and
  // the two drawn robot faces of blending.jpg. These bounds guard what was
  // reached. Loosen only with the lead.
  if (!whole) return;
  EXPECT_GE(s8.pictures, 1100);
  EXPECT_EQ(s8.not_faces, 14);  // every eye check still meets its box
  EXPECT_GE(s8.found, 64);
  EXPECT_GE(s3.found, 64);
  EXPECT_LE(s8.false_hits, 14);
  EXPECT_LE(s3.false_hits, 6);
  EXPECT_LE(s8.false_hits, s8.opencv_false);
  EXPECT_LE(s3.false_hits, s3.opencv_false);
}

TEST(PhotoFaces, MessiIsFoundInModeEight) {
  cv::Mat img = LoadEven(kDocData + "messi5.jpg");
  ASSERT_FALSE(img.empty());
  const Reference ref = ReferenceFaces(img);
  ASSERT_EQ(ref.frontal.size(), 1u);
  const std::vector<Face> ours = Detect(img);
  bool found = false;
  for (const Face& f : ours) found |= IoU(f.box, ref.frontal[0]) >= 0.4 && f.code == 1;
  EXPECT_TRUE(found);
}

// A seeded sample of 500 pictures of the whole set in every mode: every call
// succeeds and reports rectangles inside the picture. (The benchmark runs the
// whole set.)
TEST(PhotoFaces, SampleOfTheWholeSetRunsCleanInEveryMode) {
  const std::vector<SetImage> sample = SampleOfSet(500, 27);
  ASSERT_EQ(sample.size(), 500u);
  std::atomic<int> bad{0}, read{0};
  const std::vector<size_t> items = testshard::Items(sample.size());
  ParallelFor(items.size(), testshard::Workers(4), [&](size_t n, int) {
    const size_t i = items[n];
    cv::Mat img = LoadEven(sample[i].path);
    if (img.empty() || img.cols < 2 || img.rows < 2) return;
    read++;
    Frame f(img, 0x802);
    for (int mode = 2; mode <= 9; mode++) {
      void* engine = nullptr;
      if (VFD_InitialFaceEngine(nullptr, &engine, mode, 30, kMaxFaces) != 0) {
        bad++;
        continue;
      }
      FDRect rects[kMaxFaces + 30];
      int32_t codes[kMaxFaces + 30];
      FaceDetectResult r{rects, 0, codes};
      const int32_t rc = VFD_StillImageFaceDetection(nullptr, engine, &f.off, &r, nullptr, nullptr);
      bool ok = rc == 0 && r.count >= 0 && r.count <= kMaxFaces;
      for (int k = 0; ok && k < r.count; k++)
        ok = rects[k].left >= 0 && rects[k].top >= 0 && rects[k].right < img.cols &&
             rects[k].bottom < img.rows && rects[k].left < rects[k].right &&
             rects[k].top < rects[k].bottom &&
             codes[k] >= 1 && codes[k] <= 12;
      if (!ok) {
        bad++;
        std::printf("%s mode %d: result %d, %d faces\n", sample[i].name.c_str(), mode, rc, r.count);
      }
      VFD_UninitialFaceEngine(nullptr, engine);
    }
  });
  EXPECT_EQ(bad.load(), 0);
  int pictures = (int)items.size(), decoded = read.load();
  testshard::Tally tally;
  tally.Add("pictures", &pictures);
  tally.Add("decoded", &decoded);
  if (!tally.Combine()) return;
  std::printf("sample: %d of %d pictures decoded, 8 modes each\n", decoded, pictures);
  EXPECT_EQ(pictures, 500);
  EXPECT_GE(decoded, 490);
}

// The final selection's faces that the dense verification drops leave the
// result: these pictures reported them as empty rectangles at (0, 0) in mode 8.
TEST(PhotoFaces, FacesDroppedByTheLastVerificationAreNotReported) {
  for (const char* name : {"HDRtoneMapping_memorialSample.jpg", "dualCircles.jpg",
                           "matting_results.jpg"}) {
    cv::Mat img = LoadEven(kDocHtml + name);
    ASSERT_FALSE(img.empty()) << name;
    for (const Face& f : Detect(img, 0x802, 8)) {
      EXPECT_GE(f.box.width, 20) << name;
      EXPECT_GE(f.box.height, 20) << name;
    }
  }
}

// A box of the turned picture mapped back into the upright picture.
cv::Rect Unturn(const cv::Rect& r, int turn, const cv::Size& upright) {
  const int W = upright.width, H = upright.height;
  switch (turn) {
    case cv::ROTATE_90_CLOCKWISE:  // upright (x, y) -> (H - 1 - y, x)
      return cv::Rect(r.y, H - r.x - r.width, r.height, r.width);
    case cv::ROTATE_90_COUNTERCLOCKWISE:  // (x, y) -> (y, W - 1 - x)
      return cv::Rect(W - r.y - r.height, r.x, r.height, r.width);
    default:
      return cv::Rect(W - r.x - r.width, H - r.y - r.height, r.width, r.height);
  }
}

TEST(PhotoFaces, TurnedPhotosGiveTheSameFacesWithTheTurnsCode) {
  struct Turn {
    int how, code;
  } turns[] = {{cv::ROTATE_90_CLOCKWISE, 3}, {cv::ROTATE_90_COUNTERCLOCKWISE, 2},
               {cv::ROTATE_180, 4}};
  int faces = 0, kept = 0;
  for (const Photo& p : FacePhotos()) {
    cv::Mat img = LoadEven(p.path);
    std::vector<Face> upright = Detect(img);
    for (const Turn& t : turns) {
      cv::Mat turned;
      cv::rotate(img, turned, t.how);
      std::vector<Face> got = Detect(turned);
      for (const Face& u : upright) {
        faces++;
        for (const Face& f : got)
          if (IoU(Unturn(f.box, t.how, img.size()), u.box) >= 0.4 && f.code == t.code) {
            kept++;
            break;
          }
      }
    }
  }
  std::printf("turned photos: %d of %d upright faces found again with the turn's code\n", kept,
              faces);
  // First complete run on 2026-12-21: 37 of 45 (the picture turned clockwise comes back
  // as code 3, counter-clockwise as code 2); 42 of 45 on 2026-12-27 with the calibrated
  // frontal model; 44 of 45 on 2026-12-29 with both sparse models calibrated and
  // seven similar verification hits upright, ten in the turned slots. Loosen only
  // with the lead.
  EXPECT_GE(faces, 42);
  EXPECT_GE(kept, faces - 3);
}

TEST(PhotoFaces, PlanarAndRgbInputsGiveTheFacesOfNv21) {
  int faces = 0, kept = 0;
  for (const Photo& p : FacePhotos()) {
    if (!p.held_out) continue;
    cv::Mat img = LoadEven(p.path);
    std::vector<Face> nv21 = Detect(img);
    for (uint32_t format : {0x601u, 0x201u}) {
      std::vector<Face> got = Detect(img, format);
      for (const Face& u : nv21) {
        faces++;
        for (const Face& f : got)
          if (IoU(f.box, u.box) >= 0.4 && f.code == u.code) {
            kept++;
            break;
          }
      }
    }
  }
  std::printf("0x601 and 0x201: %d of %d NV21 faces found again\n", kept, faces);
  // First complete run on 2026-12-21: 12 of 12; with five-hit verification
  // (2026-12-27) 11 of 12: one face of the planar or BGR input, converted with
  // other rounding, gives four similar dense hits, not five; with seven hits
  // upright and both sparse models calibrated (2026-12-29) 12 of 12.
  EXPECT_GE(faces, 10);
  EXPECT_GE(kept, faces - 1);
}

TEST(PhotoFaces, ProfileOnlyFacesComeWithCodeOne) {
  int profile = 0, with_code_1 = 0;
  for (const Photo& p : FacePhotos()) {
    cv::Mat img = LoadEven(p.path);
    std::vector<Face> ours = Detect(img);
    for (const RefFace& r : ReferenceList(img)) {
      if (!r.profile_only) continue;
      for (const Face& f : ours)
        if (IoU(f.box, r.box) >= 0.4) {
          profile++;
          with_code_1 += f.code == 1;
          break;
        }
    }
  }
  // First complete run on 2026-12-21: camera.png's profile face is the one OpenCV face
  // of the held-out half that the sparse approximation misses, so none is found.
  std::printf("profile-only faces found: %d, with code 1: %d\n", profile, with_code_1);
  EXPECT_EQ(with_code_1, profile);
}

}  // namespace
