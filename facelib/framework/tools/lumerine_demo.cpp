// lumerine_demo: runs the camera paths of the face library on a photo and writes
// what a reviewer looks at.
//
//   lumerine_demo <photo or WxH:file.nv21> <output folder> [--check]
//
// (a) the capture path of CLumerine (soften 60, bright 40, ruddy 30, denoise on; the
//     levels and the denoise by --capture-bright, --capture-ruddy, --capture-denoise 0|1);
// (b) the full look: every feature of a configuration blob with the default colours
//     and the built-in models, through VFF_ResetFaceInImage and VFF_Process;
// (c) 30 preview frames, the photo shifted a few pixels per frame, through
//     CLumerine's preview path and through face tracking with the VFF_ calls.
// Writes input.png, capture.png, fulllook.png, preview_last.png, side_by_side.png and
// skinmask.png (the full look's per-face skin masks over the photo), lipmask.png (the
// lip masks in red over the photo) and lipmask_values.png (the lip masks alone).
// With --check it measures the results and exits non-zero when one falls short;
// --max-cheek-ratio, --max-far-share and --min-tracked set the bounds of the checks, and
// --reference <file> names the recorded 68 points of an independent landmark model
// (lines "<photo> <face> <left> <top> <right> <bottom> <68 x y>", the photo as given
// here), against which the full look's lips and the pixels it changes are judged;
// --reference-boxes 1 hands the full look's reset the reference faces' boxes; --without
// <group> drops one group of --look's names from the full look; --lip-mode 3 resets with
// the outline's fourteen lip points (the mask from the lip curves) instead of six.
// Printed per face: its box, the six lip points of the reset (LUMERINE_DEMO_GROUPS set:
// the feature-point groups 0 to 5 too).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <cmath>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "lumerine.h"
#include "teacher_layouts.h"
#include "vff_api.h"
#include "vfm_types.h"

