// Where the lipstick's share of the lips is lost, on the held-out portraits: the
// framework's capture path (reset in the per-face mode, process) with the lipstick alone,
// at several levels, with the adaptive lip mask on (the capture default) and off, and
// with the outline's lip points or the teacher's (the 68 points an independent landmark
// model gave, recorded beside the photos) handed to the reset in their place. For each
// run, medians over the faces of:
//   points  share of the teacher's lip ring inside the lip ring of the points used;
//   mask    share of the teacher's lip ring where the engine's lip mask is at least 128,
//           and the mask's mean there;
//   a*+3    share of the ring whose a* rose by 3 or more;
//   seen    share of the ring whose colour moved visibly (Lab distance to the original
//           3 or more, the step a viewer sees side by side) and towards the lipstick's;
//   seen dark / light: `seen` over the faces whose lips are darker / lighter than the
//           median face's (mean L* of the ring before);
//   above   share of the skin between nose and upper lip that `seen` counts;
//   a*+3: above, round, near: the framework's photo test's measures (a*+3 on that skin,
//           on the skin 8 % to 20 % of the eye distance off the lips, and the share of
//           the reddened pixels within a tenth of it of the lips).
// With VFM_LIP_PROBE_SHAPE=1 it prints the tuning faces' mean lip shape instead (Shape);
// with VFM_LIP_PROBE_SHAPE=outline the same carried in through the outline's six points.
// With VFM_LIP_PROBE_PICTURES=dir: before | after | teacher's ring and points | lip mask,
// per face and run. Usage: vfm_lip_probe [level ...]
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "face_chain.h"
#include "vff_api.h"
#include "vfm_types.h"

