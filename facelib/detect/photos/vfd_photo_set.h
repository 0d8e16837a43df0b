// The whole real-image set of Debian's opencv-doc (examples/data and the html
// pictures) and python3-skimage data: every picture OpenCV decodes, in a fixed
// order, split by a hash of its path into the calibration part and the held-out
// part, with seeded samples of it.
#ifndef FACELIB_DETECT_PHOTOS_VFD_PHOTO_SET_H
#define FACELIB_DETECT_PHOTOS_VFD_PHOTO_SET_H

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <random>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core/utility.hpp>

#include "vfd_photo_support.h"

namespace vfdphoto {

struct SetImage {
  std::string path;
  std::string name;  // path below its root, as "root-tag/relative"
  bool held_out;
  bool fresh = false;  // in the fresh held-out part (FreshName)
};

// FNV-1a of the name: the split does not depend on the order files are found in.
inline uint32_t NameHash(const std::string& s) {
  uint32_t h = 2166136261u;
  for (unsigned char c : s) h = (h ^ c) * 16777619u;
  return h;
}

// Held out: the pictures whose name hashes to an odd value (about half). They
// are never read by the calibration of the sparse models.
inline bool HeldOutName(const std::string& name) { return NameHash(name) & 1; }

// The fresh held-out part, taken out of the calibration part on 2027-01-01 after the
// first held-out part had judged two trained first stages: the pictures that are not
// held out and whose hash's higher bits are a multiple of three (about a third).
// Nothing reads them but the final judgement; `vfd_fresh_heldout.txt` lists them.
inline bool FreshName(const std::string& name) {
  return !HeldOutName(name) && (NameHash(name) >> 1) % 3 == 0;
}

// Every picture file of the three roots, sorted by name. Whether OpenCV decodes
// it is left to the reader (a few html pictures are animations or empty).
inline const std::vector<SetImage>& ImageSet() {
  static const std::vector<SetImage> set = [] {
    namespace fs = std::filesystem;
    const std::pair<const char*, std::string> roots[] = {
        {"data", kDocData}, {"html", kDocHtml}, {"skimage", kSkimage}};
    std::vector<SetImage> out;
    for (const auto& [tag, root] : roots) {
      std::error_code ec;
      for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        std::string ext = it->path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
        if (ext != ".jpg" && ext != ".jpeg" && ext != ".png" && ext != ".tif" && ext != ".tiff" &&
            ext != ".bmp")
          continue;
        const std::string name =
            std::string(tag) + "/" + fs::relative(it->path(), root).generic_string();
        out.push_back({it->path().string(), name, HeldOutName(name), FreshName(name)});
      }
    }
    std::sort(out.begin(), out.end(),
              [](const SetImage& a, const SetImage& b) { return a.name < b.name; });
    return out;
  }();
  return set;
}

// `n` pictures of the set drawn without replacement with seed `seed`, in set order.
inline std::vector<SetImage> SampleOfSet(size_t n, uint32_t seed) {
  std::vector<SetImage> all = ImageSet();
  std::mt19937 rng(seed);
  std::shuffle(all.begin(), all.end(), rng);
  if (all.size() > n) all.resize(n);
  std::sort(all.begin(), all.end(),
            [](const SetImage& a, const SetImage& b) { return a.name < b.name; });
  return all;
}

// Runs fn(i, worker) for i = 0 .. n - 1 on `workers` threads; each worker
// index owns whatever per-thread state fn keeps (OpenCV classifiers are not
// shared between threads). OpenCV is left with one thread of its own.
template <typename Fn>
void ParallelFor(size_t n, int workers, Fn fn) {
  cv::setNumThreads(1);  // OpenCV runs one thread in each worker
  std::atomic<size_t> next{0};
  std::vector<std::thread> pool;
  for (int w = 0; w < workers; w++)
    pool.emplace_back([&, w] {
      for (size_t i; (i = next++) < n;) fn(i, w);
    });
  for (std::thread& t : pool) t.join();
}

// OpenCV's boxes on one picture, in input pixels: the reference cascades
// (frontal alt; profile on the picture and on its mirror) and two further
// trained frontal cascades (alt2, default) that only judge other boxes.
struct Judged {
  std::vector<cv::Rect> frontal, profile, judges;
};