namespace {

struct Nv21 {
  int w = 0, h = 0;
  std::vector<uint8_t> bytes;
  VSVL_OFFSCREEN img{};
  void bind() {
    img.u32PixelFormat = VSVL_PAF_YUV420VU;
    img.i32Width = w;
    img.i32Height = h;
    img.ppu8Plane[0] = bytes.data();
    img.ppu8Plane[1] = bytes.data() + w * h;
    img.pi32Pitch[0] = img.pi32Pitch[1] = w;
  }
};

Nv21 FromBgr(const cv::Mat& bgr) {
  Nv21 f;
  f.w = bgr.cols & ~1;
  f.h = bgr.rows & ~1;
  cv::Mat i420;
  cv::cvtColor(bgr(cv::Rect(0, 0, f.w, f.h)), i420, cv::COLOR_BGR2YUV_I420);
  f.bytes.resize(static_cast<size_t>(f.w * f.h * 3 / 2));
  memcpy(f.bytes.data(), i420.data, static_cast<size_t>(f.w * f.h));
  const uint8_t* u = i420.data + f.w * f.h;
  const uint8_t* v = u + f.w * f.h / 4;
  uint8_t* vu = f.bytes.data() + f.w * f.h;
  for (int i = 0; i < f.w * f.h / 4; ++i) {
    vu[2 * i] = v[i];
    vu[2 * i + 1] = u[i];
  }
  f.bind();
  return f;
}

cv::Mat ToBgr(const Nv21& f) {
  cv::Mat nv21(f.h * 3 / 2, f.w, CV_8UC1, const_cast<uint8_t*>(f.bytes.data()));
  cv::Mat bgr;
  cv::cvtColor(nv21, bgr, cv::COLOR_YUV2BGR_NV21);
  return bgr;
}

Nv21 Copy(const Nv21& f) {
  Nv21 c = f;
  c.bind();
  return c;
}

// Configuration blob writer: standard records without a model. A record ends where the
// word after its colours is not 4 (4 would open a name block), so a record followed by
// the teeth record (tag 4) is closed with an empty name block (4, 0).
struct Blob {
  std::vector<uint8_t> b;
  void u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void record(uint32_t tag, int32_t level, std::vector<uint32_t> colours = {}) {
    if (tag == VFF_CFG_TEETH_WHITE && !b.empty()) u32(VFF_CFG_NAME_BLOCK), u32(0);
    // The lower liner and lash records carry no level of their own (they draw at the upper
    // one's): their setting 0 is the record's status off.
    const bool switchOnly = tag == VFF_CFG_EYE_LOWER_LINER || tag == VFF_CFG_EYE_LOWER_LASH;
    u32(tag), u32(switchOnly && level == 0 ? 0 : 1), u32(static_cast<uint32_t>(level)), u32(0), u32(0), u32(static_cast<uint32_t>(colours.size()));
    for (uint32_t c : colours) u32(c);
  }
};

// The full look: every feature on, with the default colours of a face reset. `only`
// keeps the records of one effect: "lipstick", "tattoo", "gloss", "lips" (the three lip
// colours), "teeth", "liner" (liner and lash, the lower ones 0), "shadow", "iris" (colour
// and lens), "soften", "skin" (brightening, foundation, shine), "reshape" (the reshaping
// but the eyes); "full" keeps all, less the group `without` names.
std::vector<uint8_t> FullLook(const std::string& only = "full", const std::string& without = "") {
  struct Filtered {
    Blob b;
    std::string only, without;
    void record(uint32_t tag, int32_t level, std::vector<uint32_t> colours = {}) {
      static const struct {
        const char* name;
        uint32_t tags[5];
      } kGroups[] = {{"lipstick", {VFF_CFG_LIPSTICK}},
                     {"tattoo", {VFF_CFG_LIP_TATTOOS}},
                     {"gloss", {VFF_CFG_LIP_GLOSS}},
                     {"lips", {VFF_CFG_LIPSTICK, VFF_CFG_LIP_GLOSS, VFF_CFG_LIP_TATTOOS}},
                     {"teeth", {VFF_CFG_TEETH_WHITE}},
                     {"liner", {VFF_CFG_EYE_LINER, VFF_CFG_EYE_LOWER_LINER, VFF_CFG_EYE_LASH, VFF_CFG_EYE_LOWER_LASH}},
                     {"shadow", {VFF_CFG_EYE_SHADOW}},
                     {"iris", {VFF_CFG_EYE_COLOR, VFF_CFG_CONTACT_LEN}},
                     {"soften", {VFF_CFG_SKIN_SOFTEN}},
                     {"skin", {VFF_CFG_SKIN_BRIGHT, VFF_CFG_FOUNDATION, VFF_CFG_REMOVE_SHINE}},
                     {"reshape", {VFF_CFG_NOSE_HIGHLIGHT, VFF_CFG_SMILE_DEFINE, VFF_CFG_CHEEK_LIFT, VFF_CFG_SLENDER_FACE}}};
      bool keep = only == "full";
      for (const auto& g : kGroups) {
        if (only == g.name)
          for (uint32_t t : g.tags) keep = keep || (t == tag && t != 0);
        if (without == g.name)
          for (uint32_t t : g.tags) keep = keep && t != tag;
      }
      if (keep) b.record(tag, level, colours);
    }
  } b{Blob{}, only, without};
  b.record(VFF_CFG_DEBLEMISH, 0);
  b.record(VFF_CFG_DEPOUCH, 0);
  b.record(VFF_CFG_EYE_BRIGHT, 50);
  b.record(VFF_CFG_TEETH_WHITE, 50);
  b.record(VFF_CFG_REMOVE_SHINE, 50);
  b.record(VFF_CFG_SKIN_BRIGHT, 30);
  b.record(VFF_CFG_FOUNDATION, 50, {0xEAC599});
  b.record(VFF_CFG_SKIN_SOFTEN, 60);
  b.record(VFF_CFG_EYEBROW, 20, {0x4A3419});
  b.record(VFF_CFG_EYEBROW_INTENSITY, 60);
  b.record(VFF_CFG_EYE_COLOR, 50, {0x808080});
  b.record(VFF_CFG_CONTACT_LEN, 50);
  b.record(VFF_CFG_CATCH_LIGHT, 50);
  b.record(VFF_CFG_EYE_LINER, 50, {0x1E2229});
  b.record(VFF_CFG_EYE_LOWER_LINER, 0);
  b.record(VFF_CFG_EYE_LASH, 50, {0x30394A});
  b.record(VFF_CFG_EYE_LOWER_LASH, 0);
  b.record(VFF_CFG_EYE_SHADOW, 50, {0x45423E});
  b.record(VFF_CFG_BLUSH, 50, {0x5D3BFE});
  b.record(VFF_CFG_LIPSTICK, 70, {0x6278DF});
  b.record(VFF_CFG_LIP_GLOSS, 20);
  b.record(VFF_CFG_LIP_TATTOOS, 50);
  b.record(VFF_CFG_NOSE_HIGHLIGHT, 50);
  b.record(VFF_CFG_EYE_ENLARGMENT, 50);
  b.record(VFF_CFG_SMILE_DEFINE, 50);
  b.record(VFF_CFG_CHEEK_LIFT, 50);
  b.record(VFF_CFG_SLENDER_FACE, 30);
  return b.b.b;
}

std::vector<std::string>& Lines() {
  static std::vector<std::string> l;
  return l;
}
void Capture(const char* text, void*) {
  Lines().push_back(text);
  if (getenv("LUMERINE_DEMO_LOG")) fputs(text, stdout);
}
void Print(const char* text) { fputs(text, stdout); }
bool Logged(const char* part) {
  for (const std::string& l : Lines())
    if (l.find(part) != std::string::npos) return true;
  return false;
}

int g_failures = 0;
void Check(bool ok, const char* what, double value = 0) {
  printf("%s %-64s %.4f\n", ok ? "ok  " : "FAIL", what, value);
  if (!ok) ++g_failures;
}

double LaplacianVariance(const cv::Mat& bgr, const cv::Rect& r) {
  cv::Mat gray, lap;
  cv::cvtColor(bgr(r), gray, cv::COLOR_BGR2GRAY);
  cv::Laplacian(gray, lap, CV_64F);
  cv::Scalar mean, dev;
  cv::meanStdDev(lap, mean, dev);
  return dev[0] * dev[0];
}

cv::Rect Clip(cv::Rect r, int w, int h) { return r & cv::Rect(0, 0, w, h); }

// One face of the reference: its 68 points in photo pixels.
struct RefFace {
  std::vector<cv::Point2f> p;
  float iod = 0;  // between the means of points 36-41 and 42-47
};

// The reference faces recorded for `photo`.
std::vector<RefFace> ReadReference(const std::string& file, const std::string& photo) {
  std::vector<RefFace> faces;
  for (const synthface::TeacherFace& t : synthface::ReadTeacherFaces(file)) {
    if (t.image != photo) continue;
    RefFace f;
    for (int i = 0; i < 68; ++i) f.p.emplace_back(t.points68[2 * i], t.points68[2 * i + 1]);
    cv::Point2f a(0, 0), b(0, 0);
    for (int i = 0; i < 6; ++i) a += f.p[36 + i] / 6.0f, b += f.p[42 + i] / 6.0f;
    f.iod = static_cast<float>(cv::norm(a - b));
    faces.push_back(f);
  }
  return faces;
}

cv::Mat Polygon(const cv::Size& size, const std::vector<cv::Point2f>& points) {
  std::vector<cv::Point> v;
  for (const cv::Point2f& q : points) v.emplace_back(cvRound(q.x), cvRound(q.y));
  cv::Mat m = cv::Mat::zeros(size, CV_8UC1);
  cv::fillPoly(m, std::vector<std::vector<cv::Point>>{v}, cv::Scalar(255));
  return m;
}
std::vector<cv::Point2f> Points(const RefFace& f, std::initializer_list<int> idx) {
  std::vector<cv::Point2f> v;
  for (int i : idx) v.push_back(f.p[i]);
  return v;
}
cv::Mat Dilate(const cv::Mat& m, double radius) {
  const int r = std::max(1, static_cast<int>(std::lround(radius)));
  cv::Mat d;
  cv::dilate(m, d, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(2 * r + 1, 2 * r + 1)));
  return d;
}
double Share(const cv::Mat& what, const cv::Mat& within) {
  const int n = cv::countNonZero(within);
  return n == 0 ? 0 : cv::countNonZero(what & within) / static_cast<double>(n);
}

cv::Mat LabOf(const cv::Mat& bgr) {
  cv::Mat f, lab;
  bgr.convertTo(f, CV_32F, 1.0 / 255);
  cv::cvtColor(f, lab, cv::COLOR_BGR2Lab);
  return lab;
}