namespace {

constexpr int kSide = facechain::kPortraitSide;
constexpr uint32_t kColour = 0x6278DF;  // the framework's default lipstick colour (0x00BBGGRR)

std::vector<uint8_t> LipstickBlob(int32_t level) {
  std::vector<uint8_t> b;
  for (uint32_t v : {static_cast<uint32_t>(VFF_CFG_LIPSTICK), 1u, static_cast<uint32_t>(level), 0u, 0u, 1u, kColour})
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return b;
}

cv::Mat Lab(const std::vector<uint8_t>& nv21) {
  cv::Mat yuv(kSide * 3 / 2, kSide, CV_8UC1, const_cast<uint8_t*>(nv21.data())), bgr, f, lab;
  cv::cvtColor(yuv, bgr, cv::COLOR_YUV2BGR_NV21);
  bgr.convertTo(f, CV_32F, 1.0 / 255);
  cv::cvtColor(f, lab, cv::COLOR_BGR2Lab);
  return lab;
}

cv::Mat Polygon(const std::vector<cv::Point>& v) {
  cv::Mat m = cv::Mat::zeros(kSide, kSide, CV_8UC1);
  cv::fillPoly(m, std::vector<std::vector<cv::Point>>{v}, cv::Scalar(255));
  return m;
}
std::vector<cv::Point> Teacher(const facechain::Portrait& p, int from, int to) {
  std::vector<cv::Point> v;
  for (int i = from; i <= to; ++i) v.emplace_back(cvRound(p.p68[2 * i]), cvRound(p.p68[2 * i + 1]));
  return v;
}
// Outer lips minus the opening.
cv::Mat Ring(const std::vector<cv::Point>& outer, const std::vector<cv::Point>& inner) {
  cv::Mat m = Polygon(outer);
  m.setTo(0, Polygon(inner));
  return m;
}
double Share(const cv::Mat& what, const cv::Mat& within) {
  const int n = cv::countNonZero(within);
  return n == 0 ? 0 : cv::countNonZero(what & within) / static_cast<double>(n);
}
double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

struct Figures {
  double points = 0, mask = 0, maskMean = 0, maskSum = 0, redder = 0, seen = 0, above = 0, lipL = 0;
  double aboveRed = 0, round = 0, near = 1;
};

// One run on one face; false when the reset finds no face or no 95-point outline.
bool Run(const facechain::Portrait& p, int32_t level, bool adaptive, bool teacherLips, Figures* f) {
  VffContext* h = nullptr;
  if (VFF_Create(nullptr, nullptr, &h) != 0) return false;
  static VffParam look, defaults;
  const std::vector<uint8_t> blob = LipstickBlob(level);
  VFF_LoadParamFromConfig(h, &look, blob.data(), static_cast<int32_t>(blob.size()));
  VSVL_OFFSCREEN src = p.image;
  const uint32_t mode = adaptive ? 0x100380 : 0x100300;  // bit 7: the adaptive lip mask
  VffFaceInfo info{};
  Point pts[95];
  int32_t count = 0;
  bool ok = VFF_ResetFaceInImage(h, &src, nullptr, nullptr, &defaults, &info, mode) == 0 && info.lFaceNum > 0;
  if (ok) VFF_GetFeaturePoints(h, 0, pts, &count, nullptr);
  ok = ok && count == 95;
  if (ok && teacherLips) {
    // The outline's lips (75-86 outer from the left corner, 87-94 inner, whose corners
    // are the outer corners) from the teacher's 48-59 and 60-67.
    const auto T = [&](int i) { return Point{cvRound(p.p68[2 * i]), cvRound(p.p68[2 * i + 1])}; };
    for (int k = 0; k < 12; ++k) pts[75 + k] = T(48 + k);
    const int inner[8] = {48, 61, 62, 63, 54, 65, 66, 67};
    for (int k = 0; k < 8; ++k) pts[87 + k] = T(inner[k]);
    VffFaceRects faces{};
    faces.lFaceNum = 1;
    faces.rcFace[0] = info.rcFace[0];
    faces.lRoll[0] = info.lRoll[0];
    VffOutlinePts given{pts, 95};
    info = VffFaceInfo{};
    ok = VFF_ResetFaceInImage(h, &src, &faces, &given, &defaults, &info, mode) == 0 && info.lFaceNum > 0;
    if (ok) VFF_GetFeaturePoints(h, 0, pts, &count, nullptr);
  }
  std::vector<uint8_t> out = p.nv21;
  VSVL_OFFSCREEN dst = src;
  dst.ppu8Plane[0] = out.data();
  dst.ppu8Plane[1] = out.data() + kSide * kSide;
  ok = ok && VFF_Process(h, &src, &look, &info, &dst, nullptr, nullptr) == 0;
  cv::Mat mask = cv::Mat::zeros(kSide, kSide, CV_8UC1);
  AreaMask m{};
  if (ok && VFF_GetLipMask(h, 0, &m) == 0 && m.pData) {
    const cv::Rect r(m.rcMask.left, m.rcMask.top, m.rcMask.right - m.rcMask.left, m.rcMask.bottom - m.rcMask.top);
    const cv::Rect in = r & cv::Rect(0, 0, kSide, kSide);
    cv::Mat(r.height, r.width, CV_8UC1, m.pData, m.lPitch)(in - r.tl()).copyTo(mask(in));
  }
  VFF_Release(h);
  if (!ok) return false;

  const cv::Mat ring = Ring(Teacher(p, 48, 59), Teacher(p, 60, 67));
  // The landmark model gives no point for 76, 80, 82 and 86, which the outline leaves at
  // (0, 0) and the lipstick never reads: the ring runs through the points given.
  std::vector<cv::Point> outer, inner;
  const auto given = [&](int k) { return pts[k].x != 0 || pts[k].y != 0; };
  for (int k = 75; k <= 86; ++k)
    if (given(k)) outer.emplace_back(pts[k].x, pts[k].y);
  for (int k = 87; k <= 94; ++k)
    if (given(k)) inner.emplace_back(pts[k].x, pts[k].y);
  f->points = Share(Ring(outer, inner), ring);
  f->mask = Share(mask >= 128, ring);
  f->maskMean = cv::mean(mask, ring)[0];
  f->maskSum = cv::sum(mask)[0];

  const cv::Mat l0 = Lab(p.nv21), l1 = Lab(out);
  cv::Mat one(1, 1, CV_8UC3, cv::Scalar(kColour >> 16 & 0xFF, kColour >> 8 & 0xFF, kColour & 0xFF)), oneF, oneLab;
  one.convertTo(oneF, CV_32F, 1.0 / 255);
  cv::cvtColor(oneF, oneLab, cv::COLOR_BGR2Lab);
  const cv::Vec3f target = oneLab.at<cv::Vec3f>(0, 0);
  cv::Mat redder = cv::Mat::zeros(ring.size(), CV_8UC1), seen = redder.clone();
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      const cv::Vec3f a = l0.at<cv::Vec3f>(y, x), b = l1.at<cv::Vec3f>(y, x);
      redder.at<uint8_t>(y, x) = b[1] - a[1] >= 3 ? 255 : 0;
      seen.at<uint8_t>(y, x) = cv::norm(b - a) >= 3 && cv::norm(b - target) < cv::norm(a - target) ? 255 : 0;
    }
  f->redder = Share(redder, ring);
  f->seen = Share(seen, ring);
  std::vector<cv::Point> band = Teacher(p, 31, 35);
  for (int i = 53; i >= 49; --i) band.emplace_back(cvRound(p.p68[2 * i]), cvRound(p.p68[2 * i + 1]));
  cv::Mat skin = Polygon(band);
  skin.setTo(0, Polygon(Teacher(p, 48, 59)));
  f->above = Share(seen, skin);
  // The photo test's bounds, on a*+3: the skin above, the skin 8 % to 20 % of the eye
  // distance off the lips, the share of the reddened pixels within a tenth of it.
  const cv::Mat outerLips = Polygon(Teacher(p, 48, 59));
  const auto dilate = [&](double radius) {
    const int r = std::max(1, cvRound(radius));
    cv::Mat d;
    cv::dilate(outerLips, d, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(2 * r + 1, 2 * r + 1)));
    return d;
  };
  f->aboveRed = Share(redder, skin);
  cv::Mat around = dilate(0.2 * p.iod);
  around.setTo(0, dilate(0.08 * p.iod));
  f->round = Share(redder, around);
  if (cv::countNonZero(redder) > 0) f->near = Share(dilate(0.1 * p.iod), redder);
  std::vector<cv::Mat> ch;
  cv::split(l0, ch);
  f->lipL = cv::mean(ch[0], ring)[0];

  if (const char* dir = getenv("VFM_LIP_PROBE_PICTURES")) {
    const auto bgr = [](const std::vector<uint8_t>& nv21) {
      cv::Mat yuv(kSide * 3 / 2, kSide, CV_8UC1, const_cast<uint8_t*>(nv21.data())), c;
      cv::cvtColor(yuv, c, cv::COLOR_YUV2BGR_NV21);
      return c;
    };
    const cv::Mat before = bgr(p.nv21), after = bgr(out);
    cv::Rect box = cv::boundingRect(ring);
    box = cv::Rect(box.x - box.width / 2, box.y - box.height, box.width * 2, box.height * 3) &
          cv::Rect(0, 0, kSide, kSide);
    cv::Mat drawn = after.clone(), shownMask;
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(ring.clone(), contours, cv::RETR_LIST, cv::CHAIN_APPROX_NONE);
    cv::drawContours(drawn, contours, -1, cv::Scalar(0, 255, 0), 1);
    for (int k = 75; k < 95; ++k) cv::circle(drawn, cv::Point(pts[k].x, pts[k].y), 0, cv::Scalar(255, 0, 255), -1);
    cv::cvtColor(mask, shownMask, cv::COLOR_GRAY2BGR);
    cv::Mat side;
    cv::hconcat(std::vector<cv::Mat>{before(box), after(box), drawn(box), shownMask(box)}, side);
    cv::resize(side, side, cv::Size(), 240.0 / side.rows, 240.0 / side.rows, cv::INTER_NEAREST);
    cv::imwrite(std::string(dir) + "/" + p.photo + "_" + std::to_string(p.face) + "_" + std::to_string(level) +
                    (adaptive ? "_adaptive" : "_plain") + (teacherLips ? "_teacher" : "_outline") + ".png",
                side);
  }
  return true;
}

