// Faces of real photos found by liblumerine's still-image detector, compared
// with OpenCV's detection by the same trained cascades.
#include <gtest/gtest.h>

#include <cstdio>

#include "vfd_photo_support.h"

namespace {

using namespace vfdphoto;

struct Photo {
  std::string path;
  bool held_out;
};

// Photos with faces, split into the half the conversion may be tuned on and the
// half that checks it.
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

const std::vector<std::string>& NoFacePhotos() {
  static const std::vector<std::string> p = {
      kDocData + "home.jpg",   kDocData + "fruits.jpg", kDocData + "building.jpg",
      kDocData + "board.jpg",  kDocData + "apple.jpg",  kSkimage + "coffee.png",
      kSkimage + "chelsea.png", kSkimage + "rocket.jpg",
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

struct Tally {
  int photos = 0, reference = 0, matched = 0, false_hits = 0;
};

void Count(const std::vector<RefFace>& ref, const std::vector<Face>& ours, Tally& t) {
  t.photos++;
  t.reference += (int)ref.size();
  for (const RefFace& r : ref) {
    bool hit = false;
    for (const Face& f : ours) hit |= IoU(f.box, r.box) >= 0.4;
    t.matched += hit;
  }
  for (const Face& f : ours) {
    bool hit = false;
    for (const RefFace& r : ref) hit |= IoU(f.box, r.box) >= 0.4;
    t.false_hits += !hit;
  }
}

TEST(PhotoFaces, HeldOutPhotosMeetTheRecordedBoundsAgainstOpenCV) {
  Tally split[2], empty;
  for (const Photo& p : FacePhotos()) {
    cv::Mat img = LoadEven(p.path);
    ASSERT_FALSE(img.empty()) << p.path;
    std::vector<RefFace> ref = ReferenceList(img);
    std::vector<Face> ours = Detect(img);
    Count(ref, ours, split[p.held_out]);
    std::printf("%-50s reference %zu, ours %zu\n", p.path.substr(p.path.rfind('/') + 1).c_str(),
                ref.size(), ours.size());
  }
  for (const std::string& p : NoFacePhotos()) {
    cv::Mat img = LoadEven(p);
    ASSERT_FALSE(img.empty()) << p;
    Count(ReferenceList(img), Detect(img), empty);
  }
  const char* names[] = {"tuning", "held-out"};
  for (int s = 0; s < 2; s++)
    std::printf("%s: %d photos, %d of %d reference faces found, %d false detections\n", names[s],
                split[s].photos, split[s].matched, split[s].reference, split[s].false_hits);
  std::printf("no-face photos: %d, %d OpenCV detections, %d of ours\n", empty.photos,
              empty.reference, empty.false_hits);
  // Bounds fixed from the first complete run on 2026-12-21 (opencv-data 4.6.0, data-free
  // conversion, no calibration): held-out 5 of 6 OpenCV faces found with 1 false
  // detection, tuning 8 of 9 with 1, the no-face photos 1 false detection in all.
  // They guard the converted models against regressions; loosen only with the lead.
  const Tally& h = split[1];
  EXPECT_GE(h.matched, 5);
  EXPECT_LE(h.false_hits, 1);
  EXPECT_LE(empty.false_hits, 1);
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
  // as code 3, counter-clockwise as code 2). Loosen only with the lead.
  EXPECT_GE(kept, 37);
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
  // First complete run on 2026-12-21: 12 of 12.
  EXPECT_GE(kept, 12);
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
