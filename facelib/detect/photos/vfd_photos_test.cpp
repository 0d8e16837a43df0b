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

}  // namespace