class Judge {
 public:
  Judge()
      : alt_(kCascades + "haarcascade_frontalface_alt.xml"),
        prof_(kCascades + "haarcascade_profileface.xml"),
        alt2_(kCascades + "haarcascade_frontalface_alt2.xml"),
        def_(kCascades + "haarcascade_frontalface_default.xml") {}

  // The reference boxes; the judges' boxes are added by AddJudges.
  Judged Run(const cv::Mat& bgr) {
    Judged j;
    const cv::Mat g = WorkingGrey(bgr);
    cv::Mat flipped;
    cv::flip(g, flipped, 1);
    Find(alt_, bgr, g, false, &j.frontal);
    Find(prof_, bgr, g, false, &j.profile);
    Find(prof_, bgr, flipped, true, &j.profile);
    return j;
  }

  void AddJudges(const cv::Mat& bgr, Judged* j) {
    const cv::Mat g = WorkingGrey(bgr);
    Find(alt2_, bgr, g, false, &j->judges);
    Find(def_, bgr, g, false, &j->judges);
  }

  static void Find(cv::CascadeClassifier& c, const cv::Mat& bgr, const cv::Mat& img, bool mirrored,
                   std::vector<cv::Rect>* out) {
    const double ratio = WorkingSize(bgr.cols, bgr.rows).ratio;
    std::vector<cv::Rect> found;
    c.detectMultiScale(img, found, 1.2, 3, 0, cv::Size(20, 20));
    for (cv::Rect r : found) {
      if (mirrored) r.x = img.cols - r.x - r.width;
      out->push_back(cv::Rect((int)(r.x * ratio), (int)(r.y * ratio), (int)(r.width * ratio),
                              (int)(r.height * ratio)));
    }
  }

 private:
  cv::CascadeClassifier alt_, prof_, alt2_, def_;
};

inline bool Overlaps(const cv::Rect& box, const std::vector<cv::Rect>& list, double iou = 0.4) {
  for (const cv::Rect& r : list)
    if (IoU(box, r) >= iou) return true;
  return false;
}

// Two boxes on one face: each one's centre lies inside the other. OpenCV's
// profile cascade also fires on frontal faces, with a box shifted towards the
// side it was trained on (on inpaint_result.jpg IoU 0.36 and 0.37 with the
// frontal box of the same face), so the IoU alone would count such a face twice.
inline bool SameFace(const cv::Rect& a, const cv::Rect& b) {
  const cv::Point ca(a.x + a.width / 2, a.y + a.height / 2), cb(b.x + b.width / 2, b.y + b.height / 2);
  return a.contains(cb) && b.contains(ca);
}

// Reference faces of a picture: OpenCV's frontal faces, then its profile faces
// that no frontal face covers, neither by IoU nor as a second box on the same
// face (`SameFace`).
inline std::vector<cv::Rect> ReferenceOf(const Judged& j) {
  std::vector<cv::Rect> ref = j.frontal;
  for (const cv::Rect& p : j.profile) {
    bool covered = Overlaps(p, ref);
    for (const cv::Rect& f : j.frontal) covered |= SameFace(p, f);
    if (!covered) ref.push_back(p);
  }
  return ref;
}

// The profile boxes that lie on frontal face `f` as its second box.
inline std::vector<cv::Rect> SecondBoxesOf(const Judged& j, const cv::Rect& f) {
  std::vector<cv::Rect> out;
  for (const cv::Rect& p : j.profile)
    if (!Overlaps(p, {f}) && SameFace(p, f)) out.push_back(p);
  return out;
}

// Boxes of the held-out part checked by eye, by a picture's name and the centre
// of the box in input pixels: every reference box of OpenCV's was looked at,
// and those with no face there are listed (chessboards, keyboards, text, a
// ball, a chart, a disparity map), with the boxes of ours on a face that no
// trained cascade finds. A box takes an entry whose point lies within a quarter
// of its side of its centre.
struct EyeCheck {
  const char* name;
  int cx, cy;
  bool face;
};

