// Offline calibration of the sparse face models on the calibration part of the
// real-image set (every picture that is not held out, vfd_photo_set.h).
//
//   vfd_sparse_calibrate [--train-first] OUT.txt
//
// Positives: 20 x 20 windows on OpenCV's faces (frontal alt for the frontal
// models; profile faces for the profile model, those found on the mirrored
// picture taken from the mirrored picture), at three scales and nine shifts
// each. Negatives: 42 windows per picture at random places and scales away from
// every OpenCV face, drawn with a generator seeded by kSeed and the picture's
// name, so the result does not depend on the order the workers finish in.
//
// For each trained stump, the boundary of its sparse form is set where its
// decisions agree best with the trained stump's on all windows (positives and
// negatives weighted alike in total). Then, stage by stage, the threshold is
// set as high as it can be while the stage passes at least the share of its
// surviving positive windows that the trained stage passes of the trained
// cascade's survivors. With --train-first, stage 0 is then trained to reject
// faceless windows (TrainFirstStage) at the stored models' first-stage
// thresholds, the later stages left as fitted, on the pictures outside the fresh
// held-out part (vfd_photo_set.h): it must pass the wide windows on their faces
// that the later stages accept, and each one's left neighbour. The result,
// with the figures that show its effect, is written as the calibration file
// the build reads. Only the frontal cascade's calibration is written (see main).
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <set>

#include "vfd_photo_set.h"
#include "vfd_sparse_calibration.h"
#include "vfd_sparse_windows.h"