// Where the face, its features and the skin round it lie: the face of the reference's
// points (jaw line, the brows raised by half the eye distance for the forehead) widened
// by a tenth of the eye distance, and the skin of the region about it (the points' box
// grown by half its side, three quarters below for the neck): grabCut's cut from that
// region restricted to the pixels the YCrCb skin rule of Chai and Ngan calls skin, as the
// photo tests take it (on a square of three box sides about the face, as their portraits).
cv::Mat FacesAndSkin(const cv::Mat& bgr, const std::vector<RefFace>& faces) {
  cv::Mat all = cv::Mat::zeros(bgr.size(), CV_8UC1), ycrcb, rule;
  cv::cvtColor(bgr, ycrcb, cv::COLOR_BGR2YCrCb);
  cv::inRange(ycrcb, cv::Scalar(0, 133, 77), cv::Scalar(255, 173, 127), rule);
  for (const RefFace& f : faces) {
    std::vector<cv::Point2f> face = Points(f, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    for (int i = 26; i >= 17; --i) face.emplace_back(f.p[i].x, f.p[i].y - f.iod / 2);
    all |= Dilate(Polygon(bgr.size(), face), 0.1 * f.iod);
    const cv::Rect box = cv::boundingRect(f.p);
    const int side = std::max(box.width, box.height);
    const cv::Rect area =
        Clip(cv::Rect(box.x - side / 4, box.y - side / 2, box.width + side / 2, box.height + side * 3 / 4), bgr.cols,
             bgr.rows);
    const cv::Rect around = Clip(cv::Rect(box.x + box.width / 2 - 3 * side / 2, box.y + box.height / 2 - 3 * side / 2,
                                          3 * side, 3 * side),
                                 bgr.cols, bgr.rows);
    if (area.width < 2 || area.height < 2 || area == around) continue;
    cv::Mat cut(around.size(), CV_8UC1, cv::Scalar(cv::GC_BGD)), bgd, fgd;
    cv::grabCut(bgr(around), cut, area - around.tl(), bgd, fgd, 5, cv::GC_INIT_WITH_RECT);
    all(around) |= ((cut == cv::GC_FGD) | (cut == cv::GC_PR_FGD)) & rule(around);
  }
  return all;
}

double Median(std::vector<double> v) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double LumaLaplacianVariance(const cv::Mat& bgr, const cv::Mat& within) {
  cv::Mat gray, lap;
  cv::cvtColor(bgr, gray, cv::COLOR_BGR2GRAY);
  cv::Laplacian(gray, lap, CV_64F);
  cv::Scalar mean, dev;
  cv::meanStdDev(lap, mean, dev, within);
  return dev[0] * dev[0];
}

cv::Mat Erode(const cv::Mat& m, int r) {
  cv::Mat d;
  cv::erode(m, d, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(2 * r + 1, 2 * r + 1)));
  return d;
}

// The pixels whose nearest eye, measured in each face's eye distances, is one of face k's.
cv::Mat NearestFace(const std::vector<RefFace>& refs, size_t k, const cv::Size& sz) {
  std::vector<std::pair<cv::Point2f, cv::Point2f>> eyes;
  for (const RefFace& f : refs) {
    cv::Point2f a(0, 0), b(0, 0);
    for (int i = 0; i < 6; ++i) a += f.p[36 + i] / 6.0f, b += f.p[42 + i] / 6.0f;
    eyes.emplace_back(a, b);
  }
  auto eyeDistance = [&](size_t j, cv::Point2f q) {
    return std::min(cv::norm(q - eyes[j].first), cv::norm(q - eyes[j].second)) / std::max(1.0f, refs[j].iod);
  };
  cv::Mat own(sz, CV_8UC1, cv::Scalar(255));
  for (int y = 0; y < sz.height; ++y)
    for (int x = 0; x < sz.width; ++x) {
      const cv::Point2f q(static_cast<float>(x), static_cast<float>(y));
      const double mine = eyeDistance(k, q);
      if (mine > 2.5) continue;  // beyond the measured neighbourhood
      for (size_t j = 0; j < refs.size(); ++j)
        if (j != k && eyeDistance(j, q) < mine) {
          own.at<uint8_t>(y, x) = 0;
          break;
        }
    }
  return own;
}

// Inner lips apart by more than a tenth of the eye distance.
bool MouthOpen(const RefFace& f) {
  double gap = 0;
  for (const auto& [a, b] : {std::pair{61, 67}, {62, 66}, {63, 65}}) gap += cv::norm(f.p[a] - f.p[b]) / 3;
  return gap > 0.1 * f.iod;
}