inline const std::vector<EyeCheck>& EyeChecks() {
  static const std::vector<EyeCheck> checks = {
      {"data/left01.jpg", 288, 448, false},                                     // chessboard
      {"data/left09.jpg", 184, 428, false},                                     // keyboard
      {"data/left14.jpg", 163, 242, false},                                     // chessboard
      {"html/04_default_filter_view.jpg", 526, 231, false},                     // lettering
      {"html/04_default_filter_view.jpg", 988, 587, false},                     // lettering
      {"html/04_default_filter_view.jpg", 450, 586, false},                     // lettering
      {"html/12_translation_match_view_portion_selector.jpg", 603, 509, false},  // lettering
      {"html/Hough_Circle_Tutorial_Result.png", 215, 237, false},               // a ball
      {"html/chcorners.jpg", 293, 313, false},                                  // markers
      {"html/disparity.jpg", 1150, 107, false},                                 // disparity map
      {"html/frame.jpg", 203, 37, false},                                       // a white blob
      {"html/histogram_matplotlib.jpg", 60, 160, false},                        // a chart
      {"html/houghlines3.jpg", 263, 141, false},                                // a grid
      {"html/newspaper.jpg", 542, 79, false},                                   // lettering
      {"html/messi_face.jpg", 25, 25, true},                                    // a face crop
      {"html/translation.jpg", 364, 66, true},                                  // a face
  };
  return checks;
}

// The eye check a box takes on picture `name`, or null.
inline const EyeCheck* EyeCheckOf(const std::string& name, const cv::Rect& box) {
  const int cx = box.x + box.width / 2, cy = box.y + box.height / 2, reach = box.width / 4;
  for (const EyeCheck& e : EyeChecks())
    if (name == e.name && std::abs(e.cx - cx) <= reach && std::abs(e.cy - cy) <= reach) return &e;
  return nullptr;
}

// The faces among a picture's reference boxes, and OpenCV's own false boxes:
// reference boxes with no face there by eye; on the calibration part, which was
// not checked by eye, frontal boxes that neither the profile cascade nor a judge
// confirms.
// A face is found by a box on its reference box or on one of its second boxes.
struct Truth {
  std::vector<cv::Rect> faces, not_faces;
  std::vector<std::vector<cv::Rect>> second;  // per face, its second boxes
  int opencv_false = 0;

  bool Found(size_t i, const std::vector<cv::Rect>& ours) const {
    if (Overlaps(faces[i], ours)) return true;
    for (const cv::Rect& s : second[i])
      if (Overlaps(s, ours)) return true;
    return false;
  }
  bool OnFace(const cv::Rect& b) const {
    for (size_t i = 0; i < faces.size(); i++)
      if (Found(i, {b})) return true;
    return false;
  }
};

inline Truth TruthOf(const std::string& name, const Judged& j) {
  Truth t;
  for (const cv::Rect& r : ReferenceOf(j)) {
    const EyeCheck* e = EyeCheckOf(name, r);
    if (e && !e->face) {
      t.not_faces.push_back(r);
    } else {
      t.faces.push_back(r);
      t.second.push_back(SecondBoxesOf(j, r));
    }
  }
  t.opencv_false = (int)t.not_faces.size();
  if (!HeldOutName(name))
    for (const cv::Rect& f : j.frontal) t.opencv_false += !Overlaps(f, j.profile) && !Overlaps(f, j.judges);
  return t;
}

// A box of ours is false unless it lies on a face: a reference face or one of
// its second boxes (IoU >= 0.4), a face found by eye, or a judge's box where
// no reference box is known to hold no face.
inline bool FalseBox(const std::string& name, const Judged& j, const Truth& t, const cv::Rect& b) {
  if (const EyeCheck* e = EyeCheckOf(name, b)) return !e->face;
  if (t.OnFace(b)) return false;
  if (Overlaps(b, t.not_faces)) return true;
  return !Overlaps(b, j.judges);
}

// Recall and false detections of one detector's boxes over many pictures. A
// reference face is found by a box with IoU >= 0.4.
struct Score {
  int pictures = 0, reference = 0, found = 0, boxes = 0, false_hits = 0, opencv_false = 0, not_faces = 0;
  void Add(const std::string& name, const Judged& j, const std::vector<cv::Rect>& ours) {
    pictures++;
    const Truth t = TruthOf(name, j);
    reference += (int)t.faces.size();
    not_faces += (int)t.not_faces.size();
    for (size_t i = 0; i < t.faces.size(); i++) found += t.Found(i, ours);
    boxes += (int)ours.size();
    for (const cv::Rect& b : ours) false_hits += FalseBox(name, j, t, b);
    opencv_false += t.opencv_false;
  }
};

}  // namespace vfdphoto

#endif