namespace {

using namespace vfdphoto;
using namespace vfdmodel;

constexpr uint32_t kSeed = 27;
constexpr int kNegativesPerPicture = 42;
// Stage 0 thresholds of the stored models the calibration serves: the small
// face model (frontal) and the turned model (profile) and its mirror.
constexpr int32_t kSmallFaceFirstThreshold = -65316;
constexpr int32_t kYawFirstThreshold = -61719;

struct Pools {
  std::vector<Window> frontal, profile, negative;
  // For training stage 0, from the pictures outside the fresh held-out part only:
  // the wide windows on the faces (FaceWindows) and the negatives.
  std::vector<Window> frontal_wide, profile_wide, first_negative;
  // Each wide window's neighbour one column left: where stage 0 or 1 rejects it,
  // the scan skips the window itself.
  std::vector<Window> frontal_left, profile_left;
};

void Collect(Pools* pools, int* pictures, int* fresh) {
  std::vector<SetImage> part;
  for (const SetImage& im : ImageSet())
    if (!im.held_out) part.push_back(im);
  std::vector<Pools> per(part.size());
  struct Cascades {
    cv::CascadeClassifier alt{kCascades + "haarcascade_frontalface_alt.xml"};
    cv::CascadeClassifier prof{kCascades + "haarcascade_profileface.xml"};
  };
  std::vector<Cascades> cascades(4);
  std::vector<char> read(part.size(), 0);
  ParallelFor(part.size(), 4, [&](size_t i, int w) {
    cv::Mat img = LoadEven(part[i].path);
    if (img.empty() || img.cols < 2 || img.rows < 2) return;
    read[i] = 1;
    const cv::Mat g = WorkingGrey(img), gf = Flipped(g);
    std::vector<cv::Rect> frontal, profile, profile_m;
    cascades[w].alt.detectMultiScale(g, frontal, 1.2, 3, 0, cv::Size(20, 20));
    cascades[w].prof.detectMultiScale(g, profile, 1.2, 3, 0, cv::Size(20, 20));
    cascades[w].prof.detectMultiScale(gf, profile_m, 1.2, 3, 0, cv::Size(20, 20));
    std::vector<cv::Rect> avoid = frontal;
    avoid.insert(avoid.end(), profile.begin(), profile.end());
    for (cv::Rect r : profile_m) avoid.push_back({g.cols - r.x - r.width, r.y, r.width, r.height});
    for (const cv::Rect& r : frontal) FaceWindows(g, r, &per[i].frontal);
    for (const cv::Rect& r : profile) FaceWindows(g, r, &per[i].profile);
    for (const cv::Rect& r : profile_m) FaceWindows(gf, r, &per[i].profile);
    for (const cv::Rect& r : frontal)
      FaceWindows(g, r, &per[i].frontal_wide, true, &per[i].frontal_left);
    for (const cv::Rect& r : profile)
      FaceWindows(g, r, &per[i].profile_wide, true, &per[i].profile_left);
    for (const cv::Rect& r : profile_m)
      FaceWindows(gf, r, &per[i].profile_wide, true, &per[i].profile_left);
    std::mt19937 rng(kSeed ^ NameHash(part[i].name));
    RandomWindows(g, avoid, kNegativesPerPicture, rng, &per[i].negative);
  });
  *pictures = 0;
  int fresh_pictures = 0;
  for (size_t i = 0; i < part.size(); i++) {
    *pictures += read[i];
    if (part[i].fresh) {
      fresh_pictures += read[i];
    } else {
      for (const Window& w : per[i].negative)
        if (w.n > 0) pools->first_negative.push_back(w);
    }
    // The wide windows and their left neighbours stay paired, flat ones included.
    if (!part[i].fresh)
      for (auto [from, to] : {std::pair{&per[i].frontal_wide, &pools->frontal_wide},
                              std::pair{&per[i].profile_wide, &pools->profile_wide},
                              std::pair{&per[i].frontal_left, &pools->frontal_left},
                              std::pair{&per[i].profile_left, &pools->profile_left}})
        to->insert(to->end(), from->begin(), from->end());
    // The later stages are fitted on the whole calibration part, as before the split.
    for (auto [from, to] : {std::pair{&per[i].frontal, &pools->frontal},
                            std::pair{&per[i].profile, &pools->profile},
                            std::pair{&per[i].negative, &pools->negative}})
      for (const Window& w : *from)
        if (w.n > 0) to->push_back(w);
  }
  *fresh = fresh_pictures;
}

// Boundary that best matches the trained decisions: pairs {n f, above, weight}.
struct Sample {
  int64_t at;
  bool above;
  double weight;
};

int64_t BestBoundary(std::vector<Sample>& s, int64_t fallback) {
  std::sort(s.begin(), s.end(), [](const Sample& a, const Sample& b) { return a.at < b.at; });
  // Boundary below everything: every sample is called above.
  double err = 0;
  for (const Sample& x : s) err += x.above ? 0 : x.weight;
  double best = err;
  int64_t best_at = s.empty() ? fallback : s.front().at;
  // Moving the boundary past sample i calls it below.
  for (size_t i = 0; i < s.size(); i++) {
    err += s[i].above ? s[i].weight : -s[i].weight;
    if (i + 1 < s.size() && s[i + 1].at == s[i].at) continue;
    const int64_t at = i + 1 < s.size() ? s[i].at + (s[i + 1].at - s[i].at + 1) / 2 : s[i].at + 1;
    // Ties keep the boundary nearest the data-free one.
    if (err < best - 1e-12 ||
        (err <= best + 1e-12 && std::llabs(at - fallback) < std::llabs(best_at - fallback))) {
      best = err;
      best_at = at;
    }
  }
  return best_at;
}

// Stage 0 trained to reject faceless windows: its classifier count and the
// threshold of the stored model stay; its classifiers are chosen among the
// point patterns of the converted cascade and the pairs of block means on a
// grid, each with its own binning and a
// 48-entry table (real boosting on binned values, rounds chosen greedily by
// the share of negatives the stage then passes at the hit rate kFirstHitRate
// on the positives), and the tables are shifted so that the stage passes
// exactly the positives whose sum reaches the cut.
constexpr double kFirstHitRate = 1.0;
// Smoothing of the bins' weights and the bound of a bin's value.
constexpr double kEps = 2e-4;
constexpr double kClip = 3.0;

// Integral image of a window: block sums in four reads.
struct WindowSums {
  std::array<int32_t, 21 * 21> at{};
  explicit WindowSums(const Window& w) {
    for (int y = 0; y < 20; y++)
      for (int x = 0; x < 20; x++)
        at[(y + 1) * 21 + x + 1] =
            w.px[y * 20 + x] + at[y * 21 + x + 1] + at[(y + 1) * 21 + x] - at[y * 21 + x];
  }
  int32_t Point(const SparsePoint& p) const {
    const int k = 1 << p.level;
    const int32_t sum = at[(p.y + k) * 21 + p.x + k] - at[p.y * 21 + p.x + k] -
                        at[(p.y + k) * 21 + p.x] + at[p.y * 21 + p.x];
    return sum >> (2 * p.level);
  }
};

int32_t ValueOf(const SparseClassifier& c, const WindowSums& s) {
  int32_t v = 0;
  for (size_t i = 0; i < c.points.size(); i++) v += (i < (size_t)c.kind ? 1 : -1) * s.Point(c.points[i]);
  return v;
}

struct FirstStage {
  std::vector<SparseClassifier> classifiers;
  int pos_pass = 0, neg_pass = 0, accepted = 0;
};

// Wrapped n f as the engine forms it.
inline int32_t Scaled(int32_t n, int32_t f) { return (int32_t)((uint32_t)n * (uint32_t)f); }

FirstStage TrainFirstStage(const SparseModel& pool_model, size_t count, int32_t threshold,
                           const std::vector<Window>& pos, const std::vector<Window>& neg,
                           const std::vector<char>& accepted) {
  // Distinct point patterns of the whole converted cascade.
  std::vector<SparseClassifier> pool;
  {
    std::set<std::vector<uint8_t>> seen;
    for (const SparseStage& st : pool_model.stages)
      for (const SparseClassifier& c : st.classifiers) {
        std::vector<uint8_t> key{(uint8_t)c.kind};
        for (const SparsePoint& p : c.points) key.insert(key.end(), {p.x, p.y, p.level});
        if (seen.insert(key).second) pool.push_back(c);
      }
    // And every pair of 4 x 4 and of 8 x 8 block means on a grid of step 2.
    for (uint8_t level : {2, 3}) {
      std::vector<SparsePoint> grid;
      for (int y = 0; y + (1 << level) <= 20; y += 2)
        for (int x = 0; x + (1 << level) <= 20; x += 2) grid.push_back({(uint8_t)x, (uint8_t)y, level});
      for (size_t a = 0; a < grid.size(); a++)
        for (size_t b = a + 1; b < grid.size(); b++) {
          SparseClassifier c{1, {grid[a], grid[b]}, 0, 0, {}};
          std::vector<uint8_t> key{1, grid[a].x, grid[a].y, level, grid[b].x, grid[b].y, level};
          if (seen.insert(key).second) pool.push_back(c);
        }
    }
  }
  const size_t np = pos.size(), nn = neg.size(), nw = np + nn;
  std::vector<WindowSums> sums;
  sums.reserve(nw);
  std::vector<int32_t> factor;
  for (const auto* set : {&pos, &neg})
    for (const Window& w : *set) {
      sums.emplace_back(w);
      factor.push_back(w.n);
    }
  // Two binnings per pattern: 48 bins over the central values (which may wrap
  // for far-off windows), and the converted cascades' gain, which never wraps.
  const size_t nc = 2 * pool.size();
  std::vector<SparseClassifier> cand(nc);
  std::vector<uint8_t> bins(nc * nw);
  ParallelFor(pool.size(), 4, [&](size_t i, int) {
    std::vector<int32_t> v(nw);
    for (size_t k = 0; k < nw; k++) v[k] = Scaled(factor[k], ValueOf(pool[i], sums[k]));
    auto quantile = [](std::vector<int32_t> x, double q) {
      const size_t k = std::min(x.size() - 1, (size_t)(q * (double)x.size()));
      std::nth_element(x.begin(), x.begin() + (ptrdiff_t)k, x.end());
      return (int64_t)x[k];
    };
    const std::vector<int32_t> vp(v.begin(), v.begin() + (ptrdiff_t)np), vn(v.begin() + (ptrdiff_t)np, v.end());
    const int64_t lo = std::min(quantile(vp, 0.005), quantile(vn, 0.01));
    const int64_t hi = std::max(quantile(vp, 0.995), quantile(vn, 0.99));
    const int64_t median = quantile(vp, 0.5);
    for (int form = 0; form < 2; form++) {
      SparseClassifier c = pool[i];
      if (form == 0 && hi - lo > (1 << 16)) {
        c.gain = (int32_t)std::min<int64_t>((int64_t)47 * (int64_t(1) << 35) / (hi - lo), 1 << 30);
        c.bias = (int32_t)std::clamp<int64_t>(-lo, INT32_MIN, INT32_MAX);
      } else {
        c.gain = kConvertedGain;
        c.bias = BoundaryBias(std::clamp<int64_t>(median, -(int64_t(1) << 30), int64_t(1) << 30), c.gain);
      }
      uint8_t* b = &bins[(2 * i + form) * nw];
      for (size_t k = 0; k < nw; k++) b[k] = (uint8_t)vfBinOf(c.bias, c.gain, factor[k], ValueOf(c, sums[k]));
      cand[2 * i + form] = std::move(c);
    }
  });
  std::vector<double> weight(nw);
  for (size_t k = 0; k < nw; k++) weight[k] = k < np ? 0.5 / (double)np : 0.5 / (double)nn;
  std::vector<double> score(nw, 0.0);
  std::vector<std::array<double, VF_BINS>> tables;
  std::vector<size_t> chosen;
  // Passing negatives at the hit rate for stage sums `f`.
  // The cut passes kFirstHitRate of the accepted positives.
  std::vector<size_t> kept;
  for (size_t k = 0; k < np; k++)
    if (accepted[k]) kept.push_back(k);
  const size_t nk = kept.size();
  const size_t misses = (size_t)std::floor((1.0 - kFirstHitRate) * (double)nk + 1e-9);
  auto passing = [&](const std::vector<double>& f) {
    std::vector<double> p;
    for (size_t k : kept) p.push_back(f[k]);
    std::nth_element(p.begin(), p.begin() + (ptrdiff_t)misses, p.end());
    const double cut = p[misses];
    size_t n = 0;
    for (size_t j = np; j < nw; j++) n += f[j] >= cut;
    return n;
  };
  for (size_t round = 0; round < count; round++) {
    std::vector<size_t> passed(nc, SIZE_MAX);
    std::vector<std::array<double, VF_BINS>> h(nc);
    ParallelFor(nc, 4, [&](size_t c, int) {
      if (std::find(chosen.begin(), chosen.end(), c / 2 * 2) != chosen.end() ||
          std::find(chosen.begin(), chosen.end(), c / 2 * 2 + 1) != chosen.end())
        return;
      const uint8_t* b = &bins[c * nw];
      double wp[VF_BINS] = {}, wn[VF_BINS] = {};
      for (size_t k = 0; k < nw; k++) (k < np ? wp : wn)[b[k]] += weight[k];
      for (int j = 0; j < VF_BINS; j++)
        h[c][j] = std::clamp(0.5 * std::log((wp[j] + kEps) / (wn[j] + kEps)), -kClip, kClip);
      std::vector<double> f(score);
      for (size_t k = 0; k < nw; k++) f[k] += h[c][b[k]];
      passed[c] = passing(f);
    });
    const size_t best = (size_t)(std::min_element(passed.begin(), passed.end()) - passed.begin());
    chosen.push_back(best);
    tables.push_back(h[best]);
    const uint8_t* b = &bins[best * nw];
    double total = 0;
    for (size_t k = 0; k < nw; k++) {
      score[k] += h[best][b[k]];
      weight[k] *= std::exp((k < np ? -1.0 : 1.0) * h[best][b[k]]);
      total += weight[k];
    }
    for (double& w : weight) w /= total;
  }
  // Integer tables: the largest scale whose shifted entries fit 16 bits.
  FirstStage out;
  for (double scale = 16000; scale >= 100; scale *= 0.97) {
    std::vector<BinTable> t(count);
    for (size_t r = 0; r < count; r++)
      for (int j = 0; j < VF_BINS; j++) t[r][j] = (int16_t)std::lround(scale * tables[r][j]);
    std::vector<int32_t> ps;
    for (size_t k : kept) {
      int32_t v = 0;
      for (size_t r = 0; r < count; r++) v += t[r][bins[chosen[r] * nw + k]];
      ps.push_back(v);
    }
    std::sort(ps.begin(), ps.end());
    const int32_t cut = ps[misses];
    // Sums reaching `cut` must pass: sum + shift - threshold >= 1.
    const int64_t shift = (int64_t)threshold + 1 - cut;
    bool fits = true;
    for (size_t r = 0; r < count && fits; r++) {
      const int64_t o = shift / (int64_t)count + (r == 0 ? shift % (int64_t)count : 0);
      for (int j = 0; j < VF_BINS && fits; j++) {
        const int64_t e = t[r][j] + o;
        fits = e >= -32767 && e <= 32767;
      }
    }
    if (!fits) continue;
    for (size_t r = 0; r < count; r++) {
      const int64_t o = shift / (int64_t)count + (r == 0 ? shift % (int64_t)count : 0);
      SparseClassifier c = cand[chosen[r]];
      for (int j = 0; j < VF_BINS; j++) c.table[j] = (int16_t)(t[r][j] + o);
      out.classifiers.push_back(std::move(c));
    }
    break;
  }
  SparseStage st{threshold, out.classifiers};
  for (const Window& w : pos) out.pos_pass += SparseStagePasses(st, w);
  for (const Window& w : neg) out.neg_pass += SparseStagePasses(st, w);
  out.accepted = (int)nk;
  return out;
}

struct Report {
  std::vector<std::string> lines;
};

// With a nonzero first_threshold stage 0 is trained (TrainFirstStage) for that
// stored threshold; with 0 it keeps the converted stumps.
SparseCalibration Calibrate(const XmlCascade& x, const std::vector<Window>& pos,
                            const std::vector<Window>& neg, const std::vector<Window>& wide,
                            const std::vector<Window>& left, const std::vector<Window>& first_neg,
                            int32_t first_threshold, const char* name, Report* rep) {
  SparseModel free_form;
  std::string error;
  ConvertSparse(x, 1, 0, &free_form, &error);
  SparseCalibration cal;
  const double wp = 1.0 / (double)pos.size(), wn = 1.0 / (double)neg.size();
  int64_t agree_free = 0, agree_cal = 0, total = 0;
  for (size_t si = 0; si < x.stages.size(); si++) {
    std::vector<int64_t> b;
    for (size_t ci = 0; ci < x.stages[si].stumps.size(); ci++) {
      const XmlStump& st = x.stages[si].stumps[ci];
      const SparseClassifier& c = free_form.stages[si].classifiers[ci];
      std::vector<Sample> samples;
      samples.reserve(pos.size() + neg.size());
      for (const auto* pool : {&pos, &neg})
        for (const Window& w : *pool)
          samples.push_back({(int64_t)w.n * SparseValue(c, w), TrainedAbove(st, TrainedValue(st, w)),
                             pool == &pos ? wp : wn});
      const int64_t free_at = SparseBoundary(st);
      const int64_t at = BestBoundary(samples, free_at);
      for (const Sample& s : samples) {
        agree_free += (s.at >= free_at) == s.above;
        agree_cal += (s.at >= at) == s.above;
        total++;
      }
      b.push_back(at);
    }
    cal.boundaries.push_back(std::move(b));
    cal.thresholds.push_back(0);
  }
  // Stage thresholds of the model with the fitted boundaries.
  SparseModel m;
  ConvertSparse(x, 1, 0, &m, &error, &cal);
  int free_all = 0, cal_all = 0, trained_all = 0;
  std::vector<char> alive_free(pos.size(), 1), alive_cal(pos.size(), 1), alive_tr(pos.size(), 1);
  std::vector<char> nalive_free(neg.size(), 1), nalive_cal(neg.size(), 1), nalive_tr(neg.size(), 1);
  for (size_t si = 0; si < x.stages.size(); si++) {
    // Share of the positives still alive in the trained cascade that its stage
    // passes; the sparse stage passes at least that share of its own survivors.
    size_t tr_alive = 0, tr_pass = 0;
    std::vector<int32_t> sums;
    for (size_t i = 0; i < pos.size(); i++) {
      if (alive_tr[i]) {
        tr_alive++;
        tr_pass += TrainedStagePasses(x.stages[si], pos[i]);
      }
      if (alive_cal[i]) sums.push_back(SparseStageSum(m.stages[si], pos[i]));
    }
    std::sort(sums.begin(), sums.end(), std::greater<int32_t>());
    const double share = tr_alive ? (double)tr_pass / (double)tr_alive : 1.0;
    // Every sum at or above the k-th largest passes.
    const size_t k = std::min(std::max<size_t>((size_t)std::ceil(share * (double)sums.size() - 1e-9), 1),
                              std::max<size_t>(sums.size(), 1));
    cal.thresholds[si] = sums.empty() ? free_form.stages[si].threshold : sums[k - 1] - 1;
    m.stages[si].threshold = cal.thresholds[si];
    for (size_t i = 0; i < pos.size(); i++) {
      alive_tr[i] &= TrainedStagePasses(x.stages[si], pos[i]);
      alive_free[i] &= SparseStagePasses(free_form.stages[si], pos[i]);
      alive_cal[i] &= SparseStagePasses(m.stages[si], pos[i]);
    }
    for (size_t i = 0; i < neg.size(); i++) {
      nalive_tr[i] &= TrainedStagePasses(x.stages[si], neg[i]);
      nalive_free[i] &= SparseStagePasses(free_form.stages[si], neg[i]);
      nalive_cal[i] &= SparseStagePasses(m.stages[si], neg[i]);
    }
  }
  // Stage 0 of the converted stumps, and then trained to pass the positives
  // that the cascade with them accepts; the later stages stay as fitted.
  int first_pos_before = 0, first_neg_before = 0;
  for (const Window& w : pos) first_pos_before += SparseStagePasses(m.stages[0], w);
  for (const Window& w : first_neg) first_neg_before += SparseStagePasses(m.stages[0], w);
  // Stage 0 must pass the wide windows that the fitted later stages accept: the
  // neighbours of a face the scan meets, not only the windows the stages were fitted on.
  std::vector<Window> wide_accepted;
  for (size_t i = 0; i < wide.size(); i++) {
    const Window& w = wide[i];
    bool pass = w.n > 0;
    for (size_t si = 1; si < m.stages.size() && pass; si++) pass = SparseStagePasses(m.stages[si], w);
    if (!pass) continue;
    wide_accepted.push_back(w);
    if (left[i].n > 0) wide_accepted.push_back(left[i]);
  }
  int wide_pass_before = 0;
  for (const Window& w : wide_accepted) wide_pass_before += SparseStagePasses(m.stages[0], w);
  FirstStage first;
  if (first_threshold != 0) {
    first = TrainFirstStage(free_form, x.stages[0].stumps.size(), first_threshold, wide_accepted,
                            first_neg, std::vector<char>(wide_accepted.size(), 1));
    cal.first = first.classifiers;
    cal.thresholds[0] = first_threshold;
    ConvertSparse(x, 1, 0, &m, &error, &cal);
  }
  for (size_t i = 0; i < pos.size(); i++) {
    trained_all += alive_tr[i];
    free_all += alive_free[i];
    cal_all += alive_cal[i] && SparseStagePasses(m.stages[0], pos[i]);
  }
  int ntr = 0, nfree = 0, ncal = 0;
  for (size_t i = 0; i < neg.size(); i++) {
    ntr += nalive_tr[i];
    nfree += nalive_free[i];
    ncal += nalive_cal[i] && SparseStagePasses(m.stages[0], neg[i]);
  }
  char line[800];
  std::snprintf(line, sizeof line,
                "%s: %zu positive, %zu negative windows; stump agreement with the trained "
                "stumps %.4f data-free, %.4f calibrated",
                name, pos.size(), neg.size(), (double)agree_free / (double)total,
                (double)agree_cal / (double)total);
  rep->lines.push_back(line);
  std::snprintf(line, sizeof line,
                "%s: positives passing every stage: trained %d, data-free %d, calibrated %d; "
                "negatives passing: trained %d, data-free %d, calibrated %d",
                name, trained_all, free_all, cal_all, ntr, nfree, ncal);
  rep->lines.push_back(line);
  if (first_threshold == 0) return cal;
  int first_pos_after = 0, first_accepted_after = 0, accepted = 0;
  for (size_t i = 0; i < pos.size(); i++) {
    const bool p = SparseStagePasses(m.stages[0], pos[i]);
    first_pos_after += p;
    accepted += alive_cal[i];
    first_accepted_after += alive_cal[i] && p;
  }
  std::snprintf(line, sizeof line,
                "%s: stage 0 (threshold %d, %zu classifiers) trained on the pictures outside the fresh "
                "held-out part to pass %.3f of the %d wide windows the later stages accept and their "
                "left neighbours (of %zu wide windows; the converted stumps passed %d): rejects %.1f %% "
                "of their %zu negatives (the converted stumps %.1f %%); of all %zu positives it passes "
                "%d, of the %d the cascade accepted %d (the converted stumps %d of all)",
                name, first_threshold, first.classifiers.size(), kFirstHitRate, first.accepted,
                wide.size(), wide_pass_before,
                100.0 * (1.0 - (double)first.neg_pass / (double)first_neg.size()), first_neg.size(),
                100.0 * (1.0 - (double)first_neg_before / (double)first_neg.size()), pos.size(),
                first_pos_after, accepted, first_accepted_after, first_pos_before);
  rep->lines.push_back(line);
  return cal;
}

}  // namespace