// The mean shape of the teacher's lips in the default lip template's frame, over the
// tuning faces only: each of the points 48-67 carried into the template through the
// triangle the engine warps its part of the template with (corners 48 and 54, outer
// middles 51 and 57, inner middles 62 and 66 on the template's key points), then averaged.
// The lower lip goes through corners and 57; the upper lip through corners and 51, or,
// when 51 lies less than a sixteenth of the mouth's width above the corner line, in two
// halves through 51 and 62. vfm_modelgen draws the default template through these means.
// With `outlineFrame` the triangles' corners are the outline's six points instead (what the
// engine is given), on the faces where they lie within a tenth of the eye distance of the
// teacher's.
// The outline's six lip points (75, 78, 81, 84, 89, 93) after a reset in the capture mode.
bool OutlineLips(const facechain::Portrait& p, cv::Point2d* six) {
  VffContext* h = nullptr;
  if (VFF_Create(nullptr, nullptr, &h) != 0) return false;
  static VffParam defaults;
  VSVL_OFFSCREEN src = p.image;
  VffFaceInfo info{};
  Point pts[95];
  int32_t count = 0;
  bool ok = VFF_ResetFaceInImage(h, &src, nullptr, nullptr, &defaults, &info, 0x100380) == 0 && info.lFaceNum > 0;
  if (ok) VFF_GetFeaturePoints(h, 0, pts, &count, nullptr);
  VFF_Release(h);
  if (!ok || count != 95) return false;
  const int k[6] = {75, 78, 81, 84, 89, 93};
  for (int i = 0; i < 6; ++i) six[i] = cv::Point2d(pts[k[i]].x, pts[k[i]].y);
  return true;
}