// The figures of the look's goals on every reference face, printed one "figure" line per
// measure with its median over the faces, and checked against the goals when `goals`:
// the mouth interior reddened (a* up by more than 5 inside the inner-lip polygon eroded
// by 2 px) on open mouths; the teeth (the brighter half of that polygon) lighter and less
// yellow; the lip ring's red channel at 255 and its luma detail kept; each eye effect's
// changes within its region of the points; capture soften on the cheeks.
void GoalFigures(const cv::Mat& in, const cv::Mat& capture, const cv::Mat& look, const std::vector<RefFace>& refs,
                 const std::vector<cv::Rect>& boxes, const std::string& name, bool goals) {
  const cv::Mat l0 = LabOf(in), l1 = LabOf(look);
  cv::Mat changed = cv::Mat::zeros(in.size(), CV_8UC1), redder = changed.clone();
  for (int y = 0; y < in.rows; ++y)
    for (int x = 0; x < in.cols; ++x) {
      const cv::Vec3f p0 = l0.at<cv::Vec3f>(y, x), p1 = l1.at<cv::Vec3f>(y, x);
      redder.at<uint8_t>(y, x) = p1[1] - p0[1] > 5 ? 255 : 0;
      changed.at<uint8_t>(y, x) = cv::norm(p1 - p0) >= 3 ? 255 : 0;
    }
  std::vector<double> mouth, dL, da, db, red255, detail, inRegion, below, cheek, eyeEdges;
  int lowFaces = 0;
  for (size_t k = 0; k < refs.size(); ++k) {
    const RefFace& f = refs[k];
    // Judged where the pipeline found the face: a box of the reset holds both eyes.
    cv::Point2f a(0, 0), b(0, 0);
    for (int i = 0; i < 6; ++i) a += f.p[36 + i] / 6.0f, b += f.p[42 + i] / 6.0f;
    bool found = false;
    for (const cv::Rect& r : boxes) found = found || (r.contains(a) && r.contains(b));
    if (!found) {
      printf("face %zu: not found by the pipeline\n", k);
      continue;
    }
    const cv::Size sz = in.size();
    const cv::Mat inner = Erode(Polygon(sz, Points(f, {60, 61, 62, 63, 64, 65, 66, 67})), 2);
    cv::Mat ring = Polygon(sz, Points(f, {48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59}));
    ring.setTo(0, Polygon(sz, Points(f, {60, 61, 62, 63, 64, 65, 66, 67})));
    if (MouthOpen(f) && cv::countNonZero(inner) > 0) {
      if (name == "full" || name == "lipstick" || name == "tattoo" || name == "lips") {
        mouth.push_back(Share(redder, inner));
        printf("face %zu: mouth interior reddened %.3f\n", k, mouth.back());
      }
      if (name == "teeth" || name == "full") {
        std::vector<double> lum;
        for (int y = 0; y < in.rows; ++y)
          for (int x = 0; x < in.cols; ++x)
            if (inner.at<uint8_t>(y, x)) lum.push_back(l0.at<cv::Vec3f>(y, x)[0]);
        const double half = Median(lum);
        cv::Vec3d sum(0, 0, 0), any(0, 0, 0);
        int n = 0;
        for (int y = 0; y < in.rows; ++y)
          for (int x = 0; x < in.cols; ++x) {
            if (!inner.at<uint8_t>(y, x)) continue;
            const cv::Vec3f p0 = l0.at<cv::Vec3f>(y, x), p1 = l1.at<cv::Vec3f>(y, x);
            any += cv::Vec3d(std::abs(p1[0] - p0[0]), 0, 0);
            if (p0[0] < half) continue;
            sum += cv::Vec3d(p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]);
            ++n;
          }
        // A face whose mouth no pixel changes has no tooth mask.
        if (n > 0 && any[0] > 0) {
          dL.push_back(sum[0] / n), da.push_back(sum[1] / n), db.push_back(sum[2] / n);
          printf("face %zu: teeth dL %+.2f da* %+.2f db* %+.2f\n", k, dL.back(), da.back(), db.back());
        }
      }
    }
    if (name == "full" || name == "lipstick" || name == "tattoo" || name == "gloss" || name == "lips") {
      std::vector<cv::Mat> ch;
      cv::split(look, ch);
      red255.push_back(Share(ch[2] == 255, ring));
      const double v0 = LumaLaplacianVariance(in, ring);
      detail.push_back(v0 > 0 ? LumaLaplacianVariance(look, ring) / v0 : 1);
      printf("face %zu: lip ring red at 255 %.3f, luma detail kept %.3f\n", k, red255.back(), detail.back());
    }
    if (name == "liner" || name == "shadow" || name == "iris") {
      const cv::Mat eyes = Polygon(sz, Points(f, {36, 37, 38, 39, 40, 41})) | Polygon(sz, Points(f, {42, 43, 44, 45, 46, 47}));
      cv::Mat region = eyes;
      if (name == "liner") region = Dilate(eyes, 0.15 * f.iod);
      if (name == "shadow")
        region = Dilate(Polygon(sz, Points(f, {17, 18, 19, 20, 21, 39, 38, 37, 36})) |
                            Polygon(sz, Points(f, {22, 23, 24, 25, 26, 45, 44, 43, 42})),
                        0.05 * f.iod);
      // The face's own changes: within two eye distances of its eyes, nearer to them (in eye
      // distances) than to another reference face's eyes, and not in the box of a face the
      // pipeline found without this face's eyes unless in one of this face's boxes: the
      // makeup of a neighbour is the neighbour's.
      cv::Mat others = cv::Mat::zeros(sz, CV_8UC1), own = others.clone();
      for (const cv::Rect& r : boxes) (r.contains(a) && r.contains(b) ? own : others)(Clip(r, sz.width, sz.height)).setTo(255);
      const cv::Mat near = Dilate(eyes, 2 * f.iod) & NearestFace(refs, k, sz) & (own | ~others);
      const int n = cv::countNonZero(changed & near);
      if (n > 0) {
        inRegion.push_back(cv::countNonZero(changed & region & near) / static_cast<double>(n));
        printf("face %zu: %s changes within its region %.3f (%d px)\n", k, name.c_str(), inRegion.back(), n);
      }
      if (name == "liner") {
        // Below the lower lid: the band a third of the eye distance under each eye's lower lid.
        cv::Mat band = cv::Mat::zeros(sz, CV_8UC1);
        for (const auto& lid : {std::vector<int>{36, 41, 40, 39}, std::vector<int>{42, 47, 46, 45}}) {
          std::vector<cv::Point2f> poly;
          for (int i : lid) poly.push_back(f.p[i] + cv::Point2f(0, 2));
          for (auto it = lid.rbegin(); it != lid.rend(); ++it) poly.push_back(f.p[*it] + cv::Point2f(0, f.iod / 3));
          band |= Polygon(sz, poly);
        }
        below.push_back(cv::countNonZero(changed & band));
        printf("face %zu: liner px changed below the lower lids %d\n", k, static_cast<int>(below.back()));
      }
    }
    if (name == "soften" && f.iod >= 40) {
      const cv::Mat cheeks =
          Polygon(sz, Points(f, {1, 2, 3, 4, 48, 31, 40, 41})) | Polygon(sz, Points(f, {15, 14, 13, 12, 54, 35, 47, 46}));
      const double v0 = LumaLaplacianVariance(in, cheeks);
      cheek.push_back(v0 > 0 ? LumaLaplacianVariance(capture, cheeks) / v0 : 1);
      printf("face %zu: capture cheek Laplacian variance ratio %.3f\n", k, cheek.back());
      // The eyes' openings widened by a tenth of the eye distance: what the soften keeps there.
      const cv::Mat eyes = Dilate(Polygon(sz, Points(f, {36, 37, 38, 39, 40, 41})) |
                                      Polygon(sz, Points(f, {42, 43, 44, 45, 46, 47})),
                                  0.1 * f.iod);
      const double e0 = LumaLaplacianVariance(in, eyes);
      eyeEdges.push_back(e0 > 0 ? LumaLaplacianVariance(capture, eyes) / e0 : 1);
      printf("face %zu: capture eye Laplacian variance ratio %.3f\n", k, eyeEdges.back());
    }
    lowFaces += !inRegion.empty() && inRegion.back() < 0.6;
  }
  auto figure = [&](const char* what, const std::vector<double>& v, double bound, bool atMost) {
    if (v.empty()) return;
    const double m = Median(v), worst = atMost ? *std::max_element(v.begin(), v.end()) : *std::min_element(v.begin(), v.end());
    printf("figure %-44s median %.3f worst %.3f faces %zu\n", what, m, worst, v.size());
    if (goals) Check(atMost ? m <= bound : m >= bound, what, m);
  };
  figure("mouth interior reddened (share, open mouths)", mouth, 0.10, true);
  if (goals && !mouth.empty())
    Check(*std::max_element(mouth.begin(), mouth.end()) <= 0.25, "mouth interior reddened, worst open mouth",
          *std::max_element(mouth.begin(), mouth.end()));
  figure("teeth dL", dL, 3, false);
  figure("teeth db*", db, 0, true);
  figure("teeth da*", da, 2, true);
  figure("lip ring red at 255 (share)", red255, 0.02, true);
  figure("lip ring luma detail kept (ratio)", detail, 0.5, false);
  figure("eye effect changes within its region (share)", inRegion, 0.8, false);
  if (goals && !inRegion.empty()) Check(lowFaces == 0, "eye effect: no face below 0.6 within its region", lowFaces);
  figure("liner px changed below the lower lids", below, 0, true);
  figure("capture soften cheek ratio (eye distance 40 px or more)", cheek, 0.85, true);
  if (!eyeEdges.empty())
    printf("figure %-44s median %.3f lowest %.3f faces %zu\n", "capture soften eye ratio (no goal)", Median(eyeEdges),
           *std::min_element(eyeEdges.begin(), eyeEdges.end()), eyeEdges.size());
  if (goals && !cheek.empty())
    Check(*std::max_element(cheek.begin(), cheek.end()) <= 0.85, "capture soften: every face's cheek ratio",
          *std::max_element(cheek.begin(), cheek.end()));
}