int main(int argc, char** argv) {
  const bool train_first = argc == 3 && std::string(argv[1]) == "--train-first";
  if (argc != 2 && !train_first) {
    std::fprintf(stderr, "usage: %s [--train-first] OUT.txt\n", argv[0]);
    return 2;
  }
  Pools pools;
  int pictures = 0, fresh = 0;
  Collect(&pools, &pictures, &fresh);
  XmlCascade alt, profile;
  std::string error;
  if (!ReadHaarXml(kCascades + "haarcascade_frontalface_alt.xml", &alt, &error) ||
      !ReadHaarXml(kCascades + "haarcascade_profileface.xml", &profile, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  if (pools.frontal.empty() || pools.profile.empty() || pools.negative.empty()) {
    std::fprintf(stderr, "no windows: are opencv-doc and python3-skimage installed?\n");
    return 1;
  }
  Report rep;
  CalibrationFile f;
  f.cascades["haarcascade_frontalface_alt.xml"] =
      Calibrate(alt, pools.frontal, pools.negative, pools.frontal_wide, pools.frontal_left,
                pools.first_negative, train_first ? kSmallFaceFirstThreshold : 0, "frontal alt", &rep);
  // The profile cascade's positives come from a few dozen faces; its fitted
  // stages pass about as many of them as the trained ones do. The turned
  // slots' false faces that its lower thresholds let through are held back by
  // the verification's ten hits.
  f.cascades["haarcascade_profileface.xml"] =
      Calibrate(profile, pools.profile, pools.negative, pools.profile_wide, pools.profile_left,
                pools.first_negative, train_first ? kYawFirstThreshold : 0, "profile", &rep);
  char line[300];
  f.comments.push_back("Sparse face model calibration, written by vfd_sparse_calibrate; do not edit.");
  std::snprintf(line, sizeof line,
                "Inputs: opencv-data's haarcascade_frontalface_alt.xml and haarcascade_profileface.xml; "
                "the %d calibration pictures (not held out) of opencv-doc and python3-skimage; seed %u.",
                pictures, kSeed);
  f.comments.push_back(line);
  if (train_first) {
    std::snprintf(line, sizeof line,
                  "Stage 0 trained without the %d pictures of the fresh held-out part "
                  "(vfd_fresh_heldout.txt).",
                  fresh);
    f.comments.push_back(line);
  }
  for (const std::string& l : rep.lines) f.comments.push_back(l);
  const std::string text = FormatCalibration(f);
  std::ofstream out(argv[argc - 1], std::ios::binary);
  out << text;
  if (!out) return 1;
  for (const std::string& l : f.comments) std::printf("%s\n", l.c_str());
  return 0;
}