void Shape(const std::vector<facechain::Portrait>& all, bool outlineFrame) {
  // The default template's key points (vfm_modelgen): corners, outer middles, inner middles.
  const cv::Point2d M[6] = {{4, 24}, {48, 6}, {91, 24}, {48, 42}, {48, 21}, {48, 26}};
  const int key[6] = {48, 51, 54, 57, 62, 66};
  cv::Point2d sum[20], sq[20];
  int n = 0, flats = 0;
  const auto cross = [](cv::Point2d u, cv::Point2d v) { return u.x * v.y - u.y * v.x; };
  for (const facechain::Portrait& p : all) {
    if (!p.training) continue;
    const auto Q = [&](int i) { return cv::Point2d(p.p68[2 * i], p.p68[2 * i + 1]); };
    cv::Point2d P[6];
    for (int k = 0; k < 6; ++k) P[k] = Q(key[k]);
    if (outlineFrame) {
      // Faces whose outline misses the lips (a point farther than a tenth of the eye
      // distance from the teacher's) teach nothing about the template's shape.
      cv::Point2d O[6];
      if (!OutlineLips(p, O)) continue;
      bool near = true;
      for (int k = 0; k < 6; ++k) near = near && cv::norm(O[k] - P[k]) <= 0.1 * p.iod;
      if (!near) continue;
      std::copy_n(O, 6, P);
    }
    const cv::Point2d e = P[2] - P[0];
    const bool flat = !(16 * cross(e, P[1] - P[0]) < -(e.x * e.x + e.y * e.y));
    flats += flat;
    for (int k = 0; k < 20; ++k) {
      const int i = 48 + k;
      const bool lower = (i >= 55 && i <= 59) || i >= 65;
      int t[3] = {0, 3, 2};
      if (!lower && !flat) t[1] = 1;
      if (!lower && flat) {
        t[1] = 1, t[2] = 4;
        if ((cross(P[4] - P[1], Q(i) - P[1]) > 0) == (cross(P[4] - P[1], P[2] - P[1]) > 0)) t[0] = 2;
      }
      // Q = A + u (B - A) + v (C - A) in the face, the same (u, v) in the template.
      const cv::Point2d A = P[t[0]], B = P[t[1]] - A, C = P[t[2]] - A, q = Q(i) - A;
      const double det = cross(B, C);
      cv::Point2d m = M[t[0]];
      if (std::fabs(det) > 1e-9) {
        const double u = cross(q, C) / det, v = cross(B, q) / det;
        m += u * (M[t[1]] - M[t[0]]) + v * (M[t[2]] - M[t[0]]);
      }
      sum[k] += m;
      sq[k] += cv::Point2d(m.x * m.x, m.y * m.y);
    }
    ++n;
  }
  printf("mean lip shape of %d tuning faces (%d with a flat upper lip), template pixels: point x y (sd x, sd y)\n", n,
         flats);
  for (int k = 0; k < 20 && n > 0; ++k) {
    const cv::Point2d m = sum[k] / n;
    printf("%d %.1f %.1f (%.1f %.1f)\n", 48 + k, m.x, m.y, std::sqrt(std::max(0.0, sq[k].x / n - m.x * m.x)),
           std::sqrt(std::max(0.0, sq[k].y / n - m.y * m.y)));
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<facechain::Portrait> all;
  if (!facechain::LoadPortraits(VFM_TEACHER_FILE, &all)) {
    fprintf(stderr, "cannot read the portraits of %s\n", VFM_TEACHER_FILE);
    return 1;
  }
  if (getenv("VFM_LIP_PROBE_SHAPE") != nullptr) {
    Shape(all, std::string(getenv("VFM_LIP_PROBE_SHAPE")) == "outline");
    return 0;
  }
  std::vector<int32_t> levels;
  for (int i = 1; i < argc; ++i) levels.push_back(atoi(argv[i]));
  if (levels.empty()) levels = {50, 70, 100};
  const bool each = getenv("VFM_LIP_PROBE_EACH") != nullptr;
  // VFM_LIP_PROBE_SET=training runs the tuning faces instead of the held-out ones.
  const char* set = getenv("VFM_LIP_PROBE_SET");
  const bool training = set != nullptr && std::string(set) == "training";
  // Lip mask sums with the adaptive mask on, per run and face: with VFM_LIP_PROBE_EACH the
  // run with it off prints the share of the plain mask's sum that the adaptive one keeps.
  std::map<std::string, double> adaptiveSum;
  printf("points  adaptive level faces | points  mask (mean) | a*+3 >=0.3 | seen >=0.3 dark light | above | a*+3: above round near\n");
  for (const bool teacherLips : {false, true})
    for (const bool adaptive : {true, false})
      for (const int32_t level : levels) {
        std::vector<Figures> got;
        int held = 0;
        for (const facechain::Portrait& p : all) {
          if (p.training != training) continue;
          ++held;
          Figures f;
          if (!Run(p, level, adaptive, teacherLips, &f)) continue;
          got.push_back(f);
          const std::string key =
              std::to_string(teacherLips) + "_" + std::to_string(level) + "_" + p.photo + "_" + std::to_string(p.face);
          if (adaptive) adaptiveSum[key] = f.maskSum;
          const auto kept = adaptiveSum.find(key);
          if (each)
            printf("  %s_%d: lips L* %.0f points %.2f mask %.2f (%.0f) a*+3 %.2f seen %.2f above %.2f kept %.2f\n",
                   p.photo.c_str(), p.face, f.lipL, f.points, f.mask, f.maskMean, f.redder, f.seen, f.above,
                   !adaptive && kept != adaptiveSum.end() && f.maskSum > 0 ? kept->second / f.maskSum : -1.0);
        }
        std::vector<double> pts, mask, mean, red, seen, above, lipL, aboveRed, round, near;
        for (const Figures& f : got) {
          aboveRed.push_back(f.aboveRed), round.push_back(f.round), near.push_back(f.near);
          pts.push_back(f.points), mask.push_back(f.mask), mean.push_back(f.maskMean);
          red.push_back(f.redder), seen.push_back(f.seen), above.push_back(f.above), lipL.push_back(f.lipL);
        }
        const double midL = Median(lipL);
        std::vector<double> dark, light;
        for (const Figures& f : got) (f.lipL < midL ? dark : light).push_back(f.seen);
        const auto atLeast = [](const std::vector<double>& v) {
          return static_cast<int>(std::count_if(v.begin(), v.end(), [](double x) { return x >= 0.3; }));
        };
        printf("%-7s %-8s %5d %2zu/%2d | %.2f   %.2f (%3.0f) | %.2f %2d   | %.2f %2d   %.2f %.2f  | %.2f  | %.2f %.2f %.2f\n",
               teacherLips ? "teacher" : "outline", adaptive ? "on" : "off", level, got.size(), held, Median(pts),
               Median(mask), Median(mean), Median(red), atLeast(red), Median(seen), atLeast(seen), Median(dark),
               Median(light), Median(above), Median(aboveRed), Median(round), Median(near));
      }
  return 0;
}
