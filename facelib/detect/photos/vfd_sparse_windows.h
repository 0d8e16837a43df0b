// 20 x 20 windows of real photos as the sparse scan sees them (the working-size
// grey image reduced by the window's scale), and the decisions of a trained
// cascade and of its sparse form on them, computed as the engine computes them:
// the inverse-deviation factor over the inner 18 x 18 square, point values as
// floored means of 2^L squares, bins through vfBinOf.
#ifndef FACELIB_DETECT_PHOTOS_VFD_SPARSE_WINDOWS_H
#define FACELIB_DETECT_PHOTOS_VFD_SPARSE_WINDOWS_H

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "vfd_cascade.h"
#include "vfd_cascade_convert.h"
#include "vfd_photo_support.h"

namespace vfdphoto {

struct Window {
  std::array<uint8_t, 400> px;
  int32_t n = 0;       // the engine's factor 2^28 / isqrt(324 q - s^2), 0 when flat
  double exact = 0;    // the trained normaliser sqrt(324 q - s^2)
};

inline Window MakeWindow(const cv::Mat& img, int x, int y) {
  Window w;
  int64_t s = 0, q = 0;
  for (int r = 0; r < 20; r++)
    for (int c = 0; c < 20; c++) {
      const uint8_t v = img.at<uint8_t>(y + r, x + c);
      w.px[r * 20 + c] = v;
      if (r >= 1 && r < 19 && c >= 1 && c < 19) {
        s += v;
        q += v * v;
      }
    }
  const int64_t V = 324 * q - s * s;
  w.n = vfInverseDeviation(V);
  w.exact = V > 0 ? std::sqrt((double)V) : 0;
  return w;
}

// The working grey image reduced by f as the engine reduces it (trunc(W0 / f)).
inline cv::Mat Reduced(const cv::Mat& grey, double f) {
  cv::Mat out;
  const int w = (int)(grey.cols / f), h = (int)(grey.rows / f);
  if (w < 20 || h < 20) return out;
  cv::resize(grey, out, cv::Size(w, h), 0, 0, cv::INTER_LINEAR);
  return out;
}

// Windows on a face box (working pixels): scales 1/1.1, 1 and 1.1 of the box,
// shifts of -1, 0 and 1 window pixels in x and y. The wide form (`wide`) takes
// scales 1/1.2 to 1.2 and shifts of up to 2, the neighbours a scan meets near a face;
// with `left`, each window's neighbour one column left goes there at the same index
// (the window itself where it has none).
inline void FaceWindows(const cv::Mat& grey, const cv::Rect& box, std::vector<Window>* out,
                        bool wide = false, std::vector<Window>* left = nullptr) {
  static const std::vector<double> narrow_scales{1 / 1.1, 1.0, 1.1};
  static const std::vector<double> wide_scales{1 / 1.2, 1 / 1.1, 1.0, 1.1, 1.2};
  const int span = wide ? 2 : 1;
  for (double s : wide ? wide_scales : narrow_scales) {
    const double f = box.width * s / 20.0;
    if (f < 1.0) continue;
    cv::Mat r = Reduced(grey, f);
    if (r.empty()) continue;
    const double cx = (box.x + box.width / 2.0) / f, cy = (box.y + box.height / 2.0) / f;
    for (int dy = -span; dy <= span; dy++)
      for (int dx = -span; dx <= span; dx++) {
        const int x = (int)std::lround(cx - 10) + dx, y = (int)std::lround(cy - 10) + dy;
        if (x >= 0 && y >= 0 && x + 20 <= r.cols && y + 20 <= r.rows) {
          out->push_back(MakeWindow(r, x, y));
          if (left) left->push_back(x > 0 ? MakeWindow(r, x - 1, y) : out->back());
        }
      }
  }
}

// `count` windows at random places and scales that overlap none of `avoid`
// (working pixels) by more than IoU 0.1.
inline void RandomWindows(const cv::Mat& grey, const std::vector<cv::Rect>& avoid, int count,
                          std::mt19937& rng, std::vector<Window>* out) {
  const double most = std::min(grey.cols, grey.rows) / 20.0;
  if (most < 1.0) return;
  for (int k = 0; k < count;) {
    std::uniform_real_distribution<double> u(0.0, std::log(most));
    const double f = std::exp(u(rng));
    cv::Mat r = Reduced(grey, f);
    if (r.empty()) {
      k++;
      continue;
    }
    for (int j = 0; j < 4 && k < count; j++, k++) {
      const int x = (int)(rng() % (uint32_t)(r.cols - 19)), y = (int)(rng() % (uint32_t)(r.rows - 19));
      const cv::Rect box((int)(x * f), (int)(y * f), (int)(20 * f), (int)(20 * f));
      bool clear = true;
      for (const cv::Rect& a : avoid) clear &= IoU(box, a) <= 0.1;
      if (clear) out->push_back(MakeWindow(r, x, y));
    }
  }
}

inline cv::Mat Flipped(const cv::Mat& m) {
  cv::Mat f;
  cv::flip(m, f, 1);
  return f;
}

// Value of a sparse classifier: its plus points less its minus points.
inline int32_t SparseValue(const vfdmodel::SparseClassifier& c, const Window& w) {
  int32_t v = 0;
  for (size_t i = 0; i < c.points.size(); i++) {
    const vfdmodel::SparsePoint& p = c.points[i];
    const int k = 1 << p.level;
    int32_t sum = 0;
    for (int y = 0; y < k; y++)
      for (int x = 0; x < k; x++) sum += w.px[(p.y + y) * 20 + p.x + x];
    v += (i < (size_t)c.kind ? 1 : -1) * (sum >> (2 * p.level));
  }
  return v;
}

inline int32_t SparseStageSum(const vfdmodel::SparseStage& st, const Window& w) {
  int32_t sum = 0;
  for (const vfdmodel::SparseClassifier& c : st.classifiers)
    sum += c.table[vfBinOf(c.bias, c.gain, w.n, SparseValue(c, w))];
  return sum;
}

inline bool SparseStagePasses(const vfdmodel::SparseStage& st, const Window& w) {
  return SparseStageSum(st, w) - st.threshold >= 1;
}

// The trained stump's normalised value g = feature / normaliser.
inline double TrainedValue(const vfdmodel::XmlStump& s, const Window& w) {
  double f = 0;
  for (const vfdmodel::XmlRect& r : s.rects) {
    int32_t sum = 0;
    for (int y = r.y; y < r.y + r.h; y++)
      for (int x = r.x; x < r.x + r.w; x++) sum += w.px[y * 20 + x];
    f += r.weight * sum;
  }
  return w.exact > 0 ? f / w.exact : 0;
}

inline bool TrainedStagePasses(const vfdmodel::XmlStage& st, const Window& w) {
  double sum = 0;
  for (const vfdmodel::XmlStump& s : st.stumps)
    sum += TrainedValue(s, w) < s.threshold ? s.left : s.right;
  return sum >= st.threshold - vfdmodel::kStageThresholdAllowance;
}

}  // namespace vfdphoto

#endif