// The frame region the skin extractor cuts about a face box (left, top, right, bottom)
// of roll `angle` on a still image: grown by fixed shares towards the chin within 15
// degrees of an axis, else along the chin direction; clamped to the frame.
cv::Rect ExtractorRegion(const Rect& f, int angle, int w, int h) {
  const int L = f.left, T = f.top, R = f.right, B = f.bottom, fw = R - L, fh = B - T;
  angle = ((angle % 360) + 360) % 360;
  int l, t, r, b;
  bool axis = false;
  for (int a : {0, 90, 180, 270, 360}) axis = axis || std::abs(angle - a) < 15;
  if (axis) {
    if (angle <= 45 || angle >= 315)
      l = L - fw / 4, r = R + fw / 4, t = T - fh * 6 / 10, b = B + fh;
    else if (angle >= 135 && angle <= 225)
      l = L - fw / 4, r = R + fw / 4, t = T - fh, b = B + fh * 6 / 10;
    else if (angle < 135)
      l = L - fw * 6 / 10, r = R + fw, t = T - fh / 4, b = B + fh / 4;
    else
      l = L - fw, r = R + fw * 6 / 10, t = T - fh / 4, b = B + fh / 4;
  } else {
    const double th = angle * CV_PI / 180, phi = std::atan2(fw, fh);
    const bool side = (phi < th && th < CV_PI - phi) || (phi + CV_PI < th && th < 2 * CV_PI - phi);
    const double d = side ? fw / std::fabs(std::sin(th)) : fh / std::fabs(std::cos(th));
    const int ax = static_cast<int>(-d / 3 * std::sin(th)), ay = static_cast<int>(-d / 3 * std::cos(th));
    const int bx = static_cast<int>(d * std::sin(th)), by = static_cast<int>(d * std::cos(th));
    l = L + std::min(ax, bx), r = R + std::max(ax, bx), t = T + std::min(ay, by), b = B + std::max(ay, by);
  }
  l = std::clamp(l, 0, w - 1), r = std::clamp(r, 0, w - 1), t = std::clamp(t, 0, h - 1), b = std::clamp(b, 0, h - 1);
  return cv::Rect(cv::Point(l, t), cv::Point(r + 1, b + 1));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s <photo | WxH:file.nv21> <output folder> [--check]\n", argv[0]);
    return 2;
  }
  const std::string in = argv[1], outDir = argv[2];
  const bool check = argc > 3 && strcmp(argv[3], "--check") == 0;
  // Bounds of the checks, recorded per photo by the test that runs the demo.
  double maxCheekRatio = 0.9;
  double maxFarShare = 0;
  int minTracked = 28;
  std::string referenceFile;
  bool referenceBoxes = false;
  bool goals = false;
  std::string lookName = "full", without;
  int lipMode = 2;
  int captureBright = 40, captureRuddy = 30, captureDenoise = 1;
  // Options are pairs after the folder and the optional --check.
  for (int i = check ? 4 : 3; i + 1 < argc; i += 2) {
    if (strcmp(argv[i], "--max-cheek-ratio") == 0) maxCheekRatio = atof(argv[i + 1]);
    if (strcmp(argv[i], "--max-far-share") == 0) maxFarShare = atof(argv[i + 1]);
    if (strcmp(argv[i], "--min-tracked") == 0) minTracked = atoi(argv[i + 1]);
    if (strcmp(argv[i], "--reference") == 0) referenceFile = argv[i + 1];
    if (strcmp(argv[i], "--reference-boxes") == 0) referenceBoxes = atoi(argv[i + 1]) != 0;
    if (strcmp(argv[i], "--look") == 0) lookName = argv[i + 1];
    if (strcmp(argv[i], "--without") == 0) without = argv[i + 1];
    if (strcmp(argv[i], "--lip-mode") == 0) lipMode = atoi(argv[i + 1]);
    if (strcmp(argv[i], "--goals") == 0) goals = atoi(argv[i + 1]) != 0;
    if (strcmp(argv[i], "--capture-bright") == 0) captureBright = atoi(argv[i + 1]);
    if (strcmp(argv[i], "--capture-ruddy") == 0) captureRuddy = atoi(argv[i + 1]);
    if (strcmp(argv[i], "--capture-denoise") == 0) captureDenoise = atoi(argv[i + 1]) != 0;
  }
  Nv21 src;
  int rw = 0, rh = 0;
  char file[512] = {};
  if (sscanf(in.c_str(), "%dx%d:%511s", &rw, &rh, file) == 3) {
    src.w = rw;
    src.h = rh;
    src.bytes.resize(static_cast<size_t>(rw * rh * 3 / 2));
    FILE* f = fopen(file, "rb");
    if (!f || fread(src.bytes.data(), 1, src.bytes.size(), f) != src.bytes.size()) {
      fprintf(stderr, "cannot read %s\n", file);
      return 2;
    }
    fclose(f);
    src.bind();
  } else {
    const cv::Mat bgr = cv::imread(in, cv::IMREAD_COLOR);
    if (bgr.empty()) {
      fprintf(stderr, "cannot read %s\n", in.c_str());
      return 2;
    }
    src = FromBgr(bgr);
  }
  const cv::Mat inBgr = ToBgr(src);
  cv::imwrite(outDir + "/input.png", inBgr);

  // (a) the capture path.
  Nv21 a = Copy(src), aSrc = Copy(src);
  {
    CLumerine lum;
    Check(lum.Init(CLumerine::DATA_CAPTURE, 0) == 0, "(a) Init(1, 0)");
    lum.SetSkinSoftenLevel(60);
    lum.SetSkinBrightLevel(captureBright);
    lum.SetSkinRuddyLevel(captureRuddy);
    lum.EnableDenoiseForImage(captureDenoise);
    Check(lum.Process(&aSrc.img, &a.img, 4) == 0, "(a) Process");
  }
  const cv::Mat aBgr = ToBgr(a);
  cv::imwrite(outDir + "/capture.png", aBgr);

  // (b) the full look.
  Nv21 b = Copy(src);
  if (getenv("LUMERINE_DEMO_LOG")) VFF_SetPrintf(Print);
  VffContext* h = nullptr;
  Check(VFF_Create(nullptr, nullptr, &h) == 0, "(b) VFF_Create with the built-in models");
  VffParam look;
  const std::vector<uint8_t> blob = FullLook(lookName, without);
  Check(VFF_LoadParamFromConfig(h, &look, blob.data(), static_cast<int32_t>(blob.size())) == 0,
        "(b) VFF_LoadParamFromConfig full look");
  // A record carries no shine area and the loaded block starts from zeros: area 0
  // removes no shine. The look takes the area a face reset gives by default.
  look.eRemoveShine.lArea = 45;
  VffParam defaults;
  VffFaceInfo info{};
  // Capture, per face, the 95-point outline, the adaptive lip mask (bit 7) off as the
  // makeup engine has it by default (facelib/framework/README.md says why).
  // --reference-boxes: the reset takes the reference faces' boxes (the square on the
  // points' width, ending at the chin) instead of detecting, which tells the skin mask's
  // own spill from that of a detected box larger than the face.
  VffFaceRects given{};
  if (referenceBoxes) {
    for (const RefFace& f : ReadReference(referenceFile, in)) {
      if (given.lFaceNum >= VFF_MAX_FACES) break;
      const cv::Rect r = cv::boundingRect(f.p);
      const int side = std::max(r.width, r.height);
      given.rcFace[given.lFaceNum++] =
          Rect{r.x + r.width / 2 - side / 2, r.y + r.height - side, r.x + r.width / 2 + side / 2, r.y + r.height};
    }
  }
  // --lip-mode 3: the outline's seven outer and seven inner lip points (bit 4) instead of six.
  const uint32_t resetMode = lipMode == 3 ? 0x100310 : 0x100300;
  Check(VFF_ResetFaceInImage(h, &src.img, referenceBoxes ? &given : nullptr, nullptr, &defaults, &info, resetMode) == 0,
        "(b) VFF_ResetFaceInImage");
  const int faces = info.lFaceNum;
  printf("faces: %d\n", faces);
  std::vector<cv::Rect> boxes;
  for (int i = 0; i < faces; ++i) {
    const Rect& r = info.rcFace[i];
    boxes.emplace_back(r.left, r.top, r.right - r.left, r.bottom - r.top);
    printf("face %d: %d %d %d %d roll %d\n", i, r.left, r.top, r.right, r.bottom, info.lRoll[i]);
    if (info.pFeaturePoints) {
      const VffPointGroup &outer = info.pFeaturePoints[i].group[6], &inner = info.pFeaturePoints[i].group[7];
      if (getenv("LUMERINE_DEMO_GROUPS"))
        for (int g = 0; g < 6; ++g) {
          printf("face %d: group %d", i, g);
          for (int k = 0; k < info.pFeaturePoints[i].group[g].lPointNum; ++k)
            printf(" %d,%d", info.pFeaturePoints[i].group[g].pPoints[k].x, info.pFeaturePoints[i].group[g].pPoints[k].y);
          printf("\n");
        }
      printf("face %d: lip points", i);
      for (int k = 0; k < outer.lPointNum; ++k) printf(" %d,%d", outer.pPoints[k].x, outer.pPoints[k].y);
      for (int k = 0; k < inner.lPointNum; ++k) printf(" %d,%d", inner.pPoints[k].x, inner.pPoints[k].y);
      printf("\n");
    }
  }
  // The faces' skin masks as the reset built them (the largest value over the faces,
  // scaled to the frame), shown in skinmask.png and used to tell where changes outside
  // the faces' skin come from.
  cv::Mat skin = cv::Mat::zeros(src.h, src.w, CV_8UC1);
  for (int i = 0; i < faces; ++i) {
    AreaMask m{};
    if (VFF_GetSkinMask(h, i, &m) != 0 || !m.pData) continue;
    const cv::Mat small(m.rcMask.bottom - m.rcMask.top, m.rcMask.right - m.rcMask.left, CV_8UC1, m.pData, m.lPitch);
    cv::Mat full;
    cv::resize(small, full, skin.size(), 0, 0, cv::INTER_LINEAR);
    skin = cv::max(skin, full);
  }
  {
    cv::Mat shown = ToBgr(src) / 2;
    std::vector<cv::Mat> bgr;
    cv::split(shown, bgr);
    bgr[1] = cv::max(bgr[1], skin);
    cv::merge(bgr, shown);
    cv::imwrite(outDir + "/skinmask.png", shown);
  }
  // The faces' lip masks as the makeup engines build them for the look (lipmask.png: the
  // mask in red over the photo), where the lip colours are painted through.
  {
    cv::Mat lips = cv::Mat::zeros(src.h, src.w, CV_8UC1);
    for (int i = 0; i < faces; ++i) {
      AreaMask m{};
      if (VFF_GetLipMask(h, i, &m) != 0 || !m.pData) continue;
      const cv::Rect r = Clip(cv::Rect(m.rcMask.left, m.rcMask.top, m.rcMask.right - m.rcMask.left,
                                       m.rcMask.bottom - m.rcMask.top), src.w, src.h);
      for (int y = r.y; y < r.y + r.height; ++y)
        for (int x = r.x; x < r.x + r.width; ++x)
          lips.at<uint8_t>(y, x) = std::max(lips.at<uint8_t>(y, x),
                                            m.pData[(y - m.rcMask.top) * m.lPitch + (x - m.rcMask.left)]);
    }
    cv::imwrite(outDir + "/lipmask_values.png", lips);
    cv::Mat shown = ToBgr(src);
    std::vector<cv::Mat> bgr;
    cv::split(shown, bgr);
    bgr[2] = cv::max(bgr[2], lips);
    cv::merge(bgr, shown);
    cv::imwrite(outDir + "/lipmask.png", shown);
  }
  Lines().clear();
  VFF_SetPrintfEx(Capture, nullptr);
  Check(VFF_Process(h, &src.img, &look, &info, &b.img, nullptr, nullptr) == 0, "(b) VFF_Process");
  // Every feature of the look runs on every face but two: the mend, which the look does
  // not ask for, and the eyebrow, which the face outline gives no points for.
  int skipped = 0;
  for (const std::string& l : Lines()) {
    // Shine removal with area 0 runs and removes nothing: as good as skipped.
    if (l.find("Final eRemoveShine=00000001") != std::string::npos && l.find("area=0\n") != std::string::npos) {
      printf("skipped (no area): %s", l.c_str());
      ++skipped;
      continue;
    }
    const size_t at = l.find(" Skip!");
    if (at == std::string::npos || l.find("----Face(") == std::string::npos) continue;
    if (l.find(") SkinMend Skip!") != std::string::npos || l.find(") EyeBrow Skip!") != std::string::npos) continue;
    printf("skipped: %s", l.c_str());
    ++skipped;
  }
  VFF_Release(h);
  VFF_SetPrintf(nullptr);
  const cv::Mat bBgr = ToBgr(b);
  cv::imwrite(outDir + "/fulllook.png", bBgr);

  // (c) 30 preview frames: CLumerine, then face tracking through the VFF_ calls.
  bool previewOnlySoften = true, softenEveryFrame = true, tracked = false;
  Nv21 last;
  {
    CLumerine lum;
    Check(lum.Init(CLumerine::DATA_PREVIEW, 0) == 0, "(c) Init(0, 0)");
    lum.SetSkinSoftenLevel(60);
    VFF_SetPrintfEx(Capture, nullptr);
    for (int k = 0; k < 30; ++k) {
      const cv::Mat m = (cv::Mat_<double>(2, 3) << 1, 0, 2 * (k % 5), 0, 1, k % 3);
      cv::Mat shifted;
      cv::warpAffine(inBgr, shifted, m, inBgr.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
      Nv21 f = FromBgr(shifted), o = Copy(f);
      Lines().clear();
      if (lum.Process(&f.img, &o.img, 2) != 0) previewOnlySoften = false;
      softenEveryFrame = softenEveryFrame && Logged("VEG_SkinSoften OK!");
      previewOnlySoften = previewOnlySoften && !Logged("Video Outline") && !Logged("VFM_SetLipKeyPts") &&
                          !Logged("Lipstick OK") && !Logged("Face(0) VFS_ResetFacesInImage");
      last = Copy(o);
    }
    VFF_SetPrintfEx(nullptr, nullptr);
    VffContext* v = nullptr;
    VFF_Create(nullptr, nullptr, &v);
    VFF_SetPrintfEx(Capture, nullptr);
    int trackedFrames = 0, outlineFrames = 0;
    for (int k = 0; k < 30; ++k) {
      const cv::Mat m = (cv::Mat_<double>(2, 3) << 1, 0, 2 * (k % 5), 0, 1, k % 3);
      cv::Mat shifted;
      cv::warpAffine(inBgr, shifted, m, inBgr.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
      Nv21 f = FromBgr(shifted), o = Copy(f);
      Lines().clear();
      VffFaceRects rects{};
      VffParam p;
      VffFaceInfo fi{};
      VFF_FaceDetect(v, &f.img, 0x10000, 16, &rects);
      VFF_ResetFaceInImage(v, &f.img, &rects, nullptr, &p, &fi, 0x110380);
      VFF_Process(v, &f.img, nullptr, &fi, &o.img, nullptr, nullptr);
      if (k > 0 && rects.lFaceNum > 0) ++trackedFrames;
      if (k > 0 && Logged("Face Video Outline OK!")) ++outlineFrames;
    }
    VFF_SetPrintfEx(nullptr, nullptr);
    VFF_Release(v);
    tracked = trackedFrames >= minTracked;
    printf("frames after the first with the face tracked: %d of 29, with a video outline: %d\n", trackedFrames,
           outlineFrames);
  }
  cv::imwrite(outDir + "/preview_last.png", ToBgr(last));
  cv::Mat side;
  cv::hconcat(std::vector<cv::Mat>{inBgr, aBgr, bBgr}, side);
  cv::imwrite(outDir + "/side_by_side.png", side);

  if (check) {
    if (lookName == "full") Check(skipped == 0, "(b) full look: no requested feature skipped", skipped);
    Check(previewOnlySoften, "(c) CLumerine preview: whole-frame soften only, no faces");
    Check(softenEveryFrame, "(c) CLumerine preview: soften line on every frame");
    const std::vector<RefFace> refs = referenceFile.empty() ? std::vector<RefFace>() : ReadReference(referenceFile, in);
    if (!referenceFile.empty()) printf("reference faces for %s: %zu\n", in.c_str(), refs.size());
    if (!refs.empty()) {
      // (b) judged against the reference: the lips of every reference face reddened (a*
      // up by 3 or more, a step a viewer sees side by side) on at least 0.3 of the lip
      // ring, the floor of a made-up face, and on more of the lips than of the skin
      // between nose and upper lip (a lipstick drawn there, as a block under the nose,
      // reddens most of that skin; its share over many faces is the photo tests'); and
      // visible changes (Lab distance 3 or more) outside the faces and their skin on at
      // most the bounded share of the frame.
      const cv::Mat l0 = LabOf(inBgr), l1 = LabOf(bBgr);
      cv::Mat redder = cv::Mat::zeros(inBgr.size(), CV_8UC1), changed = redder.clone();
      for (int y = 0; y < inBgr.rows; ++y)
        for (int x = 0; x < inBgr.cols; ++x) {
          const cv::Vec3f p0 = l0.at<cv::Vec3f>(y, x), p1 = l1.at<cv::Vec3f>(y, x);
          redder.at<uint8_t>(y, x) = p1[1] - p0[1] >= 3 ? 255 : 0;
          changed.at<uint8_t>(y, x) = cv::norm(p1 - p0) >= 3 ? 255 : 0;
        }
      for (size_t k = 0; k < refs.size(); ++k) {
        const RefFace& f = refs[k];
        cv::Mat ring = Polygon(inBgr.size(), Points(f, {48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59}));
        const cv::Mat outer = ring.clone();
        ring.setTo(0, Polygon(inBgr.size(), Points(f, {60, 61, 62, 63, 64, 65, 66, 67})));
        cv::Mat above = Polygon(inBgr.size(), Points(f, {31, 32, 33, 34, 35, 53, 52, 51, 50, 49}));
        above.setTo(0, outer);
        const double lips = Share(redder, ring), skin = Share(redder, above);
        printf("reference face %zu: lip ring reddened %.2f, skin between nose and upper lip %.2f\n", k, lips, skin);
        if (lookName != "full") continue;
        Check(lips >= 0.3, "(b) lips reddened on the reference's lip ring (share)", lips);
        Check(skin < lips / 2, "(b) skin between nose and upper lip reddened, under half the lips' (share)", skin);
      }
      GoalFigures(inBgr, aBgr, bBgr, refs, boxes, lookName, goals);
      const cv::Mat outside = changed & ~FacesAndSkin(inBgr, refs);
      const double share = cv::countNonZero(outside) / static_cast<double>(outside.total());
      printf("px changed visibly outside the faces and their skin: %d (where the skin mask is 64 or more: %d, "
             "1 to 63: %d, 0: %d)\n",
             cv::countNonZero(outside), cv::countNonZero(outside & (skin >= 64)),
             cv::countNonZero(outside & (skin > 0) & (skin < 64)), cv::countNonZero(outside & (skin == 0)));
      Check(share <= maxFarShare, "(b) share of the frame changed outside the faces and their skin", share);
      cv::Mat shown = inBgr / 3;
      shown.setTo(cv::Scalar(0, 255, 0), changed & ~outside);
      shown.setTo(cv::Scalar(0, 0, 255), outside);
      cv::imwrite(outDir + "/changed_outside.png", shown);
    }
    if (faces > 0) {
      // (b) no pixel changes beyond the regions the skin extractor cuts about the faces,
      // grown by the per-face mask's smoothing: a box of 8 mask cells, a cell being the
      // frame's side over the mask scale (2, doubled while the mask exceeds 32768 cells).
      int scale = 2;
      while (static_cast<long long>(src.w / scale) * (src.h / scale) > 32768) scale *= 2;
      cv::Mat allowed = cv::Mat::zeros(src.h, src.w, CV_8UC1);
      for (int i = 0; i < faces; ++i) {
        const cv::Rect r = ExtractorRegion(info.rcFace[i], info.lRoll[i], src.w, src.h);
        cv::rectangle(allowed, cv::Rect(r.x - 8 * scale, r.y - 8 * scale, r.width + 16 * scale, r.height + 16 * scale),
                      cv::Scalar(255), cv::FILLED);
      }
      long long beyond = 0;
      for (int y = 0; y < src.h; ++y)
        for (int x = 0; x < src.w; ++x)
          beyond += !allowed.at<uint8_t>(y, x) &&
                    src.bytes[static_cast<size_t>(y * src.w + x)] != b.bytes[static_cast<size_t>(y * src.w + x)];
      printf("luma px changed beyond the extractor's regions and the smoothing margin: %lld\n", beyond);
      Check(beyond == 0, "(b) no pixel changed beyond the extractor's regions and the smoothing margin",
            static_cast<double>(beyond));
      // (b) without a reference: away from every face box the frame is untouched.
      if (refs.empty()) {
        long long changed = 0;
        for (int y = 0; y < src.h; ++y)
          for (int x = 0; x < src.w; ++x) {
            bool near = false;
            for (const cv::Rect& r : boxes)
              near = near || (x >= r.x - 40 && x < r.x + r.width + 40 && y >= r.y - 40 && y < r.y + r.height + 40);
            if (near) continue;
            const bool differs =
                src.bytes[static_cast<size_t>(y * src.w + x)] != b.bytes[static_cast<size_t>(y * src.w + x)];
            if (differs && changed < 5) printf("changed far from the faces: %d %d\n", x, y);
            changed += differs;
          }
        printf("luma px changed farther than 40 px from every face: %lld\n", changed);
        const double share = static_cast<double>(changed) / (static_cast<double>(src.w) * src.h);
        Check(share <= maxFarShare, "(b) share of the frame changed farther than 40 px from every face", share);
        printf("no reference points for this photo: the lips are not judged\n");
      }
      const cv::Rect& f = boxes[0];
      const cv::Rect cheek = Clip(cv::Rect(f.x + f.width / 5, f.y + f.height * 11 / 20, f.width / 5, f.height / 5),
                                  src.w, src.h);
      const double before = LaplacianVariance(inBgr, cheek), after = LaplacianVariance(aBgr, cheek);
      printf("cheek Laplacian variance: %.2f -> %.2f\n", before, after);
      Check(after <= maxCheekRatio * before, "(a) cheek Laplacian variance ratio (bounded)", after / (before + 1e-9));
      Check(tracked, "(c) VFF_ preview: face tracked after the first frame");
    }
  }
  return g_failures == 0 ? 0 : 1;
}
